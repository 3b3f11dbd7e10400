#include "callset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "instrument.h"
#include "scenario.h"

namespace sim {

namespace {

struct Descriptor {
    bool online = false;
    bool board = false;
    bool listener = false; // a device with the instrument at its address
    int tmo = 13;
};

struct Driver {
    bool started = false;
    bool ok = false; // false: the driver failed to start (bad scenario)
    Scenario scenario;
    Instrument instrument;
    std::vector<Descriptor> descriptors;
    std::map<std::string, long> calls;        // calls so far, per operation
    std::map<std::string, long> texts;        // ibwrt calls so far, per text written
    std::map<const ReplyOverride *, long> replies; // messages so far, per reply override
    long polls = 0;
    Time bus_free_at {};
    std::FILE *trace = nullptr;
};

std::mutex driver_mutex;
thread_local Status thread_values;

Driver &driver()
{
    static Driver d;
    return d;
}

// Time-out codes 0 to 17: none, 10 us, 30 us, 100 us, ... 1000 s.
constexpr double timeout_seconds[] = {0,    10e-6, 30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                                      0.1,  0.3,   1,     3,      10,     30,   100,  300,  1000};

Clock::duration scaled(const Driver &d, double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds * d.scenario.time_scale));
}

// The moment a wait on the descriptor times out; Time::max() for none.
Time deadline(const Driver &d, const Descriptor &desc, Time now)
{
    if (desc.tmo == 0)
        return Time::max();
    return now + scaled(d, timeout_seconds[desc.tmo]);
}

// The bus moves bytes at the scenario's rate. Short transfers run up a debt
// that is slept off once it is worth a sleep.
void bus_transfer(Driver &d, long bytes)
{
    if (d.scenario.bus_rate <= 0 || bytes <= 0)
        return;
    const Time now = Clock::now();
    d.bus_free_at = std::max(now, d.bus_free_at) + scaled(d, static_cast<double>(bytes) / d.scenario.bus_rate);
    if (d.bus_free_at - now > std::chrono::microseconds(200))
        std::this_thread::sleep_until(d.bus_free_at);
}

bool start_from_environment(Driver &d);

Driver &started_driver()
{
    Driver &d = driver();
    if (!d.started)
        start_from_environment(d);
    return d;
}

// Appends rather than prepends: GCC 12 misreads "..." + std::string (-Wrestrict).
std::string quote(const std::string &text)
{
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string hex(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%04lx", value);
    return text;
}

// One call in progress: counts it, collects its trace line (only when
// tracing: the line costs more than the call), and at the end sets the
// status values and writes the line.
class Call {
public:
    // Holds the driver's lock for the whole call, and starts the driver at
    // the first call of all.
    explicit Call(const char *op) : lock_(driver_mutex), d_(started_driver()), op_(op), line_(op)
    {
        nth_ = ++d_.calls[op];
    }

    Driver &driver() { return d_; }

    long nth() const { return nth_; }

    bool tracing() const { return d_.trace != nullptr; }

    void arg(const char *name, const std::string &value)
    {
        if (tracing())
            line_ += std::string(" ") + name + "=" + value;
    }
    void arg(const char *name, long value)
    {
        if (tracing())
            arg(name, std::to_string(value));
    }
    void text(const char *name, const char *data, long size)
    {
        if (tracing())
            arg(name, quote(escape(data, size)));
    }
    void result(const std::string &item)
    {
        if (tracing())
            results_ += item + " ";
    }

    int finish(int ibsta, int iberr, long ibcntl)
    {
        thread_values = Status {ibsta, iberr, ibcntl};
        if (d_.trace) {
            std::string line = line_ + " -> " + results_ + "ibsta=" + hex(ibsta) + " iberr=" +
                               std::to_string(iberr) + " ibcntl=" + std::to_string(ibcntl) + "\n";
            std::fputs(line.c_str(), d_.trace);
            std::fflush(d_.trace);
        }
        return ibsta;
    }
    int ok(long count = 0) { return finish(CMPL | requesting(), 0, count); }
    int fail(int iberr) { return finish(ERR, iberr, 0); }
    // For ibfind and ibdev: a descriptor, or -1.
    int descriptor(int ud, int ibsta, int iberr)
    {
        result("ud=" + std::to_string(ud));
        finish(ibsta, iberr, 0);
        return ud;
    }

    // The fault of the scenario that hits this call, if any.
    const Fault *fault(const std::string *written = nullptr)
    {
        long text_nth = 0;
        if (written)
            text_nth = ++d_.texts[*written];
        for (const Fault &f : d_.scenario.faults) {
            if (f.op != op_)
                continue;
            if (f.text_set && (!written || *written != f.text))
                continue;
            const long n = f.text_set ? text_nth : nth_;
            if (f.nth == 0 || f.nth == n)
                return &f;
        }
        return nullptr;
    }
    int faulted(const Fault &f) { return finish(f.ibsta, f.iberr, f.ibcntl); }

private:
    int requesting() const { return d_.instrument.requesting ? RQS : 0; }

    std::lock_guard<std::mutex> lock_;
    Driver &d_;
    const char *op_;
    long nth_ = 0;
    std::string line_;
    std::string results_;
};

Descriptor *find(Driver &d, int ud)
{
    if (ud < 0 || ud >= static_cast<int>(d.descriptors.size()) || !d.descriptors[ud].online)
        return nullptr;
    return &d.descriptors[ud];
}


// Common opening of every call on a descriptor: started, fault, descriptor.
// Gives the descriptor, or null when the call has already been finished.
Descriptor *open_call(Driver &d, Call &c, int ud, int &status, const std::string *written = nullptr)
{
    if (!d.ok) {
        status = c.fail(EDVR);
        return nullptr;
    }
    if (const Fault *f = c.fault(written)) {
        status = c.faulted(*f);
        return nullptr;
    }
    Descriptor *desc = find(d, ud);
    if (!desc)
        status = c.fail(EDVR);
    return desc;
}

// A device call reaches the instrument only at its address.
Descriptor *open_device_call(Driver &d, Call &c, int ud, int &status, const std::string *written = nullptr)
{
    Descriptor *desc = open_call(d, c, ud, status, written);
    if (!desc)
        return nullptr;
    if (desc->board) {
        status = c.fail(EARG);
        return nullptr;
    }
    if (!desc->listener) {
        status = c.fail(ENOL);
        return nullptr;
    }
    return desc;
}

bool start(Driver &d, const std::string &scenario_text, const std::string &name, const std::string &trace_path,
           bool have_scenario)
{
    if (d.trace)
        std::fclose(d.trace);
    d = Driver {};
    d.started = true;
    if (!trace_path.empty()) {
        d.trace = std::fopen(trace_path.c_str(), "w");
        if (!d.trace)
            std::fprintf(stderr, "zrvsim: cannot write the trace file %s: %s\n", trace_path.c_str(),
                         std::strerror(errno));
    }
    std::string error;
    if (have_scenario && !parse_scenario(scenario_text, name, d.scenario, error)) {
        std::fprintf(stderr, "zrvsim: %s\n", error.c_str());
        std::fputs("zrvsim: the virtual instrument did not start (ibfind fails)\n", stderr);
        return false;
    }
    d.instrument = make_instrument(d.scenario);
    d.ok = true;
    return true;
}

bool start_from_environment(Driver &d)
{
    const char *scenario_path = std::getenv(SCENARIO_VARIABLE);
    const char *trace_path = std::getenv(TRACE_VARIABLE);
    const std::string trace = trace_path ? trace_path : "";
    if (!scenario_path || !*scenario_path)
        return start(d, "", "", trace, false);
    std::ifstream file(scenario_path, std::ios::binary);
    if (!file) {
        start(d, "", "", trace, false);
        d.ok = false;
        std::fprintf(stderr, "zrvsim: cannot read the scenario file %s (named by %s)\n", scenario_path,
                     SCENARIO_VARIABLE);
        std::fputs("zrvsim: the virtual instrument did not start (ibfind fails)\n", stderr);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return start(d, text.str(), scenario_path, trace, true);
}

} // namespace

bool restart_from_environment()
{
    std::lock_guard lock(driver_mutex);
    return start_from_environment(driver());
}

bool restart(const std::string &scenario_text, const std::string &name, const std::string &trace_path)
{
    std::lock_guard lock(driver_mutex);
    return start(driver(), scenario_text, name, trace_path, true);
}

const Status &thread_status()
{
    return thread_values;
}

int ibfind(const char *name)
{
    Call c("ibfind");
    Driver &d = c.driver();
    const std::string board_name = name ? name : "";
    c.text("name", board_name.data(), static_cast<long>(board_name.size()));
    if (!d.ok)
        return c.descriptor(-1, ERR, EDVR);
    if (const Fault *f = c.fault()) {
        c.faulted(*f);
        return -1;
    }
    for (const DeviceName &named : d.scenario.devices)
        if (named.name == board_name) {
            // A configured device: the library's defaults, a 3 s time-out and EOI on.
            Descriptor dev;
            dev.online = true;
            dev.listener = named.pad == d.scenario.address;
            dev.tmo = 12;
            d.descriptors.push_back(dev);
            return c.descriptor(static_cast<int>(d.descriptors.size() - 1), CMPL, 0);
        }
    if (board_name != d.scenario.board_name)
        return c.descriptor(-1, ERR, EDVR);
    for (std::size_t ud = 0; ud < d.descriptors.size(); ++ud)
        if (d.descriptors[ud].online && d.descriptors[ud].board)
            return c.descriptor(static_cast<int>(ud), CMPL, 0);
    Descriptor board;
    board.online = true;
    board.board = true;
    d.descriptors.push_back(board);
    return c.descriptor(static_cast<int>(d.descriptors.size() - 1), CMPL, 0);
}

int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    Call c("ibdev");
    Driver &d = c.driver();
    c.arg("board", board_index);
    c.arg("pad", pad);
    c.arg("sad", sad);
    c.arg("tmo", tmo);
    c.arg("eot", eot);
    c.arg("eos", eos);
    if (!d.ok)
        return c.descriptor(-1, ERR, EDVR);
    if (const Fault *f = c.fault()) {
        c.faulted(*f);
        return -1;
    }
    if (board_index != 0)
        return c.descriptor(-1, ERR, ENEB);
    const bool sad_ok = sad == 0 || (sad >= 0x60 && sad <= 0x7e);
    if (pad < 0 || pad > 30 || !sad_ok || tmo < 0 || tmo > 17)
        return c.descriptor(-1, ERR, EARG);
    Descriptor dev;
    dev.online = true;
    dev.listener = pad == d.scenario.address && sad == 0;
    dev.tmo = tmo;
    d.descriptors.push_back(dev);
    return c.descriptor(static_cast<int>(d.descriptors.size() - 1), CMPL, 0);
}

int ibclr(int ud)
{
    Call c("ibclr");
    Driver &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    if (!open_device_call(d, c, ud, status))
        return status;
    device_clear(d.instrument);
    return c.ok();
}

int ibsre(int ud, int v)
{
    Call c("ibsre");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.arg("v", v);
    int status = 0;
    Descriptor *desc = open_call(d, c, ud, status);
    if (!desc)
        return status;
    if (!desc->board)
        return c.fail(EARG);
    return c.ok();
}

int ibwrt(int ud, const void *buf, long count)
{
    Call c("ibwrt");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.arg("count", count);
    const std::string message = buf && count > 0 ? std::string(static_cast<const char *>(buf), count) : "";
    c.text("data", message.data(), static_cast<long>(message.size()));
    int status = 0;
    if (!open_device_call(d, c, ud, status, &message))
        return status;
    if (count < 0 || (count > 0 && !buf))
        return c.fail(EARG);
    bus_transfer(d, count);
    const Time now = Clock::now();
    write_message(d.instrument, message, now);
    for (const ReplyOverride &r : d.scenario.replies) {
        if (message.size() < r.match.size() || message.compare(message.size() - r.match.size(), r.match.size(), r.match) != 0)
            continue;
        const long n = ++d.replies[&r];
        if (r.nth == 0 || r.nth == n)
            set_output(d.instrument, r.text, now);
    }
    return c.ok(count);
}

int ibrd(int ud, void *buf, long count)
{
    Call c("ibrd");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.arg("count", count);
    int status = 0;
    Descriptor *desc = open_device_call(d, c, ud, status);
    if (!desc)
        return status;
    if (count < 0 || (count > 0 && !buf))
        return c.fail(EARG);

    Instrument &in = d.instrument;
    Time now = Clock::now();
    const Time limit = deadline(d, *desc, now);
    for (;;) {
        advance(in, now);
        if (output_pending(in) && now >= in.output_ready)
            break;
        const Time until = output_pending(in) ? std::min(in.output_ready, limit) : limit;
        if (now >= limit) {
            // Nothing to send: the instrument notes the query error, the read times out.
            empty_read(in);
            return c.finish(ERR | TIMO | CMPL, EABO, 0);
        }
        std::this_thread::sleep_until(until);
        now = Clock::now();
    }

    const long remaining = static_cast<long>(in.output.size() - in.output_pos);
    const long n = std::min(count, remaining);
    if (n > 0)
        std::memcpy(buf, in.output.data() + in.output_pos, static_cast<std::size_t>(n));
    if (c.tracing()) {
        // A long reply shows its first 160 bytes and how many more it moved,
        // unless the scenario asks for every byte.
        const long shown_bytes = d.scenario.trace_all_data ? n : std::min(n, 160L);
        std::string shown = "data=";
        shown += quote(escape(in.output.data() + in.output_pos, shown_bytes));
        if (n > shown_bytes)
            shown += " omitted=" + std::to_string(n - shown_bytes);
        c.result(shown);
    }
    in.output_pos += static_cast<std::size_t>(n);
    const bool end = !output_pending(in);
    if (end) {
        in.output.clear();
        in.output_pos = 0;
    }
    bus_transfer(d, n);
    advance(in, Clock::now());
    return c.finish(CMPL | (end ? END : 0) | (in.requesting ? RQS : 0), 0, n);
}

int ibwait(int ud, int mask)
{
    Call c("ibwait");
    Driver &d = c.driver();
    c.arg("ud", ud);
    if (c.tracing())
        c.arg("mask", hex(mask));
    int status = 0;
    Descriptor *desc = open_call(d, c, ud, status);
    if (!desc)
        return status;

    Instrument &in = d.instrument;
    // On the board the request shows as SRQI, on the device as RQS.
    const int request_bit = desc->board ? SRQI : RQS;
    Time now = Clock::now();
    const Time limit = deadline(d, *desc, now);
    for (;;) {
        advance(in, now);
        const bool requesting = in.requesting && (desc->board || desc->listener);
        const int st = CMPL | (requesting ? request_bit : 0);
        if (mask == 0 || (mask & CMPL) || ((mask & request_bit) && requesting))
            return c.finish(st, 0, 0);
        if ((mask & TIMO) && now >= limit)
            return c.finish(st | TIMO, 0, 0);
        Time until = desc->listener || desc->board ? next_event(in) : Time::max();
        if (mask & TIMO)
            until = std::min(until, limit);
        // Nothing can end the wait: the driver waits on, as a real one does.
        if (until == Time::max())
            until = now + std::chrono::milliseconds(50);
        std::this_thread::sleep_until(until);
        now = Clock::now();
    }
}

int ibrsp(int ud, char *spr)
{
    Call c("ibrsp");
    Driver &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    if (!open_device_call(d, c, ud, status))
        return status;
    if (!spr)
        return c.fail(EARG);
    advance(d.instrument, Clock::now());
    int byte = serial_poll(d.instrument);
    ++d.polls;
    if (d.scenario.poll_byte >= 0 && (d.scenario.poll_nth == 0 || d.scenario.poll_nth == d.polls))
        byte = d.scenario.poll_byte;
    *spr = static_cast<char>(byte);
    char poll[8];
    std::snprintf(poll, sizeof poll, "0x%02x", byte);
    c.result(std::string("spr=") + poll);
    return c.ok();
}

int ibloc(int ud)
{
    Call c("ibloc");
    Driver &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_call(d, c, ud, status);
    if (!desc)
        return status;
    if (!desc->board && !desc->listener)
        return c.fail(ENOL);
    return c.ok();
}

int ibonl(int ud, int v)
{
    Call c("ibonl");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.arg("v", v);
    int status = 0;
    Descriptor *desc = open_call(d, c, ud, status);
    if (!desc)
        return status;
    if (v == 0)
        desc->online = false;
    return c.ok();
}

} // namespace sim
