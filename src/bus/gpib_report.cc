// The GPIB link's failure report: the driver's status word, error code and
// count of the latest call, in readable form, on standard output.
#include "bus/gpib_report.h"

#include <cstdio>

#include "base/progress.h"
#include "base/run_end.h"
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

// The board and the address as the line says them: "GPIB0 address 7",
// "GPIB0 address 7 secondary 3", or the board alone when no address is known.
std::string address_text(const GpibPlace &place)
{
    std::string text = place.board_name.empty() ? std::string("the board") : place.board_name;
    if (place.pad >= 0)
        text += " address " + std::to_string(place.pad);
    if (place.sad >= 96)
        text += " secondary " + std::to_string(place.sad - 96);
    return text;
}

} // namespace

std::string gpib_failure_why(const GpibPlace &place, int status, int error, unsigned long count)
{
    const std::string at = address_text(place);
    const std::string board = place.board_name.empty() ? std::string("the board") : place.board_name;
    switch (error) {
    case 0:
        return count ? "the driver failed (system error " + std::to_string(count) + ")" : "the driver failed";
    case 1:
        return board + " is not the controller in charge";
    case 2:
        return "no listener at " + at;
    case 3:
        return board + " is not addressed to talk or listen";
    case 4:
        return "the driver refused an argument for " + at;
    case 5:
        return board + " is not the system controller";
    case 6:
        return status & gpib::TIMO ? "timed out at " + at : "the transfer with " + at + " was aborted";
    case 7:
        return "no GPIB board " + board;
    case 10:
        return "an asynchronous transfer is still under way on " + board;
    case 11:
        return board + " cannot do this";
    case 12:
        return "a file system error";
    case 14:
        return "a bus command could not be sent on " + board;
    case 15:
        return "status bytes of " + at + " were lost";
    case 16:
        return "the service request line of " + board + " is stuck on";
    case 20:
        return "a table of the driver overflowed";
    default:
        return "driver error " + std::to_string(error) + " at " + at;
    }
}

void say_gpib_failure(const GpibPlace &place, const char *call)
{
    const std::string why =
        gpib_failure_why(place, gpib::ibsta(), gpib::iberr(), static_cast<unsigned long>(gpib::ibcntl()));
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s failed: %s\n",
                 place.resource.empty() ? address_text(place).c_str() : place.resource.c_str(), call,
                 why.c_str());
}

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
