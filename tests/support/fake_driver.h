// An in-process stand-in for the GPIB driver: scripted replies, failures on
// the n-th call of an operation, and a record of every call. A reply is one
// string: what each write makes the instrument answer is appended to what is
// still unread, and reads take from its front.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/driver_rules.h"

namespace fake
{

struct Call {
    std::string op;   // "ibwrt", "ibrd", ...
    int ud = 0;       // descriptor (or the board index for ibdev)
    long count = 0;   // bytes asked (ibrd) or written (ibwrt), or the value argument
    std::string data; // the text written (ibwrt), the bytes returned (ibrd), the name (ibfind)
    int status = 0;   // ibsta returned
};

// Makes the n-th call (counted from 1) of an operation fail with the given
// status values; nth 0 makes every call fail.
struct Failure {
    std::string op;
    int nth = 1;
    int status = 0x8000;
    int error = 0;
    long count = 0;
};

// The fake's script and record; its status values (sta, err, cnt) are those
// ibsta, iberr and ibcntl give, set as the driver's rules say
// (driver_rules.h).
struct FakeDriver : stand_in::Status {
    // What the instrument answers to each message written: the bytes become
    // the pending reply (appended to what is still unread).
    std::function<std::string(const std::string &message)> respond;
    std::string pending;
    int board = 0;                                              // returned by ibfind ("GPIB0" only)
    int device = 1;                                             // returned by ibdev
    char poll_byte = static_cast<char>(stand_in::REQUEST_BYTE); // stored by ibrsp
    int wait_status = stand_in::SERVICE_REQUESTED;              // ibwait: RQS | CMPL, or TIMO for a time-out
    std::vector<Failure> failures;
    std::vector<Call> calls;

    // The calls of one operation, in order.
    std::vector<Call> of(const std::string &op) const;
    // Every text written, in order.
    std::vector<std::string> written() const;
    // The operation names of every call, in order.
    std::vector<std::string> ops() const;
};

// Puts the fake behind the program's driver layer, until uninstall().
void install(FakeDriver &driver);
void uninstall();

} // namespace fake
