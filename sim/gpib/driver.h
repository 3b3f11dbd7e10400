// Inside the call set: the driver's state (descriptors, the bus, the
// instrument), one call in progress with its lock, status and trace line, and
// the bus operations the calls of every file share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bus_time.h"
#include "callset.h"
#include "instrument.h"
#include "scenario.h"

namespace sim
{

// Board descriptors are their board index; device descriptors come above them.
constexpr int BOARD_SLOTS = 16;
constexpr int DESCRIPTOR_SLOTS = 0x1000;

// A descriptor's settings, as ibask reads them and ibconfig changes them.
struct Settings {
    int pad = 0;
    int sad = -1;       // -1: none; else 0 to 30
    int tmo = 13;       // time-out code of I/O and waits
    int spoll_tmo = 11; // time-out code of a serial poll
    int ppoll_tmo = 0;
    bool eot = true;   // EOI with the last byte of a write
    int eos = 0;       // the end-of-string character
    int eos_flags = 0; // REOS, XEOS, BIN
    int ppc = 0;       // parallel poll configuration
    bool readdr = false;
    bool unaddr = false; // untalk and unlisten after each transfer
    bool send_llo = false;
};

// An asynchronous transfer under way on a descriptor (ibrda, ibwrta).
struct Async {
    std::thread worker;
    bool busy = false; // started and not yet joined
    bool done = false; // the transfer has ended
    bool stop = false; // ibstop asks it to end
    Status result;
};

struct Descriptor {
    bool board = false;
    Settings now, defaults;
    bool end = false; // the latest read ended with END
    Async async;
};

// What the bus and the board are doing.
struct BusState {
    bool listening = false; // the instrument is addressed to listen
    bool talking = false;   // the instrument is addressed to talk
    bool board_listens = false;
    bool atn = true; // the board is active controller (not in standby)
    bool ren = false;
    bool spoll = false; // serial poll enable sent
    bool lockout = false;
    bool system_controller = true;
    int rsv = 0; // the board's own status byte
    int ist = 0;
    bool event_queue = false;
    bool autopoll = true;
    bool pp2 = false;
    int t1_delay = 1; // 2 us, the slowest and safest
};

struct DriverState {
    bool started = false;
    bool ok = false; // false: the driver failed to start (bad scenario)
    Scenario scenario;
    Instrument instrument;
    std::string input; // bytes of a program message not yet ended by EOI
    std::map<int, Descriptor> descriptors;
    BusState bus;
    std::map<std::string, long> calls;             // calls so far, per operation
    std::map<std::string, long> texts;             // ibwrt calls so far, per text written
    std::map<const ReplyOverride *, long> replies; // messages so far, per reply override
    long polls = 0;
    BusTime bus_time;
    std::FILE *trace = nullptr;
};

// The outcome of a transfer on the bus: bytes moved, and what ended it.
struct Transfer {
    long count = 0;
    int iberr = -1; // -1: no error
    bool timed_out = false;
    bool end = false;
};

// One call in progress: holds the driver's lock (released only while it
// waits), counts the call, collects its trace line (only when tracing: the
// line costs more than the call), and at the end sets the calling thread's
// status values and writes the line.
class Call
{
  public:
    explicit Call(const char *op);
    ~Call();
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    DriverState &driver() { return d_; }
    long nth() const { return nth_; }
    bool tracing() const { return d_.trace != nullptr; }

    void arg(const char *name, const std::string &value);
    void arg(const char *name, long value);
    void hex_arg(const char *name, long value);
    void text(const char *name, const char *data, long size);
    void text(const char *name, const std::string &value);
    void result(const std::string &item);

    int finish(int ibsta, int iberr, long ibcntl);
    // The descriptor's status with CMPL; the count in ibcntl.
    int ok(const Descriptor &desc, long count = 0);
    // ERR with the descriptor's status and the error code.
    int fail(const Descriptor &desc, int iberr, long count = 0);
    // The status a transfer leaves: END, TIMO, ERR as it ended.
    int transferred(const Descriptor &desc, const Transfer &t);
    // ERR and EARG alone: no such descriptor.
    int no_descriptor() { return finish(ERR, EARG, 0); }

    // The scenario's fault that hits this call, if any.
    const Fault *fault(const std::string *written = nullptr);
    int faulted(const Fault &f) { return finish(f.ibsta, f.iberr, f.ibcntl); }

    // Waits until the time or until another call changes something, without
    // the lock; the caller looks its descriptor up again afterwards.
    void wait_until(Time until);
    std::unique_lock<std::mutex> &lock() { return lock_; }

  private:
    std::unique_lock<std::mutex> lock_;
    DriverState &d_;
    const char *op_;
    long nth_ = 0;
    std::string line_;
    std::string results_;
};

// Which descriptors a call takes.
enum class Takes { any, device, board };

// Common opening of every call on a descriptor: started, fault, descriptor
// valid, of the kind the call takes, no asynchronous transfer under way
// (unless busy_ok). Gives the descriptor, or null when the call has already
// been finished (its status in status).
Descriptor *open_call(Call &c, int ud, Takes takes, int &status, const std::string *written = nullptr,
                      bool busy_ok = false);
// Whether count bytes at buf can be moved: a count of 0 or more, and a buffer
// when there are bytes.
bool valid_buffer(const void *buf, long count);
// The opening of a call that moves count bytes at buf: open_call's checks,
// then EARG for a count or buffer that cannot be moved.
Descriptor *open_transfer(Call &c, int ud, Takes takes, const void *buf, long count, int &status,
                          const std::string *written = nullptr);

// The opening of a call that puts its answer at answer: open_call's checks,
// then EARG for no place to put it.
Descriptor *open_answering(Call &c, int ud, Takes takes, const void *answer, int &status,
                           bool busy_ok = false);

// A call that changes one setting of a descriptor of the kind it takes, with
// a setter as ibconfig's options have (-1 done, else the error code).
int set_setting(const char *op, int ud, int v, int (*set)(DriverState &, Descriptor &, int),
                Takes takes = Takes::any);

Descriptor *find(DriverState &d, int ud);

// The status bits a descriptor shows: CMPL unless a transfer is under way,
// RQS on a device whose instrument requests service, SRQI on the board.
int status_bits(const DriverState &d, const Descriptor &desc);

// Whether the instrument answers at the address (pad, sad: -1 none).
bool at_instrument(const DriverState &d, int pad, int sad);

// The board's descriptor of a device (board 0: the only board).
Descriptor &board_of(DriverState &d);

// Time-out codes 0 to 17 and the moment a wait of that code ends.
bool valid_timeout(int code);
Time deadline(const DriverState &d, int tmo, Time now);

// Command bytes on the bus (ATN asserted): addressing, clears, trigger, go
// to local, serial poll mode. Fails with ENOL only when nobody is on the bus,
// which never happens here; gives the bytes sent.
Transfer send_commands(DriverState &d, const std::uint8_t *bytes, long count);
// Addresses the instrument at the descriptor's address to listen (talk
// false) or to talk, the board the other way round.
void address_device(DriverState &d, const Descriptor &desc, bool talk);
// Untalk and unlisten, for descriptors set to do so after each transfer.
void unaddress(DriverState &d, const Descriptor &desc);
// Data bytes from the board to whoever listens; ENOL when nobody does.
// eoi: EOI with the last byte (the end of a program message).
Transfer write_data(Call &c, const Settings &s, const char *data, long count, bool eoi);
// Data bytes from whoever talks to the board, up to count, until END (or the
// end-of-string character when the settings say so), the time-out or an
// ibstop. The descriptor is looked up again after every wait.
Transfer read_data(Call &c, int ud, char *buf, long count);
// A descriptor's write: a device addressed to listen first (a board's bytes go
// to whoever listens), EOI as its settings say, unaddressed after as they say.
Transfer write_to(Call &c, const Descriptor &desc, const char *data, long count);
// A descriptor's read: a device addressed to talk first (a board reads from
// whoever talks), then read_ended.
Transfer read_from(Call &c, int ud, char *buf, long count);
// After a descriptor's read: the descriptor, if still open, notes whether the
// read ended with END and is unaddressed as its settings say; null if closed.
Descriptor *read_ended(DriverState &d, int ud, const Transfer &t);
// A serial poll of the address; false (with the transfer's error) when
// nobody answers before the serial poll time-out.
bool poll_address(Call &c, int ud, int pad, int sad, int &byte, Transfer &t);

// The driver's one state and its lock (driver_state.cc): the driver, started
// from the environment's scenario at its first call; the lock every call
// holds; waking whoever waits for a change; the status the calling thread
// sees; a scenario time in the run's time scale; a wait, the lock released,
// until something changes or until (Time::max(): no end).
DriverState &started_driver();
std::mutex &driver_mutex();
void notify_changed();
void set_thread_status(const Status &s);
Clock::duration scaled(const DriverState &d, double seconds);
void wait_for(std::unique_lock<std::mutex> &lock, Time until);

// Asks a descriptor's asynchronous transfer to stop and waits until it has.
void stop_async_of(Call &c, int ud);
// The values ThreadIbsta and the like give for asynchronous transfers.
void set_async_status(const Status &s);

// Appends rather than prepends: GCC 12 misreads "..." + std::string (-Wrestrict).
std::string quote(const std::string &text);
std::string hex(long value);

} // namespace sim
