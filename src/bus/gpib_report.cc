// Opening the bus, the bus error report and the abort path.
#include <cstdio>

#include "base/progress.h"
#include "base/run_end.h"
#include "bus/bus.h"
#include "bus/driver_call.h"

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

// Takes the given descriptors offline, in that order (a negative one is not
// open).
void take_offline(int first, int second)
{
    if (first >= 0)
        driver_call([&] { return gpib::ibonl(first, 0); });
    if (second >= 0)
        driver_call([&] { return gpib::ibonl(second, 0); });
}

// Reports, takes the given descriptors offline and ends the run with status 1.
[[noreturn]] void release_and_end(const char *message, int first, int second)
{
    report_gpib_error(message);
    take_offline(first, second);
    end_run(1);
}

// What an end by signal takes offline: the descriptors opened so far.
int32_t open_board = -1;
int32_t open_device = -1;

bool release_on_signal()
{
    take_offline(open_device, open_board);
    return open_board >= 0 || open_device >= 0;
}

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

void open_bus(const BusAddress &address, int32_t &board, int32_t &device)
{
    open_board = open_device = -1;
    set_signal_release(release_on_signal);
    board = driver_call([&] { return gpib::ibfind(address.board_name); }, false);
    open_board = board;
    end_run_if_signalled();
    if (board < 0)
        release_and_end("ibfind Error: Unable to find board!", -1, -1);
    device =
        driver_call([&] { return gpib::ibdev(board, address.pad, address.sad, gpib::T10s, 1, 0); }, false);
    open_device = device;
    end_run_if_signalled();
    if (device < 0)
        release_and_end("ibdev Error: Unable to find device!", board, -1);
    if ((driver_call([&] { return gpib::ibclr(device); }) & gpib::ERR) ||
        (driver_call([&] { return gpib::ibsre(board, 0); }) & gpib::ERR))
        release_and_end("ibclr/ibsre Error: Unable to clear device/board!", device, board);
}

void abort_run(const char *message, int device, int board) { release_and_end(message, device, board); }

void take_offline_and_end(const Instrument &instrument, int status)
{
    take_offline(instrument.device, instrument.board);
    end_run(status);
}
