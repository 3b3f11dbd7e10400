// The GPIB driver as the program's stand-in drivers play it. The unit tests'
// fake driver (fake_driver.h) and the fuzz harness's scripted driver
// (fuzz/script_driver.h) model one driver, so its rules are here once: what
// a call leaves in ibsta, iberr and ibcntl, which calls give a descriptor,
// what a scripted failure does, how a read of a reply ends and what a
// time-out looks like. Each stand-in keeps its own script (where replies,
// failures, poll bytes and wait results come from) and its own record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bus/gpib.h"

namespace stand_in
{

// The calls of the program's driver table, in the order of the fuzz input's
// operation byte.
enum Op : std::uint8_t { IBFIND, IBDEV, IBCLR, IBSRE, IBWRT, IBRD, IBWAIT, IBRSP, IBLOC, IBONL, OP_COUNT };

// "ibfind", "ibrd", ...; "?" for no operation.
const char *op_name(Op op);

// What ibwait gives when nothing else is scripted: the instrument requests
// service. What a serial poll reads then: the request with the event summary.
constexpr int SERVICE_REQUESTED = gpib::RQS | gpib::CMPL;
constexpr unsigned char REQUEST_BYTE = 0x60;

// ibsta, iberr and ibcntl as the latest call left them.
struct Status {
    int sta = 0;
    int err = 0;
    long cnt = 0;
};

// The values a call was scripted to return in place of its own.
struct Scripted {
    int status;
    int error;
    long count;
};

// The calls made so far, per operation.
struct CallCounts {
    long of[OP_COUNT] = {};
};

// Counts a call of op; gives which call of op it is, from 1.
long count_call(CallCounts &counts, Op op);

// The failure scripted for the n-th call of an operation: the first of
// failures for op whose nth is n, or 0 (every call). op is compared as each
// stand-in names operations (by name or by Op).
template <typename Failure, typename Key>
std::optional<Scripted> failure_due(const std::vector<Failure> &failures, const Key &op, long n)
{
    for (const Failure &f : failures)
        if (f.op == op && (f.nth == 0 || static_cast<long>(f.nth) == n))
            return Scripted { f.status, f.error, static_cast<long>(f.count) };
    return std::nullopt;
}

// A call that did what it was asked: CMPL and the bits given, count bytes
// moved. iberr keeps the latest error, as the driver's does.
int completed(Status &s, long count = 0, int bits = 0);

// The scripted values in place of the call's own.
int scripted(Status &s, const Scripted &values);

// Nothing came within the time-out: ERR | TIMO | CMPL and EABO, nothing moved.
int timed_out(Status &s);

// A call that only succeeds, or gives what was scripted for it.
int simple_call(Status &s, const std::optional<Scripted> &failure);

// ibfind: the board's descriptor, board, when name is "GPIB0", the one board
// a stand-in has; another name fails with ENEB. A scripted result replaces
// the call's own. -1 whenever the call fails (ERR).
int find_board(Status &s, const char *name, int board, const std::optional<Scripted> &failure);

// ibdev: the device's descriptor, or -1 when a scripted result fails it.
int open_device(Status &s, int device, const std::optional<Scripted> &failure);

// ibrd from a reply: up to count bytes (none for a negative count) of what is
// unread of it, copied to buf, END with its last byte. A scripted result
// moves at most its count of bytes (no limit when negative) and gives its
// status and error. No reply at all (nullopt): a time-out, unless a result is
// scripted; nothing moves. Gives the bytes moved.
std::size_t read_reply(Status &s, std::optional<std::string_view> unread, void *buf, long count,
                       const std::optional<Scripted> &failure);

// ibwait: the status given (SERVICE_REQUESTED, a time-out, ...), no count.
int waited(Status &s, int status);

// ibrsp: the byte at spr, one byte moved.
int polled(Status &s, char *spr, unsigned char byte);

// Puts a stand-in's calls behind the program's driver table, ibsta, iberr
// and ibcntl reading status (the calls' own entries for them are not used),
// until uninstall().
void install(const gpib::Driver &calls, const Status &status);
void uninstall();

} // namespace stand_in
