// The GPIB link: a board of this computer through the driver's call set
// (linux-gpib, NI-488.2 or a stand-in). A reply's end is marked by the
// driver's END bit, completion by the instrument's service request, and a
// failure by the driver's status word, error code and count, which the
// report prints as the driver gives them.
#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/driver_call.h"
#include "bus/gpib_report.h"
#include "bus/gpib_state.h"

void take_offline(int first, int second)
{
    if (first >= 0)
        driver_call([&] { return gpib::ibonl(first, 0); });
    if (second >= 0)
        driver_call([&] { return gpib::ibonl(second, 0); });
}

int gpib_timeout_code(int ms)
{
    int code = gpib::T1s;
    for (int seconds : gpib::timeout_seconds) {
        if (seconds * 1000 >= ms)
            return code;
        ++code;
    }
    return code - 1;
}

void report_gpib_failure(Bus &bus, const char *call, const char *message)
{
    const bool timed_out = (gpib::ibsta() & gpib::TIMO) != 0;
    report_gpib_error(message);
    if (!bus.state)
        return;
    // One line a failure: a time-out --timeout chose names the time instead.
    if (!timed_out || !bus.timeout_chosen) {
        say_gpib_failure(gpib_state(bus).place, call);
        return;
    }
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s failed: no end within %s (driver time-out code %d)\n",
                 bus.resource.c_str(), call, time_out_named(bus).c_str(), gpib_state(bus).timeout_code);
}

namespace
{

GpibState &state_of(Bus &bus) { return gpib_state(bus); }

// An opening failure: the report, its line on standard error, the
// descriptors opened so far offline, 1.
[[noreturn]] void opening_failed(Bus &bus, const char *call, const char *message, int first, int second)
{
    report_gpib_failure(bus, call, message);
    take_offline(first, second);
    end_run(1);
}

// The time-out the driver keeps for ms: its code's length.
int gpib_time_out_ms(int ms) { return gpib::timeout_seconds[gpib_timeout_code(ms) - gpib::T1s] * 1000; }

// "::pad[::sad][::INSTR]" after the board: pad 0 to 30, sad 0 to 30 as
// VISA counts it (the driver's 96 to 126).
std::string gpib_parse(const std::string &rest, Resource &resource)
{
    std::vector<std::string> parts;
    if (!resource_parts(rest, parts))
        return "the parts of a GPIB resource are separated by \"::\"";
    if (!parts.empty() && same_word(parts.back(), "INSTR"))
        parts.pop_back();
    if (parts.empty() || parts.size() > 2)
        return "a GPIB resource is GPIB[board]::address[::secondary][::INSTR]";
    int pad = 0;
    if (!small_number(parts[0], 0, 30, pad))
        return "\"" + parts[0] + "\" is not a primary address, 0 to 30";
    int sad = -1;
    if (parts.size() == 2 && !small_number(parts[1], 0, 30, sad))
        return "\"" + parts[1] + "\" is not a secondary address, 0 to 30";
    resource.board_name = "GPIB" + std::to_string(resource.board);
    resource.pad = pad;
    resource.sad = sad < 0 ? 0 : 96 + sad;
    return {};
}

void gpib_open(Bus &bus, const Resource &resource)
{
    bus.state = std::make_unique<GpibState>();
    GpibState &s = state_of(bus);
    s.place = { resource.text, resource.board_name, resource.pad, resource.sad };
    s.timeout_code = gpib_timeout_code(bus.timeout_ms);
    s.board = driver_call([&] { return gpib::ibfind(resource.board_name.c_str()); }, false);
    end_run_if_signalled();
    if (s.board < 0) {
        s.board = -1;
        opening_failed(bus, "ibfind", "ibfind Error: Unable to find board!", -1, -1);
    }
    const int board = s.board;
    const int code = s.timeout_code;
    s.device = driver_call([&] { return gpib::ibdev(board, resource.pad, resource.sad, code, 1, 0); }, false);
    end_run_if_signalled();
    if (s.device < 0) {
        s.device = -1;
        opening_failed(bus, "ibdev", "ibdev Error: Unable to find device!", board, -1);
    }
    const int device = s.device;
    if (driver_call([&] { return gpib::ibclr(device); }) & gpib::ERR)
        opening_failed(bus, "ibclr", "ibclr/ibsre Error: Unable to clear device/board!", device, board);
    if (driver_call([&] { return gpib::ibsre(board, 0); }) & gpib::ERR)
        opening_failed(bus, "ibsre", "ibclr/ibsre Error: Unable to clear device/board!", device, board);
}

// How many bytes the latest read delivered (ibcntl), held to 0..most, so a
// driver's count never takes a reader past its buffer.
long delivered_bytes(long most)
{
    const long received = gpib::ibcntl();
    return received < 0 ? 0 : received > most ? most : received;
}

bool gpib_write(Bus &bus, const char *data, long count)
{
    const int device = state_of(bus).device;
    return !(driver_call([&] { return gpib::ibwrt(device, data, count); }) & gpib::ERR);
}

bool gpib_read(Bus &bus, void *buffer, long count, long &got, bool &ended)
{
    const int device = state_of(bus).device;
    const int status = driver_call([&] { return gpib::ibrd(device, buffer, count); });
    if (status & gpib::ERR)
        return false;
    got = delivered_bytes(count);
    ended = (status & gpib::END) != 0;
    return true;
}

Wait gpib_wait(Bus &bus)
{
    const int device = state_of(bus).device;
    const int status = driver_call([&] { return gpib::ibwait(device, gpib::TIMO | gpib::RQS); });
    // A failed wait says nothing about the request, time-out or not.
    if (status & gpib::ERR)
        return Wait::failed;
    return status & gpib::TIMO ? Wait::timed_out : Wait::signalled;
}

bool gpib_status_byte(Bus &bus, char &byte)
{
    const int device = state_of(bus).device;
    byte = 0;
    return !(driver_call([&] { return gpib::ibrsp(device, &byte); }) & gpib::ERR);
}

void gpib_go_to_local(Bus &bus)
{
    const int device = state_of(bus).device;
    driver_call([&] { return gpib::ibloc(device); });
}

void gpib_report(Bus &bus, LinkOp op, const char *what)
{
    const char *call = op == LinkOp::write  ? "ibwrt"
                       : op == LinkOp::read ? "ibrd"
                       : op == LinkOp::wait ? "ibwait"
                                            : "ibrsp";
    char message[160];
    if (*what)
        std::snprintf(message, sizeof message, "%s Error: %s", call, what);
    else
        std::snprintf(message, sizeof message, "%s Error", call);
    report_gpib_failure(bus, call, message);
}

bool gpib_release(Bus &bus)
{
    if (!bus.state)
        return false;
    GpibState &s = state_of(bus);
    const bool any = s.board >= 0 || s.device >= 0;
    take_offline(s.device, s.board);
    return any;
}

} // namespace

void attach_gpib(Bus &bus, int board, int device)
{
    bus.link = &gpib_link;
    auto state = std::make_unique<GpibState>();
    state->board = board;
    state->device = device;
    state->place.board_name = "board " + std::to_string(board);
    bus.state = std::move(state);
}

const Link gpib_link = { "GPIB",
                         gpib_parse,
                         gpib_open,
                         gpib_write,
                         gpib_read,
                         gpib_wait,
                         gpib_status_byte,
                         gpib_go_to_local,
                         gpib_report,
                         gpib_release,
                         "the instrument and the board are offline",
                         nullptr,
                         gpib_scan,
                         gpib_time_out_ms };
