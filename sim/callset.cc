// The driver's state and one call's machinery (lock, status, trace), the
// bus (addressing, data both ways, serial poll, bus time), and the calls that
// open, close and talk to a device.
#include "callset.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver.h"
#include "sleep.h"

namespace sim {

namespace {

// The driver, its lock and its signal live as long as the process: an
// asynchronous transfer a program never waited for may still be running
// while the process ends, and must not meet them destroyed.
struct Shared {
    // Held by a Call from its constructor to its destructor, and given up in between only while
    // the call waits on changed. Whatever is read from the driver before such a wait has to be
    // looked up again after it.
    std::mutex mutex;
    // Signalled when a Call ends and when a transfer is asked to stop. It doesn't say what
    // changed, so a waiter tests its own condition again after waking.
    std::condition_variable changed;
    Driver driver;
};

Shared &shared()
{
    // Built at first use and deliberately never deleted, so no destructor runs on it at exit. The
    // language makes this first initialisation safe between threads.
    static Shared *s = new Shared;
    return *s;
}

// The status of the last call finished on this thread; one thread's calls don't disturb what
// another reads.
thread_local Status thread_values;
// Filled through set_async_status, for instance when ibwait collects a transfer's result, and kept
// apart from the values finish stores.
thread_local Status async_values;

Driver &the_driver()
{
    return shared().driver;
}

// Time-out codes 0 to 17: none, 10 us, 30 us, 100 us, ... 1000 s.
constexpr double timeout_seconds[] = {0,    10e-6, 30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                                      0.1,  0.3,   1,     3,      10,     30,   100,  300,  1000};

Clock::duration scaled(const Driver &d, double seconds)
{
    // With a time_scale of 0.01 a one-second time-out lasts 10 ms, and bus time shrinks by the
    // same factor.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds * d.scenario.time_scale));
}

// The bus moves bytes at the scenario's rate (bus_time.h), from the moment
// they began to move (the driver's copying is part of the transfer).
void bus_transfer(Driver &d, long bytes, Time began)
{
    // A rate of zero or less means that bytes take no time; the test also keeps the division below
    // from meeting a zero.
    if (d.scenario.bus_rate <= 0 || bytes <= 0)
        return;
    // Bytes over rate gives seconds: 1000 bytes at a rate of 500000 take 2 ms before scaling.
    move_bytes(d.bus_time, scaled(d, static_cast<double>(bytes) / d.scenario.bus_rate), began);
}

void wait_for(std::unique_lock<std::mutex> &lock, Time until)
{
    // Time::max() stands for "no limit", so only a notification ends this wait. Either kind of
    // wait may also wake early, which is why callers loop or look at the state again.
    if (until == Time::max()) {
        shared().changed.wait(lock);
        return;
    }
    // The value returned here has to go back to restore_timers after the wait, so the two calls
    // stay paired around it.
    const long timers = fine_timers();
    shared().changed.wait_until(lock, until);
    restore_timers(timers);
}

// Ends a descriptor's asynchronous transfer: asks it to stop and waits until
// it has (the transfer needs the lock to end, so the wait releases it).
void stop_async(std::unique_lock<std::mutex> &lock, Driver &d, int ud)
{
    for (;;) {
        // Searched afresh in each round, because the wait below releases the lock and another call
        // may erase the descriptor meanwhile; an iterator kept from the last round could dangle.
        auto it = d.descriptors.find(ud);
        if (it == d.descriptors.end() || !it->second.async.busy)
            return;
        Async &a = it->second.async;
        a.stop = true;
        // The join runs with the lock held, so it must wait for done: a worker that still needed
        // the lock could never finish, and both threads would hang.
        if (a.done) {
            a.worker.join();
            a.busy = false;
            return;
        }
        // Wakes a worker asleep in read_data, which then sees stop and gives up. The 5 ms limit
        // makes this loop look again even if no signal comes back.
        shared().changed.notify_all();
        wait_for(lock, Clock::now() + std::chrono::milliseconds(5));
    }
}

} // namespace

void stop_async_of(Call &c, int ud)
{
    stop_async(c.lock(), c.driver(), ud);
}

namespace {

void stop_every_async(std::unique_lock<std::mutex> &lock, Driver &d)
{
    // The numbers are gathered first because stop_async releases the lock while it waits. The map
    // can change then, which would upset a loop running over it.
    std::vector<int> busy;
    for (auto &[ud, desc] : d.descriptors)
        if (desc.async.busy)
            busy.push_back(ud);
    for (int ud : busy)
        stop_async(lock, d, ud);
}

void add_board(Driver &d)
{
    Descriptor board;
    board.board = true;
    board.now.pad = 0;
    // Code 13 is 10 s in the table above.
    board.now.tmo = 13;
    // The defaults are what ibonl restores when v is not zero, so they are copied after the
    // settings are complete.
    board.defaults = board.now;
    d.descriptors[0] = std::move(board);
}

bool start(Driver &d, const std::string &scenario_text, const std::string &name, const std::string &trace_path,
           bool have_scenario)
{
    // The assignment below overwrites the trace pointer, so the old file has to be closed before
    // it.
    if (d.trace)
        std::fclose(d.trace);
    // Drops the old descriptors, bus state and call counters together, so the nth counts of faults
    // and replies begin again. No transfer may be running here; the restart functions stop them
    // all first.
    d = Driver {};
    // Set before anything can fail. A failed start then stays failed, with ok false, and later
    // calls report EDVR instead of trying the start again each time.
    d.started = true;
    if (!trace_path.empty()) {
        d.trace = std::fopen(trace_path.c_str(), "w");
        // A trace that can't be opened costs only the trace: the start goes on without it.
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
    // Comes after the parsing, since the instrument is built from the scenario. ok is set last, so
    // it is true only when the instrument and the board both exist.
    d.instrument = make_instrument(d.scenario);
    add_board(d);
    d.ok = true;
    return true;
}

bool start_from_environment(Driver &d)
{
    const char *scenario_path = std::getenv(SCENARIO_VARIABLE);
    const char *trace_path = std::getenv(TRACE_VARIABLE);
    const std::string trace = trace_path ? trace_path : "";
    // An unset variable and an empty one are treated alike: the driver starts with the scenario's
    // default values.
    if (!scenario_path || !*scenario_path)
        return start(d, "", "", trace, false);
    std::ifstream file(scenario_path, std::ios::binary);
    if (!file) {
        // The start still runs so that the trace file opens and started is set; ok is then taken
        // back, so the calls fail with EDVR and are traced.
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

Driver &started_driver()
{
    // Must run with the shared mutex held, as it may build the whole driver. The result of the
    // start is not passed on; open_allowed and open_call test ok instead.
    Driver &d = the_driver();
    if (!d.started)
        start_from_environment(d);
    return d;
}

// The lowest free device descriptor, or -1 when the table is full.
int free_device_slot(const Driver &d)
{
    int ud = BOARD_SLOTS;
    // The keys come in ascending order, so the first one that differs from ud marks a gap. With
    // the first two device numbers taken and the third free, ud moves twice and stops at the
    // third.
    for (auto it = d.descriptors.lower_bound(BOARD_SLOTS); it != d.descriptors.end() && it->first == ud; ++it)
        ++ud;
    return ud < DESCRIPTOR_SLOTS ? ud : -1;
}

// A new device descriptor with these settings; -1 with ETAB when full.
int open_device(Call &c, const Settings &s)
{
    Driver &d = c.driver();
    const int ud = free_device_slot(d);
    if (ud < 0) {
        c.result("ud=-1");
        c.finish(ERR, ETAB, 0);
        return -1;
    }
    Descriptor dev;
    // Both copies are set, so that ibonl with a nonzero v can bring back the settings the device
    // was opened with.
    dev.now = dev.defaults = s;
    d.descriptors[ud] = std::move(dev);
    c.result("ud=" + std::to_string(ud));
    c.finish(CMPL, 0, 0);
    return ud;
}

// The opening of ibfind and ibdev: a started driver and no fault.
bool open_allowed(Call &c)
{
    // Tested before the fault lookup, so a driver that failed to start reports EDVR whatever
    // faults the scenario lists. On either failure the call is already finished, and the caller
    // just returns -1.
    if (!c.driver().ok) {
        c.result("ud=-1");
        c.finish(ERR, EDVR, 0);
        return false;
    }
    if (const Fault *f = c.fault()) {
        c.faulted(*f);
        return false;
    }
    return true;
}

// Whether the byte ends a read or a message under the end-of-string settings.
bool is_eos(const Settings &s, char byte)
{
    // Without BIN the top bit is ignored on both sides: a byte 0x8a matches an eos of 0x0a, since
    // 0x8a & 0x7f is 0x0a. With BIN the two differ.
    const int mask = (s.eos_flags & BIN) ? 0xff : 0x7f;
    return (static_cast<unsigned char>(byte) & mask) == (s.eos & mask);
}

// A whole program message reached the instrument: it runs, and the
// scenario's reply overrides apply. The time the instrument takes is set
// against the bus time of the bytes that follow (bus_time.h).
void deliver(Driver &d, const std::string &message, Time now)
{
    const Time began = Clock::now();
    write_message(d.instrument, message, now);
    for (const ReplyOverride &r : d.scenario.replies) {
        // An override matches the end of the message, not the whole: "B?" matches "A;B?". The size
        // test comes first so that the subtraction can't wrap round, and an empty match fits any
        // message.
        if (message.size() < r.match.size() ||
            message.compare(message.size() - r.match.size(), r.match.size(), r.match) != 0)
            continue;
        // Counted by the override's address in the scenario, so that list must not be changed or
        // moved while the driver is in use.
        const long n = ++d.replies[&r];
        // An nth of 0 applies at each match, an nth of 2 at the second match alone. Matching
        // overrides are applied in list order, after the instrument has run the message.
        if (r.nth == 0 || r.nth == n)
            set_output(d.instrument, r.text, now);
    }
    instrument_worked(d.bus_time, Clock::now() - began);
}

} // namespace

// Call.

Call::Call(const char *op) : lock_(shared().mutex), d_(started_driver()), op_(op), line_(op)
{
    // Counts the calls of this name since the driver started; faults without a text compare their
    // nth with it.
    nth_ = ++d_.calls[op];
}

Call::~Call()
{
    // Unlocked before the signal, so that the threads it wakes don't at once block on a mutex
    // still held here. Any call may have changed what they wait for, so the signal is
    // unconditional.
    lock_.unlock();
    shared().changed.notify_all();
}

void Call::arg(const char *name, const std::string &value)
{
    if (tracing())
        line_ += std::string(" ") + name + "=" + value;
}

void Call::arg(const char *name, long value)
{
    if (tracing())
        arg(name, std::to_string(value));
}

void Call::hex_arg(const char *name, long value)
{
    if (tracing())
        arg(name, hex(value));
}

void Call::text(const char *name, const char *data, long size)
{
    if (tracing())
        arg(name, quote(escape(data, size)));
}

void Call::text(const char *name, const std::string &value)
{
    text(name, value.data(), static_cast<long>(value.size()));
}

void Call::result(const std::string &item)
{
    // The trailing space parts an item from the next one or from ibsta. Items must be added before
    // finish, which writes the line.
    if (tracing())
        results_ += item + " ";
}

int Call::finish(int ibsta, int iberr, long ibcntl)
{
    // Sets what thread_status returns, with or without a trace. An ibclr on descriptor 1 that ends
    // with 256, 0 and 0 is traced as "ibclr ud=1 -> ibsta=0x0100 iberr=0 ibcntl=0".
    thread_values = Status {ibsta, iberr, ibcntl};
    if (d_.trace) {
        std::string line = line_ + " -> " + results_ + "ibsta=" + hex(ibsta) + " iberr=" + std::to_string(iberr) +
                           " ibcntl=" + std::to_string(ibcntl) + "\n";
        std::fputs(line.c_str(), d_.trace);
        // Flushed line by line, so that the trace holds the calls finished so far even if the
        // program ends abruptly.
        std::fflush(d_.trace);
    }
    return ibsta;
}

int Call::ok(const Descriptor &desc, long count)
{
    return finish(status_bits(d_, desc), 0, count);
}

int Call::fail(const Descriptor &desc, int iberr, long count)
{
    return finish(ERR | status_bits(d_, desc), iberr, count);
}

int Call::transferred(const Descriptor &desc, const Transfer &t)
{
    int st = status_bits(d_, desc) | (t.end ? END : 0) | (t.timed_out ? TIMO : 0);
    // Zero is a real error code, so "no error" is a negative iberr. A read that timed out has EABO
    // with timed_out set and comes back with both ERR and TIMO.
    if (t.iberr >= 0)
        return finish(st | ERR, t.iberr, t.count);
    return finish(st, 0, t.count);
}

const Fault *Call::fault(const std::string *written)
{
    long text_nth = 0;
    // Counted before the search, whether or not a fault matches, and by text alone. Looking for a
    // fault twice in one call would count the text twice and shift later faults.
    if (written)
        text_nth = ++d_.texts[*written];
    for (const Fault &f : d_.scenario.faults) {
        if (f.op != op_)
            continue;
        if (f.text_set && (!written || *written != f.text))
            continue;
        // A fault with a text counts the writes of that exact text, one without counts the calls
        // of the operation. With a text and an nth of 2 it fires at the second such write, even if
        // that is the fifth ibwrt.
        const long n = f.text_set ? text_nth : nth_;
        if (f.nth == 0 || f.nth == n)
            return &f;
    }
    return nullptr;
}

void Call::wait_until(Time until)
{
    // Releases the call's lock while it sleeps, so descriptor pointers taken before it may be gone
    // afterwards.
    wait_for(lock_, until);
}

// Shared helpers.

std::string quote(const std::string &text)
{
    // Adds the quotes only; callers pass text through escape first.
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string hex(long value)
{
    // Room enough for a 64-bit value: two characters of prefix, sixteen digits and the closing
    // zero.
    char text[24];
    std::snprintf(text, sizeof text, "0x%04lx", value);
    return text;
}

Descriptor *find(Driver &d, int ud)
{
    // The pointer is good until the descriptor is erased, which another call can do during any
    // wait that releases the lock.
    auto it = d.descriptors.find(ud);
    return it == d.descriptors.end() ? nullptr : &it->second;
}

Descriptor &board_of(Driver &d)
{
    // at() throws if there is no board, so this is for use once ok is known to be true.
    return d.descriptors.at(0);
}

bool at_instrument(const Driver &d, int pad, int sad)
{
    // The instrument has no secondary address, so a descriptor that names one doesn't reach it
    // even when the primary address fits.
    return pad == d.scenario.address && sad < 0;
}

int status_bits(const Driver &d, const Descriptor &desc)
{
    // A transfer that is done but not yet joined already counts as complete.
    int st = desc.async.busy && !desc.async.done ? 0 : CMPL;
    // The board sees the service request whatever the address; a device descriptor shows it only
    // if it points at the instrument.
    if (d.instrument.requesting && (desc.board || at_instrument(d, desc.now.pad, desc.now.sad)))
        st |= desc.board ? SRQI : RQS;
    return st;
}

bool valid_timeout(int code)
{
    return code >= 0 && code <= 17;
}

Time deadline(const Driver &d, int tmo, Time now)
{
    // Code 0 means no time-out, and a code outside the table is handled the same way, which also
    // keeps the index below in range.
    if (tmo <= 0 || tmo > 17)
        return Time::max();
    return now + scaled(d, timeout_seconds[tmo]);
}

Descriptor *open_call(Call &c, int ud, Takes takes, int &status, const std::string *written, bool busy_ok)
{
    // On failure the call is finished here, status holds what to return and the result is null; on
    // success status is left alone. The order of the tests decides which error wins: a scenario's
    // fault, for example, comes before a bad descriptor number.
    Driver &d = c.driver();
    if (!d.ok) {
        status = c.finish(ERR, EDVR, 0);
        return nullptr;
    }
    if (const Fault *f = c.fault(written)) {
        status = c.faulted(*f);
        return nullptr;
    }
    Descriptor *desc = find(d, ud);
    if (!desc) {
        status = c.no_descriptor();
        return nullptr;
    }
    if ((takes == Takes::device && desc->board) || (takes == Takes::board && !desc->board)) {
        status = c.fail(*desc, EARG);
        return nullptr;
    }
    // Only a transfer still running blocks the call. ibonl and ibwait pass busy_ok, because ending
    // or awaiting a transfer is their work.
    if (!busy_ok && desc->async.busy && !desc->async.done) {
        status = c.fail(*desc, EOIP);
        return nullptr;
    }
    return desc;
}

bool valid_buffer(const void *buf, long count)
{
    // A null buffer is accepted when there is nothing to move.
    return count >= 0 && (count == 0 || buf);
}

Descriptor *open_transfer(Call &c, int ud, Takes takes, const void *buf, long count, int &status,
                          const std::string *written)
{
    Descriptor *desc = open_call(c, ud, takes, status, written);
    // Checked after open_call, so a driver, fault or descriptor error is reported ahead of a bad
    // buffer.
    if (desc && !valid_buffer(buf, count)) {
        status = c.fail(*desc, EARG);
        return nullptr;
    }
    return desc;
}

Descriptor *open_answering(Call &c, int ud, Takes takes, const void *answer, int &status, bool busy_ok)
{
    Descriptor *desc = open_call(c, ud, takes, status, nullptr, busy_ok);
    if (desc && !answer) {
        status = c.fail(*desc, EARG);
        return nullptr;
    }
    return desc;
}

// The bus.

Transfer send_commands(Driver &d, const std::uint8_t *bytes, long count)
{
    Bus &b = d.bus;
    const int board_pad = board_of(d).now.pad;
    Instrument &in = d.instrument;
    // Stays set after the commands, until write_data or read_data clears it; ibwait can report it
    // for the board.
    b.atn = true;
    // Brings the instrument up to the present before a command such as device clear acts on it.
    advance(in, Clock::now());
    for (long i = 0; i < count; ++i) {
        // Commands are seven bits wide; the top bit is dropped.
        const int cmd = bytes[i] & 0x7f;
        // Unlisten and untalk must be tested before the address groups, whose patterns they also
        // fit: 0x3f & 0x60 is 0x20, which would read as listen address 31.
        if (cmd == 0x3f) { // unlisten
            b.listening = false;
            b.board_listens = false;
        } else if (cmd == 0x5f) { // untalk
            b.talking = false;
        } else if ((cmd & 0x60) == 0x20) { // listen address
            // A listen address adds a listener and removes none; it takes an unlisten to do that.
            if ((cmd & 0x1f) == d.scenario.address)
                b.listening = true;
            if ((cmd & 0x1f) == board_pad)
                b.board_listens = true;
        } else if ((cmd & 0x60) == 0x40) { // talk address: one talker at a time
            // Another device's talk address silences the instrument: with the instrument at 5,
            // 0x45 makes it talk and 0x46 stops it.
            b.talking = (cmd & 0x1f) == d.scenario.address;
        } else if (cmd == 0x04 && b.listening) { // selected device clear
            device_clear(in);
            // Bytes of a message still being received are dropped too, or they would be joined to
            // the front of the next one.
            d.input.clear();
        } else if (cmd == 0x14) { // device clear, for everyone
            device_clear(in);
            d.input.clear();
        } else if (cmd == 0x11) { // local lockout
            b.lockout = true;
        } else if (cmd == 0x18) { // serial poll enable
            b.spoll = true;
        } else if (cmd == 0x19) { // serial poll disable
            b.spoll = false;
        }
        // Go to local, trigger, parallel poll and secondary addresses change
        // nothing the instrument shows.
    }
    bus_transfer(d, count, Clock::now());
    Transfer t;
    t.count = count;
    return t;
}

void address_device(Driver &d, const Descriptor &desc, bool talk)
{
    const int board_pad = board_of(d).now.pad;
    std::uint8_t cmd[5];
    long n = 0;
    // Unlisten goes first to drop the listeners left from before. With the board at 0 and the
    // device at 5, a write sends 0x3f, 0x40, 0x25 and a read sends 0x3f, 0x20, 0x45.
    cmd[n++] = 0x3f;
    const int dev = (desc.now.pad & 0x1f) | (talk ? 0x40 : 0x20);
    const int own = (board_pad & 0x1f) | (talk ? 0x20 : 0x40);
    cmd[n++] = static_cast<std::uint8_t>(own);
    cmd[n++] = static_cast<std::uint8_t>(dev);
    if (desc.now.sad >= 0)
        cmd[n++] = static_cast<std::uint8_t>(0x60 | desc.now.sad);
    send_commands(d, cmd, n);
    // A secondary address the instrument does not have unaddresses it.
    if (desc.now.sad >= 0) {
        // send_commands acts on the primary address and ignores the secondary one, so the
        // instrument may have been addressed just now; this undoes it.
        if (talk)
            d.bus.talking = false;
        else
            d.bus.listening = false;
    }
}

void unaddress(Driver &d, const Descriptor &desc)
{
    // Without this setting the device stays addressed after the call.
    if (!desc.now.unaddr)
        return;
    const std::uint8_t cmd[] = {0x3f, 0x5f};
    send_commands(d, cmd, 2);
}

Transfer write_data(Call &c, const Settings &s, const char *data, long count, bool eoi)
{
    Driver &d = c.driver();
    Transfer t;
    d.bus.atn = false;
    // With no listener nothing is moved and no bus time passes.
    if (!d.bus.listening) {
        t.iberr = ENOL;
        return t;
    }
    // The bus time is spent before the message is handed over, so the instrument gets it at the
    // moment the bytes have arrived.
    bus_transfer(d, count, Clock::now());
    const Time now = Clock::now();
    const bool eoi_at_eos = (s.eos_flags & XEOS) != 0;
    // A program message ends with EOI (or, as IEEE 488.2 allows, with a
    // line feed at the end of the write).
    for (long i = 0; i < count; ++i) {
        // Input is kept between writes, so a message sent in pieces without EOI is put together
        // here and runs when its end arrives.
        d.input += data[i];
        const bool last = i + 1 == count;
        // One write can hold several messages: with XEOS and an eos of 10, "A\nB" sent with EOI
        // delivers "A\n" and then "B".
        if ((eoi_at_eos && is_eos(s, data[i])) || (last && (eoi || data[i] == '\n'))) {
            std::string message;
            // Empties the input as it takes the message, so the next byte starts a new one.
            message.swap(d.input);
            deliver(d, message, now);
        }
    }
    t.count = count;
    return t;
}

Transfer read_data(Call &c, int ud, char *buf, long count)
{
    Driver &d = c.driver();
    Instrument &in = d.instrument;
    Transfer t;
    d.bus.atn = false;
    Descriptor *desc = find(d, ud);
    // The descriptor must exist on entry; it is after a wait that it may be missing.
    const Time limit = deadline(d, desc->now.tmo, Clock::now());
    for (;;) {
        const Time now = Clock::now();
        desc = find(d, ud);
        // Either the descriptor was closed during a wait or stop_async asked this transfer to end;
        // both abort the read with no bytes.
        if (!desc || desc->async.stop) {
            t.iberr = EABO;
            return t;
        }
        advance(in, now);
        if (d.bus.talking && d.bus.spoll) {
            // A poll by hand (SPE sent, the instrument addressed to talk): its status byte.
            if (count > 0) {
                buf[0] = static_cast<char>(serial_poll(in));
                t.count = 1;
            }
            return t;
        }
        // Tested before the time limit, so a reply that is ready when the limit passes is still
        // delivered.
        if (d.bus.talking && output_pending(in) && now >= in.output_ready)
            break;
        if (now >= limit) {
            // Nothing to send: the instrument notes the query error, the read times out.
            if (d.bus.talking)
                empty_read(in);
            t.iberr = EABO;
            t.timed_out = true;
            return t;
        }
        // Sleeps until the reply is due or the limit passes, whichever is sooner. With no reply
        // pending it sleeps to the limit, but the end of another call wakes it to look again.
        c.wait_until(d.bus.talking && output_pending(in) ? std::min(in.output_ready, limit) : limit);
    }
    const Time began = Clock::now();

    const Settings &s = desc->now;
    const long remaining = static_cast<long>(in.output.size() - in.output_pos);
    // A short buffer takes part of the reply: of 10 bytes, a count of 4 moves 4 without END, and
    // the next read goes on from the fifth.
    long n = std::min(count, remaining);
    bool eos_end = false;
    if (s.eos_flags & REOS) {
        for (long i = 0; i < n; ++i)
            if (is_eos(s, in.output[in.output_pos + static_cast<std::size_t>(i)])) {
                // The end-of-string byte itself is part of what is read: with "12,34" and a comma
                // as eos, n becomes 3.
                n = i + 1;
                eos_end = true;
                break;
            }
    }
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
    // Moved on only after the copy and the trace, which both start from the old position.
    in.output_pos += static_cast<std::size_t>(n);
    // END means the reply is used up or the eos byte was met, so a read ended by eos can report
    // END with bytes still left.
    t.end = !output_pending(in) || eos_end;
    if (!output_pending(in)) {
        // Resets the position together with the text, so that the next reply is read from its
        // start.
        in.output.clear();
        in.output_pos = 0;
    }
    bus_transfer(d, n, began);
    advance(in, Clock::now());
    t.count = n;
    return t;
}

Transfer write_to(Call &c, const Descriptor &desc, const char *data, long count)
{
    Driver &d = c.driver();
    // A board's descriptor sends its data to whoever was addressed before, for example by ibcmd; a
    // device's descriptor does its own addressing.
    if (!desc.board)
        address_device(d, desc, false);
    const Transfer t = write_data(c, desc.now, data, count, desc.now.eot);
    unaddress(d, desc);
    return t;
}

Transfer read_from(Call &c, int ud, char *buf, long count)
{
    Driver &d = c.driver();
    const Descriptor &desc = *find(d, ud);
    if (!desc.board)
        address_device(d, desc, true);
    const Transfer t = read_data(c, ud, buf, count);
    // Takes the number and not desc, since the descriptor may have been closed while read_data
    // waited.
    read_ended(d, ud, t);
    return t;
}

Descriptor *read_ended(Driver &d, int ud, const Transfer &t)
{
    Descriptor *desc = find(d, ud);
    if (desc) {
        // Remembered for ibwait, which reports END from it after the read is over.
        desc->end = t.end;
        unaddress(d, *desc);
    }
    return desc;
}

bool poll_address(Call &c, int ud, int pad, int sad, int &byte, Transfer &t)
{
    Driver &d = c.driver();
    Descriptor *desc = find(d, ud);
    const Time limit = deadline(d, desc->now.spoll_tmo, Clock::now());
    if (!at_instrument(d, pad, sad)) {
        // Nobody talks at the address: the poll waits out its time-out.
        while (Clock::now() < limit)
            c.wait_until(limit);
        d.bus.atn = true;
        t.iberr = EABO;
        t.timed_out = true;
        return false;
    }
    advance(d.instrument, Clock::now());
    byte = serial_poll(d.instrument);
    ++d.polls;
    // The instrument is polled in any case and the override replaces just the byte returned. polls
    // counts answered polls, so a poll_nth of 3 changes the third of them.
    if (d.scenario.poll_byte >= 0 && (d.scenario.poll_nth == 0 || d.scenario.poll_nth == d.polls))
        byte = d.scenario.poll_byte;
    d.bus.atn = true;
    d.bus.talking = false;
    return true;
}

// Starting.

bool restart_from_environment()
{
    std::unique_lock lock(shared().mutex);
    // Uses the_driver and not started_driver, which could start the driver once just to replace
    // it. The transfers must end first, as start discards the descriptors that hold their workers.
    stop_every_async(lock, the_driver());
    return start_from_environment(the_driver());
}

bool restart(const std::string &scenario_text, const std::string &name, const std::string &trace_path)
{
    std::unique_lock lock(shared().mutex);
    stop_every_async(lock, the_driver());
    return start(the_driver(), scenario_text, name, trace_path, true);
}

const Status &thread_status()
{
    return thread_values;
}

const Status &async_status()
{
    return async_values;
}

void set_async_status(const Status &s)
{
    async_values = s;
}

// The calls.

int ibfind(const char *name)
{
    Call c("ibfind");
    Driver &d = c.driver();
    // A null name becomes an empty string, so the comparisons below need no special case.
    const std::string wanted = name ? name : "";
    c.text("name", wanted);
    if (!open_allowed(c))
        return -1;
    // Devices are searched before the board's name, so a device of the same name wins. Opening a
    // name twice gives two descriptors.
    for (const DeviceName &named : d.scenario.devices)
        if (named.name == wanted) {
            // A configured device: the library's defaults, a 3 s time-out and EOI on.
            Settings s;
            s.pad = named.pad;
            s.tmo = 12;
            return open_device(c, s);
        }
    if (wanted != d.scenario.board_name) {
        c.result("ud=-1");
        c.finish(ERR, EDVR, 0);
        return -1;
    }
    c.result("ud=0");
    // The board's descriptor exists from the start, so nothing is created here and 0 comes back
    // each time.
    c.ok(board_of(d));
    return 0;
}

int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    Call c("ibdev");
    c.arg("board", board_index);
    c.arg("pad", pad);
    c.arg("sad", sad);
    c.arg("tmo", tmo);
    c.arg("eot", eot);
    c.arg("eos", eos);
    if (!open_allowed(c))
        return -1;
    auto refuse = [&](int iberr) {
        c.result("ud=-1");
        c.finish(ERR, iberr, 0);
        return -1;
    };
    if (board_index != 0)
        return refuse(ENEB);
    // Zero means no secondary address; otherwise the value is given in its bus form, from 0x60 to
    // 0x7e.
    const bool sad_ok = sad == 0 || (sad >= 0x60 && sad <= 0x7e);
    if (pad < 0 || pad > 30 || !sad_ok || !valid_timeout(tmo))
        return refuse(EARG);
    Settings s;
    s.pad = pad;
    // Stored without the 0x60, which address_device puts back: 0x65 becomes 5. "None" has to be
    // -1, since 0x60 itself becomes 0.
    s.sad = sad == 0 ? -1 : sad - 0x60;
    s.tmo = tmo;
    s.eot = eot != 0;
    s.eos = eos & 0xff;
    // The low byte of eos is the character and the high byte its flags; flag bits other than these
    // three are dropped without an error.
    s.eos_flags = eos & 0xff00 & (REOS | XEOS | BIN);
    return open_device(c, s);
}

int ibonl(int ud, int v)
{
    Call c("ibonl");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.arg("v", v);
    int status = 0;
    // A running transfer is allowed here, because closing the descriptor is one way to end it.
    Descriptor *desc = open_call(c, ud, Takes::any, status, nullptr, true);
    if (!desc)
        return status;
    stop_async_of(c, ud);
    // stop_async_of may have released the lock, so the old pointer can't be trusted to be valid.
    desc = find(d, ud);
    if (!desc)
        return c.no_descriptor();
    if (v) {
        desc->now = desc->defaults;
        return c.ok(*desc);
    }
    // Worked out before the erase, since ok reads the descriptor.
    status = c.ok(*desc);
    // A device descriptor is freed; a board's stays, to open again at its next call.
    if (!desc->board)
        d.descriptors.erase(ud);
    return status;
}

namespace {

// A call that sends the device one command byte, addressed to listen and
// unaddressed after as its settings say; a board's descriptor sends nothing.
int command_call(const char *op, int ud, Takes takes, std::uint8_t command)
{
    Call c(op);
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_call(c, ud, takes, status);
    if (!desc)
        return status;
    if (!desc->board) {
        // Addressed to listen first: a selected device clear, for one, acts only on an instrument
        // that is listening.
        address_device(c.driver(), *desc, false);
        send_commands(c.driver(), &command, 1);
        unaddress(c.driver(), *desc);
    }
    return c.ok(*desc);
}

} // namespace

int ibclr(int ud)
{
    return command_call("ibclr", ud, Takes::device, 0x04); // selected device clear
}

int ibtrg(int ud)
{
    return command_call("ibtrg", ud, Takes::device, 0x08); // group execute trigger
}

int ibloc(int ud)
{
    return command_call("ibloc", ud, Takes::any, 0x01); // go to local
}

int ibwrt(int ud, const void *buf, long count)
{
    Call c("ibwrt");
    c.arg("ud", ud);
    c.arg("count", count);
    // Made before the arguments are checked, so it has to guard against a null buffer and a
    // negative count itself. The copy serves the trace, the fault lookup and the write.
    const std::string message = buf && count > 0 ? std::string(static_cast<const char *>(buf), count) : "";
    c.text("data", message);
    int status = 0;
    Descriptor *desc = open_transfer(c, ud, Takes::any, buf, count, status, &message);
    if (!desc)
        return status;
    const Transfer t = write_to(c, *desc, message.data(), count);
    return c.transferred(*desc, t);
}

int ibrd(int ud, void *buf, long count)
{
    Call c("ibrd");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.arg("count", count);
    int status = 0;
    // The pointer returned is not kept, because the read may release the lock; the descriptor is
    // looked up again afterwards.
    if (!open_transfer(c, ud, Takes::any, buf, count, status))
        return status;
    const Transfer t = read_from(c, ud, static_cast<char *>(buf), count);
    Descriptor *desc = find(d, ud);
    if (!desc)
        return c.no_descriptor();
    return c.transferred(*desc, t);
}

int ibcmd(int ud, const void *cmd, long count)
{
    Call c("ibcmd");
    c.arg("ud", ud);
    c.arg("count", count);
    // Traced before the buffer is checked, so a null pointer or a negative count is shown as empty
    // data.
    c.text("data", static_cast<const char *>(cmd), cmd && count > 0 ? count : 0);
    int status = 0;
    Descriptor *desc = open_transfer(c, ud, Takes::board, cmd, count, status);
    if (!desc)
        return status;
    const Transfer t = send_commands(c.driver(), static_cast<const std::uint8_t *>(cmd), count);
    return c.transferred(*desc, t);
}

int ibwait(int ud, int mask)
{
    Call c("ibwait");
    Driver &d = c.driver();
    c.arg("ud", ud);
    c.hex_arg("mask", mask);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status, nullptr, true);
    if (!desc)
        return status;
    // A mask with any bit this kind of descriptor can't wait for is refused at once.
    if (mask & ~(desc->board ? BOARD_WAIT_MASK : DEVICE_WAIT_MASK))
        return c.fail(*desc, EARG);

    Instrument &in = d.instrument;
    const Time limit = deadline(d, desc->now.tmo, Clock::now());
    for (;;) {
        const Time now = Clock::now();
        desc = find(d, ud);
        if (!desc)
            return c.no_descriptor();
        advance(in, now);
        int st = status_bits(d, *desc);
        // CIC and ATN are added only if the mask asks for them, so a wait for something else
        // doesn't show them.
        if (desc->board && d.bus.atn)
            st |= mask & (CIC | ATN);
        else if (desc->board)
            st |= mask & CIC;
        if ((mask & END) && desc->end)
            st |= END;
        // A mask of 0 doesn't wait: it returns the present state.
        if (mask == 0 || (mask & st)) {
            if ((mask & CMPL) && desc->async.busy) {
                // The transfer has ended: its results become the call's.
                desc->async.worker.join();
                desc->async.busy = false;
                const Status r = desc->async.result;
                set_async_status(r);
                return c.finish(st | (r.ibsta & (ERR | END | TIMO)), r.iberr, r.ibcntl);
            }
            return c.finish(st, 0, 0);
        }
        // Tested after the awaited events, so one that is there when the limit passes wins over
        // the time-out. The time-out sets TIMO without ERR.
        if ((mask & TIMO) && now >= limit)
            return c.finish(st | TIMO, 0, 0);
        // Sleeps until the instrument is next due to change, shortened to the limit if TIMO is
        // awaited. Changes made by other calls arrive through the signal they send as they end.
        Time until = next_event(in);
        if (mask & TIMO)
            until = std::min(until, limit);
        c.wait_until(until);
    }
}

int ibrsp(int ud, char *spr)
{
    Call c("ibrsp");
    Driver &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_answering(c, ud, Takes::device, spr, status);
    if (!desc)
        return status;
    const int pad = desc->now.pad, sad = desc->now.sad;
    int byte = 0;
    Transfer t;
    const bool answered = poll_address(c, ud, pad, sad, byte, t);
    // An unanswered poll waits with the lock released, so the descriptor may have been closed by
    // now.
    desc = find(d, ud);
    if (!desc)
        return c.no_descriptor();
    if (!answered)
        return c.transferred(*desc, t);
    *spr = static_cast<char>(byte);
    char poll[8];
    // Formatted from the int, so a byte above 0x7f prints as two digits even where char is signed.
    std::snprintf(poll, sizeof poll, "0x%02x", byte);
    c.result(std::string("spr=") + poll);
    return c.ok(*desc);
}

} // namespace sim
