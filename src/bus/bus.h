// The one door to the instrument. Every exchange of the phases goes through
// these functions and only they reach a link. A phase says what failed
// ("Unable to Send CURVE?"); the link says how, in its own report, and a
// failed exchange ends the run with the instrument released.
#pragma once

#include <memory>
#include <string>

#include "bus/resource.h"

struct Link;

// What an open link keeps (descriptors, a connection); each link its own.
struct LinkState {
    virtual ~LinkState() = default;
};

// The instrument as the run reaches it: the link chosen when the bus opened,
// its state, and the resource as the operator named it, for messages.
struct Bus {
    const Link *link = nullptr;
    std::unique_ptr<LinkState> state;
    std::string resource;
    // The time-out of every exchange as the link keeps it (GPIB: the
    // driver's code at or above the one asked), and whether --timeout chose
    // it: only then do the messages of a time-out name it.
    int timeout_ms = DEFAULT_TIMEOUT_MS;
    bool timeout_chosen = false;
};

// Opens the link the resource names, reaches the instrument, clears it and
// releases remote enable where the link has one. Ends the run on any failure
// with the link's report. From here on an end by signal releases the bus.
void open_bus(Bus &bus, const Resource &resource);

// Whether the resource's link can list what answers on its bus (--scan).
bool can_scan(const Resource &resource);

// Lists every address that answers where the resource points, one line each
// on standard output: the resource that names it, two spaces and its reply
// to "ID?". Nothing on any instrument changes and every address is taken
// offline again. Gives the exit status: 0 when something answered, 1 when
// nothing did (one line on standard error says where it looked) or the bus
// could not be reached (the link's report).
int scan_bus(Bus &bus, const Resource &resource);

// A time in milliseconds as every message names it: "10 s", "1.5 s".
std::string seconds_text(int ms);

// The time-out for a message: "the time-out", or when --timeout chose it,
// "the time-out of 3 s".
std::string time_out_named(const Bus &bus);

// When --timeout chose the time-out, one line on standard error: what did
// not happen within it ("the acquisition did not end"). Nothing otherwise,
// so a run without the option says what it always said.
void report_time_out(const Bus &bus, const char *what);

// A GPIB bus over descriptors already open (tests and benchmarks that drive
// the phases over a stand-in driver).
void attach_gpib(Bus &bus, int board, int device);

// Sends the command text (without its terminating NUL) in one message; a
// failed write ends the run with what failed.
void send_or_abort(Bus &bus, const char *text, const char *failure);

// Sends the query text, then reads its reply into reply in one read of at
// most `most` bytes; a failed write or read ends the run with its failure
// text. Returns how many bytes the read delivered, 0..most. The bytes after
// those are as the caller left them; no NUL is added. ended, when given,
// tells whether the read met the reply's end.
long query_or_abort(Bus &bus, const char *text, const char *write_failure, void *reply, long most,
                    const char *read_failure, bool *ended = nullptr);

// Sends the query text, then reads its reply to its end into reply, read
// after read (a link may stop a read short of the end), at most `most`
// bytes in all. Returns how many bytes were read; whole tells whether the
// reply ended within them: false when it goes on past `most` bytes (or a
// read brought nothing more before the end). A failed write or read ends
// the run with its failure text. No NUL is added.
long query_whole_or_abort(Bus &bus, const char *text, const char *write_failure, void *reply, long most,
                          const char *read_failure, bool &whole);

// What one definite-length block read saw, "#<digit count><length><data>".
struct BlockRead {
    char marker;     // the byte where "#" belongs
    char digit_byte; // the byte that gives the digit count
    int digit_count; // its value, 1 to 9
    long length;     // the data length the length digits announce
    long asked;      // bytes asked of the data read: length + 1
    long stored;     // bytes the data read delivered into the buffer
    bool data_ended; // the data read met the reply's end
};

// Where a block stands in its reply: the reply must end with its last byte
// (the one after the data), more blocks must follow it, or either (a source
// list whose reply the run reads only the first block of).
enum class BlockPlace { last, more_follow, last_or_more };

// What the block must be, and what its messages name.
struct BlockExpected {
    long length;              // the data bytes it must announce and hold
    BlockPlace place;         // where it stands in its reply
    const char *reply;        // the query whose reply it is ("CURVE?")
    int acquisition;          // where in the run it belongs: acquisition and
    int channel;              // channel position, from 1, for the messages
    const char *read_failure; // what failed, for the link's report of a failed read
};

// Reads one block of a reply: the marker, the digit count and the length
// digits, then the data and the one byte that follows it, straight from the
// link into buffer, which holds expected.length + 1 bytes. Every part is
// checked: a failed read at any step ends the run with the link's report of
// expected.read_failure; a reply that is not "#", a digit 1 to 9, that many
// digits giving expected.length, then all length + 1 bytes, the reply ending
// with the last one or going on (after a separator, "," or ";") as
// expected.place says, ends it with a line on standard error. Both ends
// release the instrument, status 1. Good replies make exactly four reads.
BlockRead read_block(Bus &bus, unsigned char *buffer, const BlockExpected &expected);

// How an acquisition ended, as its end was signalled.
enum class Completion {
    own,       // the instrument's own request: the status byte was own_request
    timed_out, // no end signalled within the link's time-out
    other,     // a request whose status byte is not own_request
};
struct Awaited {
    Completion how;
    int status_byte; // as read, -128..127 as a signed byte; 0 when timed out
};

// Waits for the end of the acquisition under way (a service request, the
// interrupt channel or a polled status byte, as the link signals it), then
// reads the status byte. A failed wait or status byte read ends the run.
Awaited await_completion(Bus &bus, int own_request);

// The acquisition loop's exchanges in a run that saves what it took before
// a failure: as send_or_abort, await_completion and read_block, each says
// what failed exactly as they do (the link's report, the lines on standard
// error), but returns false instead of releasing the instrument and ending
// the run, so the run can save first.
bool send_or_report(Bus &bus, const char *text, const char *failure);
bool await_or_report(Bus &bus, int own_request, Awaited &awaited);
bool read_block_or_report(Bus &bus, unsigned char *buffer, const BlockExpected &expected, BlockRead &seen);

// Returns the instrument to local control; the result is not checked.
void go_to_local(Bus &bus);

// Releases the instrument (the device and then the board offline, or the
// link destroyed) and ends the run with the status, without a report (for
// faults the caller has already said).
[[noreturn]] void release_and_end(Bus &bus, int status);
