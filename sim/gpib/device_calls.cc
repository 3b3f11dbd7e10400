// The calls that open, close and talk to a device: ibfind, ibdev, ibonl,
// ibclr, ibtrg, ibloc, ibwrt, ibrd, ibcmd, ibwait, ibrsp.
#include "callset.h"

#include <algorithm>
#include <cstring>

#include "driver.h"

namespace sim
{

namespace
{

// The lowest free device descriptor, or -1 when the table is full.
int free_device_slot(const DriverState &d)
{
    int ud = BOARD_SLOTS;
    for (auto it = d.descriptors.lower_bound(BOARD_SLOTS); it != d.descriptors.end() && it->first == ud; ++it)
        ++ud;
    return ud < DESCRIPTOR_SLOTS ? ud : -1;
}

// A new device descriptor with these settings; -1 with ETAB when full.
int open_device(Call &c, const Settings &s)
{
    DriverState &d = c.driver();
    const int ud = free_device_slot(d);
    if (ud < 0) {
        c.result("ud=-1");
        c.finish(ERR, ETAB, 0);
        return -1;
    }
    Descriptor dev;
    dev.now = dev.defaults = s;
    d.descriptors[ud] = std::move(dev);
    c.result("ud=" + std::to_string(ud));
    c.finish(CMPL, 0, 0);
    return ud;
}

// The opening of ibfind and ibdev: a started driver and no fault.
bool open_allowed(Call &c)
{
    if (!c.driver().ok) {
        c.result("ud=-1");
        c.finish(ERR, EDVR, 0);
        return false;
    }
    if (const Fault *f = c.fault()) {
        c.faulted(*f);
        return false;
    }
    return true;
}

} // namespace

// The calls.

int ibfind(const char *name)
{
    Call c("ibfind");
    DriverState &d = c.driver();
    const std::string wanted = name ? name : "";
    c.text("name", wanted);
    if (!open_allowed(c))
        return -1;
    for (const DeviceName &named : d.scenario.devices)
        if (named.name == wanted) {
            // A configured device: the library's defaults, a 3 s time-out and EOI on.
            Settings s;
            s.pad = named.pad;
            s.tmo = 12;
            return open_device(c, s);
        }
    if (wanted != d.scenario.board_name) {
        c.result("ud=-1");
        c.finish(ERR, EDVR, 0);
        return -1;
    }
    c.result("ud=0");
    c.ok(board_of(d));
    return 0;
}

int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    Call c("ibdev");
    c.arg("board", board_index);
    c.arg("pad", pad);
    c.arg("sad", sad);
    c.arg("tmo", tmo);
    c.arg("eot", eot);
    c.arg("eos", eos);
    if (!open_allowed(c))
        return -1;
    auto refuse = [&](int iberr) {
        c.result("ud=-1");
        c.finish(ERR, iberr, 0);
        return -1;
    };
    if (board_index != 0)
        return refuse(ENEB);
    const bool sad_ok = sad == 0 || (sad >= 0x60 && sad <= 0x7e);
    if (pad < 0 || pad > 30 || !sad_ok || !valid_timeout(tmo))
        return refuse(EARG);
    Settings s;
    s.pad = pad;
    s.sad = sad == 0 ? -1 : sad - 0x60;
    s.tmo = tmo;
    s.eot = eot != 0;
    s.eos = eos & 0xff;
    s.eos_flags = eos & 0xff00 & (REOS | XEOS | BIN);
    return open_device(c, s);
}

int ibonl(int ud, int v)
{
    Call c("ibonl");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    c.arg("v", v);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status, nullptr, true);
    if (!desc)
        return status;
    stop_async_of(c, ud);
    desc = find(d, ud);
    if (!desc)
        return c.no_descriptor();
    if (v) {
        desc->now = desc->defaults;
        return c.ok(*desc);
    }
    status = c.ok(*desc);
    // A device descriptor is freed; a board's stays, to open again at its next call.
    if (!desc->board)
        d.descriptors.erase(ud);
    return status;
}

namespace
{

// A call that sends the device one command byte, addressed to listen and
// unaddressed after as its settings say; a board's descriptor sends nothing.
int command_call(const char *op, int ud, Takes takes, std::uint8_t command)
{
    Call c(op);
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_call(c, ud, takes, status);
    if (!desc)
        return status;
    if (!desc->board) {
        address_device(c.driver(), *desc, false);
        send_commands(c.driver(), &command, 1);
        unaddress(c.driver(), *desc);
    }
    return c.ok(*desc);
}

} // namespace

int ibclr(int ud)
{
    return command_call("ibclr", ud, Takes::device, 0x04); // selected device clear
}

int ibtrg(int ud)
{
    return command_call("ibtrg", ud, Takes::device, 0x08); // group execute trigger
}

int ibloc(int ud)
{
    return command_call("ibloc", ud, Takes::any, 0x01); // go to local
}

int ibwrt(int ud, const void *buf, long count)
{
    Call c("ibwrt");
    c.arg("ud", ud);
    c.arg("count", count);
    const std::string message = buf && count > 0 ? std::string(static_cast<const char *>(buf), count) : "";
    c.text("data", message);
    int status = 0;
    Descriptor *desc = open_transfer(c, ud, Takes::any, buf, count, status, &message);
    if (!desc)
        return status;
    const Transfer t = write_to(c, *desc, message.data(), count);
    return c.transferred(*desc, t);
}

int ibrd(int ud, void *buf, long count)
{
    Call c("ibrd");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    c.arg("count", count);
    int status = 0;
    if (!open_transfer(c, ud, Takes::any, buf, count, status))
        return status;
    const Transfer t = read_from(c, ud, static_cast<char *>(buf), count);
    Descriptor *desc = find(d, ud);
    if (!desc)
        return c.no_descriptor();
    return c.transferred(*desc, t);
}

int ibcmd(int ud, const void *cmd, long count)
{
    Call c("ibcmd");
    c.arg("ud", ud);
    c.arg("count", count);
    c.text("data", static_cast<const char *>(cmd), cmd && count > 0 ? count : 0);
    int status = 0;
    Descriptor *desc = open_transfer(c, ud, Takes::board, cmd, count, status);
    if (!desc)
        return status;
    const Transfer t = send_commands(c.driver(), static_cast<const std::uint8_t *>(cmd), count);
    return c.transferred(*desc, t);
}

int ibwait(int ud, int mask)
{
    Call c("ibwait");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    c.hex_arg("mask", mask);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status, nullptr, true);
    if (!desc)
        return status;
    if (mask & ~(desc->board ? BOARD_WAIT_MASK : DEVICE_WAIT_MASK))
        return c.fail(*desc, EARG);

    Instrument &in = d.instrument;
    const Time limit = deadline(d, desc->now.tmo, Clock::now());
    for (;;) {
        const Time now = Clock::now();
        desc = find(d, ud);
        if (!desc)
            return c.no_descriptor();
        advance(in, now);
        int st = status_bits(d, *desc);
        if (desc->board && d.bus.atn)
            st |= mask & (CIC | ATN);
        else if (desc->board)
            st |= mask & CIC;
        if ((mask & END) && desc->end)
            st |= END;
        if (mask == 0 || (mask & st)) {
            if ((mask & CMPL) && desc->async.busy) {
                // The transfer has ended: its results become the call's.
                desc->async.worker.join();
                desc->async.busy = false;
                const Status r = desc->async.result;
                set_async_status(r);
                return c.finish(st | (r.ibsta & (ERR | END | TIMO)), r.iberr, r.ibcntl);
            }
            return c.finish(st, 0, 0);
        }
        if ((mask & TIMO) && now >= limit)
            return c.finish(st | TIMO, 0, 0);
        Time until = next_event(in);
        if (mask & TIMO)
            until = std::min(until, limit);
        c.wait_until(until);
    }
}

int ibrsp(int ud, char *spr)
{
    Call c("ibrsp");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_answering(c, ud, Takes::device, spr, status);
    if (!desc)
        return status;
    const int pad = desc->now.pad, sad = desc->now.sad;
    int byte = 0;
    Transfer t;
    const bool answered = poll_address(c, ud, pad, sad, byte, t);
    desc = find(d, ud);
    if (!desc)
        return c.no_descriptor();
    if (!answered)
        return c.transferred(*desc, t);
    *spr = static_cast<char>(byte);
    char poll[8];
    std::snprintf(poll, sizeof poll, "0x%02x", byte);
    c.result(std::string("spr=") + poll);
    return c.ok(*desc);
}

} // namespace sim
