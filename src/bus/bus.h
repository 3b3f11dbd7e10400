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

// Opens board "GPIB0" and the instrument at primary address 1 into board and
// device, clears the instrument and releases Remote Enable. Ends the run on
// any failure.
void open_bus(int32_t &board, int32_t &device);

// Sends the command text (without its terminating NUL) in one write; a failed
// write ends the run through abort_run with the failure text.
void send_or_abort(const Instrument &instrument, const char *text, const char *failure);

// Sends the query text, then reads its reply into reply in one read of at
// most `most` bytes; a failed write or read ends the run with its failure
// text. Returns how many bytes the read delivered, held to 0..most. The
// bytes after those are as the caller left them; no NUL is added.
long query_or_abort(const Instrument &instrument, const char *text, const char *write_failure, void *reply,
                    long most, const char *read_failure);

// What one definite-length block read saw, "#<digit count><length><data>",
// for the caller that keeps or checks it.
struct BlockRead {
    char marker;       // the byte where "#" belongs (0 when none came)
    char digit_byte;   // the byte that gives the digit count (0 when none came)
    int digit_count;   // its value when it is a digit, otherwise 0
    long length;       // the data length the length digits announce
    long asked;        // bytes asked of the data read: length + 1, at most the buffer
    long stored;       // bytes the data read delivered into the buffer
    int data_status;   // the status word of the data read
    bool rest_dropped; // a block longer than the buffer: its rest was read and dropped
};

// Reads one block of a reply: the marker, the digit count and the length
// digits (each read unchecked), then the data and the one byte that follows
// it, into buffer (buffer_bytes bytes), straight from the bus. A block longer
// than the buffer is read to its end and the rest dropped, so the next block
// of the reply starts where the next call expects it. A failed data read
// ends the run with the failure text.
BlockRead read_block(const Instrument &instrument, unsigned char *buffer, long buffer_bytes,
                     const char *failure);

// Waits for the instrument's service request, bounded by the device
// time-out; false when the wait timed out.
bool wait_for_service_request(const Instrument &instrument);

// Serial poll: the instrument's status byte. A failed poll is reported with
// the failure text (the run goes on) and gives 0.
char serial_poll(const Instrument &instrument, const char *failure);

// Returns the instrument to local control; the result is not checked.
void go_to_local(const Instrument &instrument);

// Prints the message and the decoded status of the latest driver call.
void report_gpib_error(const char *message);

// Reports, takes the device and then the board offline, and ends with 1.
[[noreturn]] void abort_run(const char *message, int device, int board);
