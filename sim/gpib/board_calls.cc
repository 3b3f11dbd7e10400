// The board's own calls: interface clear, remote enable, standby and
// control, the bus lines, listener checks, its status byte, parallel poll.
#include <cstdint>

#include "driver.h"

namespace sim
{

namespace
{

// A board call that does what its body says and succeeds.
template <typename Body> int board_call(const char *op, int ud, Body body)
{
    Call c(op);
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::board, status);
    if (!desc)
        return status;
    const int error = body(c.driver());
    return error >= 0 ? c.fail(*desc, error) : c.ok(*desc);
}

} // namespace

int ibsre(int ud, int v)
{
    return set_setting(
        "ibsre", ud, v,
        [](DriverState &d, Descriptor &, int n) {
            if (!d.bus.system_controller)
                return ESAC;
            d.bus.ren = n != 0;
            return -1;
        },
        Takes::board);
}

int ibsic(int ud)
{
    return board_call("ibsic", ud, [](DriverState &d) {
        if (!d.bus.system_controller)
            return ESAC;
        // Interface clear: every device unaddressed, the board in charge.
        d.bus.listening = d.bus.talking = d.bus.board_listens = d.bus.spoll = false;
        d.bus.atn = true;
        return -1;
    });
}

int ibrsc(int ud, int v)
{
    return set_setting(
        "ibrsc", ud, v,
        [](DriverState &d, Descriptor &, int n) {
            d.bus.system_controller = n != 0;
            return -1;
        },
        Takes::board);
}

int ibgts(int ud, int v)
{
    (void)v; // shadow handshaking: the instrument's bytes are the same either way
    return board_call("ibgts", ud, [](DriverState &d) {
        d.bus.atn = false;
        return -1;
    });
}

int ibcac(int ud, int synchronous)
{
    (void)synchronous;
    return board_call("ibcac", ud, [](DriverState &d) {
        d.bus.atn = true;
        return -1;
    });
}

int iblines(int ud, short *lines)
{
    Call c("iblines");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_answering(c, ud, Takes::board, lines, status);
    if (!desc)
        return status;
    advance(d.instrument, Clock::now());
    // Every line can be read. The instrument holds NDAC while it takes part
    // in a handshake: under ATN, or addressed to listen.
    int v = 0xff;
    if (d.bus.ren)
        v |= 0x1000;
    if (d.instrument.requesting)
        v |= 0x2000;
    if (d.bus.atn)
        v |= 0x4000;
    if (d.bus.atn || d.bus.listening)
        v |= 0x0200;
    *lines = static_cast<short>(v);
    c.result("lines=" + hex(v & 0xffff));
    return c.ok(*desc);
}

int ibln(int ud, int pad, int sad, short *found)
{
    Call c("ibln");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    c.arg("pad", pad);
    c.arg("sad", sad);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status);
    if (!desc)
        return status;
    // sad: 0 none, -1 any secondary address, or one from 0x60 to 0x7E. The
    // instrument has no secondary address.
    const bool no_sad = sad == 0;
    if (pad < 0 || pad > 30 || !found || (sad != -1 && !no_sad && (sad < 0x60 || sad > 0x7e)))
        return c.fail(*desc, EARG);
    // The check addresses the board to talk and the address to listen, looks
    // at NDAC, then unaddresses everyone.
    const std::uint8_t probe[] = { static_cast<std::uint8_t>(0x40 | board_of(d).now.pad), 0x3f,
                                   static_cast<std::uint8_t>(0x20 | pad) };
    send_commands(d, probe, 3);
    // The instrument listens at its primary address alone, which any
    // secondary address (ALL_SAD) includes.
    *found = at_instrument(d, pad, no_sad || sad == -1 ? -1 : sad) ? 1 : 0;
    const std::uint8_t done[] = { 0x3f, 0x5f };
    send_commands(d, done, 2);
    c.result("found=" + std::to_string(*found));
    return c.ok(*desc);
}

namespace
{

// The board's own status byte, for a controller that would poll it; nobody
// on this bus does, so the reason for service changes nothing.
int request_service(const char *op, int ud, int status_byte)
{
    Call c(op);
    c.arg("ud", ud);
    c.hex_arg("status_byte", status_byte);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::board, status);
    if (!desc)
        return status;
    if ((status_byte & 0xff) != status_byte)
        return c.fail(*desc, EARG);
    c.driver().bus.rsv = status_byte;
    return c.ok(*desc);
}

} // namespace

int ibrsv(int ud, int status_byte) { return request_service("ibrsv", ud, status_byte); }

int ibrsv2(int ud, int status_byte, int new_reason)
{
    (void)new_reason;
    return request_service("ibrsv2", ud, status_byte);
}

int ibspb(int ud, short *count)
{
    Call c("ibspb");
    DriverState &d = c.driver();
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_answering(c, ud, Takes::device, count, status);
    if (!desc)
        return status;
    // The status byte waiting for a serial poll: the instrument's while it
    // requests service.
    advance(d.instrument, Clock::now());
    *count = d.instrument.requesting && at_instrument(d, desc->now.pad, desc->now.sad) ? 1 : 0;
    return c.ok(*desc);
}

int ibevent(int ud, short *event)
{
    Call c("ibevent");
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_answering(c, ud, Takes::board, event, status, true);
    if (!desc)
        return status;
    // The board is never a device here: no trigger, clear or interface clear reaches it.
    *event = 0;
    return c.ok(*desc);
}

int ibist(int ud, int v)
{
    return board_call("ibist", ud, [v](DriverState &d) {
        d.bus.ist = v != 0;
        return -1;
    });
}

int ibppc(int ud, int v)
{
    Call c("ibppc");
    c.arg("ud", ud);
    c.hex_arg("v", v);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status);
    if (!desc)
        return status;
    // 0 or a parallel poll enable (0x60 to 0x6F) or disable (0x70 to 0x7F) byte.
    if (v != 0 && (v & 0x60) != 0x60)
        return c.fail(*desc, EARG);
    desc->now.ppc = v;
    return c.ok(*desc);
}

int ibrpp(int ud, char *ppr)
{
    Call c("ibrpp");
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_answering(c, ud, Takes::board, ppr, status);
    if (!desc)
        return status;
    // The instrument does not answer parallel polls: no data line is set.
    *ppr = 0;
    return c.ok(*desc);
}

int ibdma(int ud, int v)
{
    (void)v;
    return board_call("ibdma", ud, [](DriverState &) { return -1; });
}

int ibpct(int ud)
{
    Call c("ibpct");
    c.arg("ud", ud);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::device, status);
    if (!desc)
        return status;
    // Take control is sent; the instrument cannot be a controller, so it
    // ignores it and the board stays in charge.
    address_device(c.driver(), *desc, true);
    const std::uint8_t tct = 0x09;
    send_commands(c.driver(), &tct, 1);
    return c.ok(*desc);
}

} // namespace sim
