// A serial port (a USB adapter's virtual one, a pseudo-terminal) as a byte
// stream with a deadline on every operation, the same on POSIX (termios,
// serial_posix.cc) and Windows (a COM port, serial_win32.cc). Raw bytes,
// 8 data bits, no parity, one stop bit, no flow control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/socket.h"

namespace wire
{

// An open port, or none (handle -1): a descriptor on POSIX, a HANDLE on
// Windows, held as a wide integer.
struct SerialPort {
    std::intptr_t handle = -1;
};

inline bool is_open(const SerialPort &p) { return p.handle != -1; }

// Opens the device ("/dev/ttyUSB0", "COM3") raw at the rate, 8N1. failed
// with why when it cannot be opened or set up.
Io open_serial(SerialPort &out, const std::string &device, long baud, std::string &why);

// Sends all count bytes within timeout_ms for the whole send.
Io send_serial(SerialPort &p, const void *data, std::size_t count, int timeout_ms, std::string &why);

// Receives what has come, at most count bytes, waiting up to timeout_ms for
// the first of them (0: only what is there now): on ok, got is at least 1.
Io receive_serial(SerialPort &p, void *data, std::size_t count, std::size_t &got, int timeout_ms,
                  std::string &why);

// Closes the port (if open) and marks it none.
void close_serial(SerialPort &p);

// Sleeps for ms milliseconds (a poll's pause between two questions).
void pause_ms(int ms);

} // namespace wire
