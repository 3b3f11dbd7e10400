#include "support/driver_rules.h"

#include <algorithm>
#include <cstring>

namespace stand_in
{

namespace
{

// The installed stand-in's table and status values: the table holds plain
// function pointers, so what they read lives here.
gpib::Driver table {};
const Status *current = nullptr;

int read_sta() { return current->sta; }
int read_err() { return current->err; }
long read_cnt() { return current->cnt; }

int set(Status &s, int status, int error, long count)
{
    s.sta = status;
    s.err = error;
    s.cnt = count;
    return status;
}

} // namespace

const char *op_name(Op op)
{
    static const char *const names[OP_COUNT] = { "ibfind", "ibdev",  "ibclr", "ibsre", "ibwrt",
                                                 "ibrd",   "ibwait", "ibrsp", "ibloc", "ibonl" };
    return op < OP_COUNT ? names[op] : "?";
}

long count_call(CallCounts &counts, Op op) { return ++counts.of[op]; }

int completed(Status &s, long count, int bits) { return set(s, gpib::CMPL | bits, s.err, count); }

int scripted(Status &s, const Scripted &values) { return set(s, values.status, values.error, values.count); }

int timed_out(Status &s) { return set(s, gpib::ERR | gpib::TIMO | gpib::CMPL, gpib::EABO, 0); }

int simple_call(Status &s, const std::optional<Scripted> &failure)
{
    return failure ? scripted(s, *failure) : completed(s);
}

int find_board(Status &s, const char *name, int board, const std::optional<Scripted> &failure)
{
    if (failure)
        scripted(s, *failure);
    else if (std::strcmp(name, "GPIB0") != 0)
        set(s, gpib::ERR, 7, 0); // ENEB: no such board
    else
        completed(s);
    return s.sta & gpib::ERR ? -1 : board;
}

int open_device(Status &s, int device, const std::optional<Scripted> &failure)
{
    return simple_call(s, failure) & gpib::ERR ? -1 : device;
}

std::size_t read_reply(Status &s, std::optional<std::string_view> unread, void *buf, long count,
                       const std::optional<Scripted> &failure)
{
    if (!unread) {
        if (failure)
            set(s, failure->status, failure->error, 0);
        else
            timed_out(s);
        return 0;
    }
    std::size_t n = std::min(unread->size(), static_cast<std::size_t>(std::max(count, 0L)));
    if (failure && failure->count >= 0)
        n = std::min(n, static_cast<std::size_t>(failure->count));
    if (n > 0)
        std::memcpy(buf, unread->data(), n);
    if (failure)
        set(s, failure->status, failure->error, static_cast<long>(n));
    else
        completed(s, static_cast<long>(n), n == unread->size() ? gpib::END : 0);
    return n;
}

int waited(Status &s, int status) { return set(s, status, s.err, 0); }

int polled(Status &s, char *spr, unsigned char byte)
{
    *spr = static_cast<char>(byte);
    return completed(s, 1);
}

void install(const gpib::Driver &calls, const Status &status)
{
    current = &status;
    table = calls;
    table.ibsta = read_sta;
    table.iberr = read_err;
    table.ibcntl = read_cnt;
    gpib::install_driver(&table);
}

void uninstall()
{
    gpib::install_driver(nullptr);
    current = nullptr;
}

} // namespace stand_in
