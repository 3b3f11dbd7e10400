// The bus connection, the command channel and the two failure paths every
// phase shares.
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

// Writes the text (without its terminating NUL) in one ibwrt; returns ibsta.
int send_command(int device, const char *text);

// One ibrd of at most count bytes; returns ibsta.
int read_response(int device, void *buffer, long count);

// Prints the message and the decoded status of the latest driver call.
void report_gpib_error(const char *message);

// Reports, takes the device and then the board offline, and ends with 1.
[[noreturn]] void abort_run(const char *message, int device, int board);

// Sends the text to the run's instrument; a failed write ends the run through
// abort_run with the failure message.
void send_or_abort(const Instrument &instrument, const char *text, const char *failure);

// How many bytes the latest read delivered (ibcntl), held to 0..most, so a
// driver's count never takes a reader past its buffer.
long delivered_bytes(long most);
