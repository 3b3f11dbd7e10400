// File transfers (ibrdf, ibwrtf) and asynchronous I/O (ibrda, ibwrta,
// ibcmda, ibstop): the same bus transfers as ibrd and ibwrt, to and from a
// file, or run on a thread of their own while the program goes on.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "driver.h"

namespace sim
{

namespace
{

// Starts a transfer on a thread of its own. It waits for the lock until the
// launching call has ended, and finishes as the call "async" in the trace;
// ibwait with CMPL or ibstop joins it.
template <typename Body> int launch(Call &c, Descriptor &desc, int ud, Body body)
{
    if (desc.async.worker.joinable())
        desc.async.worker.join(); // ended, never waited for: it needs the lock no more
    desc.async = Async {};
    desc.async.busy = true;
    desc.async.worker = std::thread([ud, body] {
        Call t("async");
        t.arg("ud", ud);
        DriverState &d = t.driver();
        const Transfer r = body(t);
        Descriptor *x = find(d, ud);
        if (!x)
            return;
        Status s;
        s.ibsta = t.transferred(*x, r) | CMPL;
        s.iberr = r.iberr >= 0 ? r.iberr : 0;
        s.ibcntl = r.count;
        x->async.result = s;
        x->async.done = true;
    });
    return c.ok(desc); // without CMPL: the transfer is under way
}

// The opening of a file transfer: the path traced, then open_call's checks.
Descriptor *open_file_call(Call &c, int ud, const std::string &name, int &status)
{
    c.arg("ud", ud);
    c.text("path", name);
    return open_call(c, ud, Takes::any, status);
}

} // namespace

int ibrdf(int ud, const char *path)
{
    Call c("ibrdf");
    DriverState &d = c.driver();
    int status = 0;
    Descriptor *desc = open_file_call(c, ud, path ? path : "", status);
    if (!desc)
        return status;
    std::FILE *file = path ? std::fopen(path, "ab") : nullptr;
    if (!file)
        return c.fail(*desc, EFSO, errno);
    if (!desc->board)
        address_device(d, *desc, true);
    // Reads until END, a piece at a time, appending each to the file.
    long total = 0;
    Transfer t;
    char piece[0x4000];
    do {
        t = read_data(c, ud, piece, sizeof piece);
        if (std::fwrite(piece, 1, static_cast<std::size_t>(t.count), file) !=
            static_cast<std::size_t>(t.count)) {
            t.iberr = EFSO;
            break;
        }
        total += t.count;
    } while (t.iberr < 0 && !t.end);
    const bool closed = std::fclose(file) == 0;
    desc = read_ended(d, ud, t);
    if (!desc)
        return c.no_descriptor();
    if (!closed && t.iberr < 0)
        t.iberr = EFSO;
    t.count = total;
    return c.transferred(*desc, t);
}

int ibwrtf(int ud, const char *path)
{
    Call c("ibwrtf");
    const std::string name = path ? path : "";
    int status = 0;
    Descriptor *desc = open_file_call(c, ud, name, status);
    if (!desc)
        return status;
    std::ifstream file(name, std::ios::binary);
    if (!path || !file)
        return c.fail(*desc, EFSO, errno);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    const std::string data = bytes.str();
    const Transfer t = write_to(c, *desc, data.data(), static_cast<long>(data.size()));
    return c.transferred(*desc, t);
}

int ibrda(int ud, void *buf, long count)
{
    Call c("ibrda");
    c.arg("ud", ud);
    c.arg("count", count);
    int status = 0;
    Descriptor *desc = open_transfer(c, ud, Takes::any, buf, count, status);
    if (!desc)
        return status;
    char *into = static_cast<char *>(buf);
    return launch(c, *desc, ud, [ud, into, count](Call &t) { return read_from(t, ud, into, count); });
}

int ibwrta(int ud, const void *buf, long count)
{
    Call c("ibwrta");
    c.arg("ud", ud);
    c.arg("count", count);
    int status = 0;
    Descriptor *desc = open_transfer(c, ud, Takes::any, buf, count, status);
    if (!desc)
        return status;
    std::string data(static_cast<const char *>(buf), static_cast<std::size_t>(count));
    return launch(c, *desc, ud, [ud, data](Call &t) {
        return write_to(t, *find(t.driver(), ud), data.data(), static_cast<long>(data.size()));
    });
}

int ibcmda(int ud, const void *cmd, long count)
{
    // Command bytes take no time worth a thread: done at once, and an
    // ibwait for CMPL returns at once.
    return ibcmd(ud, cmd, count);
}

int ibstop(int ud)
{
    Call c("ibstop");
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status, nullptr, true);
    if (!desc)
        return status;
    if (!desc->async.busy)
        return c.ok(*desc);
    stop_async_of(c, ud);
    desc = find(c.driver(), ud);
    if (!desc)
        return c.no_descriptor();
    const Status r = desc->async.result;
    set_async_status(r);
    return (r.ibsta & ERR) ? c.fail(*desc, r.iberr, r.ibcntl) : c.ok(*desc, r.ibcntl);
}

} // namespace sim
