// The one door to the instrument. Every exchange of the phases goes through
// these functions, and only they reach the driver. A failed exchange ends the
// run through abort_run with the failure text its caller gives.
#pragma once

#include <cstdint>

// The two descriptors an exchange uses: every command, read, wait and poll
// goes to the device; the board is taken offline with it when one fails.
struct Instrument {
    int32_t board;
    int32_t device;
};

// Where the instrument is: the board's name as the driver knows it, and the
// instrument's primary and secondary address on that board (secondary 0:
// none; otherwise 96 to 126, as the driver takes it).
struct BusAddress {
    const char *board_name = "GPIB0";
    int pad = 1;
    int sad = 0;
};

// Opens the board by its name and the instrument at its address into board
// and device, clears the instrument and releases Remote Enable. The board
// index the device is opened on is the board's descriptor, which both
// drivers give as the index (0 for GPIB0). Ends the run on any failure.
void open_bus(const BusAddress &address, int32_t &board, int32_t &device);

// Sends the command text (without its terminating NUL) in one write; a failed
// write ends the run through abort_run with the failure text.
void send_or_abort(const Instrument &instrument, const char *text, const char *failure);

// Sends the query text, then reads its reply into reply in one read of at
// most `most` bytes; a failed write or read ends the run with its failure
// text. Returns how many bytes the read delivered, held to 0..most. The
// bytes after those are as the caller left them; no NUL is added. ended,
// when given, tells whether the read met the reply's end (END).
long query_or_abort(const Instrument &instrument, const char *text, const char *write_failure, void *reply,
                    long most, const char *read_failure, bool *ended = nullptr);

// What one definite-length block read saw, "#<digit count><length><data>".
struct BlockRead {
    char marker;     // the byte where "#" belongs
    char digit_byte; // the byte that gives the digit count
    int digit_count; // its value, 1 to 9
    long length;     // the data length the length digits announce
    long asked;      // bytes asked of the data read: length + 1
    long stored;     // bytes the data read delivered into the buffer
    int data_status; // the status word of the data read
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
    const char *read_failure; // the bus report's message for a failed read
};

// Reads one block of a reply: the marker, the digit count and the length
// digits, then the data and the one byte that follows it, straight from the
// bus into buffer, which holds expected.length + 1 bytes. Every part is
// checked: a failed read at any step ends the run with the bus report of
// expected.read_failure; a reply that is not "#", a digit 1 to 9, that many
// digits giving expected.length, then all length + 1 bytes, the reply ending
// with the last one or going on (after a separator, "," or ";") as
// expected.place says, ends it with a line on standard error. Both ends take the device and then the board
// offline, status 1. Good replies make exactly four reads.
BlockRead read_block(const Instrument &instrument, unsigned char *buffer, const BlockExpected &expected);

// Waits for the instrument's service request, bounded by the device
// time-out; false when the wait timed out. A failed wait ends the run
// through abort_run with the failure text.
bool wait_for_service_request(const Instrument &instrument, const char *failure);

// Serial poll: the instrument's status byte. A failed poll ends the run
// through abort_run with the failure text.
char serial_poll(const Instrument &instrument, const char *failure);

// Returns the instrument to local control; the result is not checked.
void go_to_local(const Instrument &instrument);

// Prints the message and the decoded status of the latest driver call.
void report_gpib_error(const char *message);

// Reports, takes the device and then the board offline, and ends with 1.
[[noreturn]] void abort_run(const char *message, int device, int board);

// Takes the device and then the board offline and ends the run with the
// status, without a bus report (for faults the caller has already said).
[[noreturn]] void take_offline_and_end(const Instrument &instrument, int status);
