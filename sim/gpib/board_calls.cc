// The calls that read and change settings (ibask, ibconfig and the single
// settings), and the board's own calls: interface clear, remote enable,
// standby and control, the bus lines, listener checks, its status byte,
// parallel poll; the library's version and its error texts.
#include <cstdint>
#include <iterator>

#include "driver.h"

namespace sim
{

namespace
{

// The version this library reports (that of the linux-gpib call set it follows).
constexpr const char *VERSION = "4.3.6";

// Gives -1 when the value is good and stored, else the error code.
int set_pad(Settings &s, int v)
{
    if (v < 0 || v > 30)
        return EARG;
    s.pad = v;
    return -1;
}

int set_sad(Settings &s, int v)
{
    if (v == 0 || v == -1) {
        s.sad = -1;
        return -1;
    }
    if (v < 0x60 || v > 0x7e)
        return EARG;
    s.sad = v - 0x60;
    return -1;
}

int set_code(int &target, int v)
{
    if (!valid_timeout(v))
        return EARG;
    target = v;
    return -1;
}

int set_flag(Settings &s, int flag, int v)
{
    if (v)
        s.eos_flags |= flag;
    else
        s.eos_flags &= ~flag;
    return -1;
}

// Settings the library cannot change: only the one value it has is taken.
int only(int value, int v) { return v == value ? -1 : ECAP; }

int only_nonzero(int v) { return v ? -1 : ECAP; }

enum class For { any, board, device };

// One option of ibask and ibconfig.
struct Option {
    int code;
    For scope;
    int (*get)(Driver &d, Descriptor &desc);
    int (*set)(Driver &d, Descriptor &desc, int v); // -1 done, else the error
};

const Option options[] = {
    { 0x01, For::any, [](Driver &, Descriptor &x) { return x.now.pad; },
      [](Driver &, Descriptor &x, int v) { return set_pad(x.now, v); } },
    { 0x02, For::any, [](Driver &, Descriptor &x) { return x.now.sad < 0 ? 0 : 0x60 + x.now.sad; },
      [](Driver &, Descriptor &x, int v) { return set_sad(x.now, v); } },
    { 0x03, For::any, [](Driver &, Descriptor &x) { return x.now.tmo; },
      [](Driver &, Descriptor &x, int v) { return set_code(x.now.tmo, v); } },
    { 0x04, For::any, [](Driver &, Descriptor &x) { return x.now.eot ? 1 : 0; },
      [](Driver &, Descriptor &x, int v) {
          x.now.eot = v != 0;
          return -1;
      } },
    { 0x05, For::board, [](Driver &, Descriptor &x) { return x.now.ppc; },
      [](Driver &, Descriptor &x, int v) {
          x.now.ppc = v;
          return -1;
      } },
    { 0x06, For::device, [](Driver &, Descriptor &x) { return x.now.readdr ? 1 : 0; },
      [](Driver &, Descriptor &x, int v) {
          x.now.readdr = v != 0;
          return -1;
      } },
    { 0x07, For::board, [](Driver &d, Descriptor &) { return d.bus.autopoll ? 1 : 0; },
      [](Driver &d, Descriptor &, int v) {
          d.bus.autopoll = v != 0;
          return -1;
      } },
    { 0x08, For::board, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return only(0, v); } },
    { 0x09, For::board, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return only_nonzero(v); } },
    { 0x0a, For::board, [](Driver &d, Descriptor &) { return d.bus.system_controller ? 1 : 0; },
      [](Driver &d, Descriptor &, int v) {
          d.bus.system_controller = v != 0;
          return -1;
      } },
    { 0x0b, For::board, [](Driver &, Descriptor &) { return 1; },
      [](Driver &d, Descriptor &, int v) {
          d.bus.ren = v != 0;
          return -1;
      } },
    { 0x0c, For::any, [](Driver &, Descriptor &x) { return x.now.eos_flags & REOS; },
      [](Driver &, Descriptor &x, int v) { return set_flag(x.now, REOS, v); } },
    { 0x0d, For::any, [](Driver &, Descriptor &x) { return x.now.eos_flags & XEOS; },
      [](Driver &, Descriptor &x, int v) { return set_flag(x.now, XEOS, v); } },
    { 0x0e, For::any, [](Driver &, Descriptor &x) { return x.now.eos_flags & BIN; },
      [](Driver &, Descriptor &x, int v) { return set_flag(x.now, BIN, v); } },
    { 0x0f, For::any, [](Driver &, Descriptor &x) { return x.now.eos; },
      [](Driver &, Descriptor &x, int v) {
          if ((v & 0xff) != v)
              return EARG;
          x.now.eos = v;
          return -1;
      } },
    { 0x10, For::board, [](Driver &d, Descriptor &) { return d.bus.pp2 ? 1 : 0; },
      [](Driver &d, Descriptor &, int v) {
          d.bus.pp2 = v != 0;
          return -1;
      } },
    { 0x11, For::board, [](Driver &d, Descriptor &) { return d.bus.t1_delay; },
      [](Driver &d, Descriptor &, int v) {
          if (v < 1 || v > 3)
              return EARG;
          d.bus.t1_delay = v;
          return -1;
      } },
    { 0x12, For::board, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return only_nonzero(v); } },
    { 0x13, For::any, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return only(0, v); } },
    { 0x14, For::any, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return only(0, v); } },
    { 0x15, For::board, [](Driver &d, Descriptor &) { return d.bus.event_queue ? 1 : 0; },
      [](Driver &d, Descriptor &, int v) {
          d.bus.event_queue = v != 0;
          return -1;
      } },
    { 0x16, For::board, [](Driver &, Descriptor &) { return 1; },
      [](Driver &, Descriptor &, int) { return -1; } },
    { 0x17, For::board, [](Driver &, Descriptor &x) { return x.now.send_llo ? 1 : 0; },
      [](Driver &, Descriptor &x, int v) {
          x.now.send_llo = v != 0;
          return -1;
      } },
    { 0x18, For::device, [](Driver &, Descriptor &x) { return x.now.spoll_tmo; },
      [](Driver &, Descriptor &x, int v) { return set_code(x.now.spoll_tmo, v); } },
    { 0x19, For::board, [](Driver &, Descriptor &x) { return x.now.ppoll_tmo; },
      [](Driver &, Descriptor &x, int v) { return set_code(x.now.ppoll_tmo, v); } },
    { 0x1a, For::any, [](Driver &, Descriptor &) { return 1; },
      [](Driver &, Descriptor &, int v) { return only_nonzero(v); } },
    { 0x1b, For::device, [](Driver &, Descriptor &x) { return x.now.unaddr ? 1 : 0; },
      [](Driver &, Descriptor &x, int v) {
          x.now.unaddr = v != 0;
          return -1;
      } },
    { 0x1f, For::board, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return v >= 0 && v <= 15 ? -1 : EARG; } },
    { 0x20, For::board, [](Driver &d, Descriptor &) { return d.bus.ist; },
      [](Driver &d, Descriptor &, int v) {
          d.bus.ist = v != 0;
          return -1;
      } },
    { 0x21, For::board, [](Driver &d, Descriptor &) { return d.bus.rsv; },
      [](Driver &d, Descriptor &, int v) {
          if ((v & 0xff) != v)
              return EARG;
          d.bus.rsv = v;
          return -1;
      } },
    { 0x200, For::device, [](Driver &, Descriptor &) { return 0; },
      [](Driver &, Descriptor &, int v) { return v == 0 ? -1 : EARG; } },
    // A board tells its own index too (programs ask it of the board they
    // found by name); only a device's board can be set.
    { 0x200, For::board, [](Driver &, Descriptor &) { return 0; }, nullptr },
    { 0x1000, For::board, [](Driver &, Descriptor &) { return 1; }, nullptr },
};

const Option *option_for(const Descriptor &desc, int code)
{
    for (const Option &o : options)
        if (o.code == code && (o.scope == For::any || (o.scope == For::board) == desc.board))
            return &o;
    return nullptr;
}

// A call that changes one setting with a setter as ibconfig's options do, on
// the descriptors it takes.
int set_one(const char *op, int ud, int v, int (*set)(Driver &, Descriptor &, int), Takes takes = Takes::any)
{
    Call c(op);
    c.arg("ud", ud);
    c.arg("v", v);
    int status = 0;
    Descriptor *desc = open_call(c, ud, takes, status);
    if (!desc)
        return status;
    const int error = set(c.driver(), *desc, v);
    return error >= 0 ? c.fail(*desc, error) : c.ok(*desc);
}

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

int ibask(int ud, int option, int *value)
{
    Call c("ibask");
    c.arg("ud", ud);
    c.hex_arg("option", option);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status);
    if (!desc)
        return status;
    const Option *o = option_for(*desc, option);
    if (!o || !value)
        return c.fail(*desc, EARG);
    *value = o->get(c.driver(), *desc);
    c.result("value=" + std::to_string(*value));
    return c.ok(*desc);
}

int ibconfig(int ud, int option, int value)
{
    Call c("ibconfig");
    c.arg("ud", ud);
    c.hex_arg("option", option);
    c.arg("value", value);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::any, status);
    if (!desc)
        return status;
    const Option *o = option_for(*desc, option);
    if (!o || !o->set)
        return c.fail(*desc, EARG);
    const int error = o->set(c.driver(), *desc, value);
    return error >= 0 ? c.fail(*desc, error) : c.ok(*desc);
}

int ibtmo(int ud, int v)
{
    return set_one("ibtmo", ud, v, [](Driver &, Descriptor &x, int n) { return set_code(x.now.tmo, n); });
}

int ibeot(int ud, int v)
{
    return set_one("ibeot", ud, v, [](Driver &, Descriptor &x, int n) {
        x.now.eot = n != 0;
        return -1;
    });
}

int ibeos(int ud, int v)
{
    return set_one("ibeos", ud, v, [](Driver &, Descriptor &x, int n) {
        x.now.eos = n & 0xff;
        x.now.eos_flags = n & (REOS | XEOS | BIN);
        return -1;
    });
}

int ibpad(int ud, int v)
{
    return set_one("ibpad", ud, v, [](Driver &, Descriptor &x, int n) { return set_pad(x.now, n); });
}

int ibsad(int ud, int v)
{
    return set_one("ibsad", ud, v, [](Driver &, Descriptor &x, int n) { return set_sad(x.now, n); });
}

int ibbna(int ud, const char *board_name)
{
    Call c("ibbna");
    c.arg("ud", ud);
    const std::string name = board_name ? board_name : "";
    c.text("name", name);
    int status = 0;
    Descriptor *desc = open_call(c, ud, Takes::device, status);
    if (!desc)
        return status;
    // The one board there is; a name of no board is a bad argument.
    return name == c.driver().scenario.board_name ? c.ok(*desc) : c.fail(*desc, EARG);
}

int ibsre(int ud, int v)
{
    return set_one(
        "ibsre", ud, v,
        [](Driver &d, Descriptor &, int n) {
            if (!d.bus.system_controller)
                return ESAC;
            d.bus.ren = n != 0;
            return -1;
        },
        Takes::board);
}

int ibsic(int ud)
{
    return board_call("ibsic", ud, [](Driver &d) {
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
    return set_one(
        "ibrsc", ud, v,
        [](Driver &d, Descriptor &, int n) {
            d.bus.system_controller = n != 0;
            return -1;
        },
        Takes::board);
}

int ibgts(int ud, int v)
{
    (void)v; // shadow handshaking: the instrument's bytes are the same either way
    return board_call("ibgts", ud, [](Driver &d) {
        d.bus.atn = false;
        return -1;
    });
}

int ibcac(int ud, int synchronous)
{
    (void)synchronous;
    return board_call("ibcac", ud, [](Driver &d) {
        d.bus.atn = true;
        return -1;
    });
}

int iblines(int ud, short *lines)
{
    Call c("iblines");
    Driver &d = c.driver();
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
    Driver &d = c.driver();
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
    Driver &d = c.driver();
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
    return board_call("ibist", ud, [v](Driver &d) {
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
    return board_call("ibdma", ud, [](Driver &) { return -1; });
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

const char *ibvers() { return VERSION; }

const char *gpib_error_string(int iberr)
{
    static const char *const texts[] = {
        "EDVR 0: OS error",
        "ECIC 1: Board not controller in charge",
        "ENOL 2: No listeners",
        "EADR 3: Improper addressing",
        "EARG 4: Bad argument",
        "ESAC 5: Board not system controller",
        "EABO 6: Operation aborted",
        "ENEB 7: Non-existent board",
        "EDMA 8: DMA error",
        "Unknown error code 9",
        "EOIP 10: I/O operation in progress",
        "ECAP 11: Capability does not exist",
        "EFSO 12: File system error",
        "Unknown error code 13",
        "EBUS 14: Bus error",
        "ESTB 15: Lost status byte",
        "ESRQ 16: Stuck service request",
        "Unknown error code 17",
        "Unknown error code 18",
        "Unknown error code 19",
        "ETAB 20: Table problem",
    };
    if (iberr < 0 || iberr >= static_cast<int>(std::size(texts)))
        return "Unknown error code";
    return texts[iberr];
}

} // namespace sim
