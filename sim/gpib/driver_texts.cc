// The library's version and its error texts.
#include <iterator>

#include "driver.h"

namespace sim
{

namespace
{

// The version this library reports (that of the linux-gpib call set it follows).
constexpr const char *VERSION = "4.3.6";

} // namespace

const char *ibvers() { return VERSION; }

const char *gpib_error_string(int iberr)
{
    static const char *const texts[] = {
        "EDVR 0: OS error",
        "ECIC 1: Board not controller in charge",
        "ENOL 2: No listeners",
        "EADR 3: Improper addressing",
        "EARG 4: Bad argument",
        "ESAC 5: Board not system controller",
        "EABO 6: Operation aborted",
        "ENEB 7: Non-existent board",
        "EDMA 8: DMA error",
        "Unknown error code 9",
        "EOIP 10: I/O operation in progress",
        "ECAP 11: Capability does not exist",
        "EFSO 12: File system error",
        "Unknown error code 13",
        "EBUS 14: Bus error",
        "ESTB 15: Lost status byte",
        "ESRQ 16: Stuck service request",
        "Unknown error code 17",
        "Unknown error code 18",
        "Unknown error code 19",
        "ETAB 20: Table problem",
    };
    if (iberr < 0 || iberr >= static_cast<int>(std::size(texts)))
        return "Unknown error code";
    return texts[iberr];
}

} // namespace sim
