// The GPIB link's failure report: the driver's status word, error code and
// count of the latest call, in readable form, on standard output.
#include "bus/gpib_report.h"

#include <cstdio>

#include "base/progress.h"
#include "bus/gpib.h"

namespace
{

struct Named {
    int value;
    const char *text;
};

constexpr Named status_bits[] = {
    { 0x8000, " ERR" },  { 0x4000, " TIMO" }, { 0x2000, " END" },  { 0x1000, " SRQI" }, { 0x0800, " RQS" },
    { 0x0100, " CMPL" }, { 0x0080, " LOK" },  { 0x0040, " REM" },  { 0x0020, " CIC" },  { 0x0010, " ATN" },
    { 0x0008, " TACS" }, { 0x0004, " LACS" }, { 0x0002, " DTAS" }, { 0x0001, " DCAS" },
};

constexpr Named error_codes[] = {
    { 0, " EDVR <DOS Error>\n" },         { 1, " ECIC <Not CIC>\n" },
    { 2, " ENOL <No Listener>\n" },       { 3, " EADR <Address error>\n" },
    { 4, " EARG <Invalid argument>\n" },  { 5, " ESAC <Not Sys Ctrlr>\n" },
    { 6, " EABO <Op. aborted>\n" },       { 7, " ENEB <No GPIB board>\n" },
    { 10, " EOIP <Async I/O in prg>\n" }, { 11, " ECAP <No capability>\n" },
    { 12, " EFSO <File sys. error>\n" },  { 14, " EBUS <Command error>\n" },
    { 15, " ESTB <Status byte lost>\n" }, { 16, " ESRQ <SRQ stuck on>\n" },
    { 20, " ETAB <Table Overflow>\n" },
};

} // namespace

void report_gpib_error(const char *message)
{
    const int status = gpib::ibsta();
    const int error = gpib::iberr();
    const unsigned long count = static_cast<unsigned long>(gpib::ibcntl());

    progress_hide();
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::printf("ibsta=&H%x  <", static_cast<unsigned>(status));
    for (const Named &bit : status_bits)
        if (status & bit.value)
            std::fputs(bit.text, stdout);
    std::fputs(" >\n", stdout);
    std::printf("iberr= %d", error);
    bool named = false;
    for (const Named &code : error_codes)
        if (code.value == error) {
            std::fputs(code.text, stdout);
            named = true;
        }
    if (!named)
        std::fputc('\n', stdout);
    std::printf("ibcntl= %lu (0x%lX)\n", count, count);
}
