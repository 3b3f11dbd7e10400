// The calls that read and change a descriptor's settings: ibask and
// ibconfig over one table of options, and the calls that change a single
// setting (ibtmo, ibeot, ibeos, ibpad, ibsad, ibbna).
#include "driver.h"

namespace sim
{

namespace
{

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
    int (*get)(DriverState &d, Descriptor &desc);
    int (*set)(DriverState &d, Descriptor &desc, int v); // -1 done, else the error
};

const Option options[] = {
    { 0x01, For::any, [](DriverState &, Descriptor &x) { return x.now.pad; },
      [](DriverState &, Descriptor &x, int v) { return set_pad(x.now, v); } },
    { 0x02, For::any, [](DriverState &, Descriptor &x) { return x.now.sad < 0 ? 0 : 0x60 + x.now.sad; },
      [](DriverState &, Descriptor &x, int v) { return set_sad(x.now, v); } },
    { 0x03, For::any, [](DriverState &, Descriptor &x) { return x.now.tmo; },
      [](DriverState &, Descriptor &x, int v) { return set_code(x.now.tmo, v); } },
    { 0x04, For::any, [](DriverState &, Descriptor &x) { return x.now.eot ? 1 : 0; },
      [](DriverState &, Descriptor &x, int v) {
          x.now.eot = v != 0;
          return -1;
      } },
    { 0x05, For::board, [](DriverState &, Descriptor &x) { return x.now.ppc; },
      [](DriverState &, Descriptor &x, int v) {
          x.now.ppc = v;
          return -1;
      } },
    { 0x06, For::device, [](DriverState &, Descriptor &x) { return x.now.readdr ? 1 : 0; },
      [](DriverState &, Descriptor &x, int v) {
          x.now.readdr = v != 0;
          return -1;
      } },
    { 0x07, For::board, [](DriverState &d, Descriptor &) { return d.bus.autopoll ? 1 : 0; },
      [](DriverState &d, Descriptor &, int v) {
          d.bus.autopoll = v != 0;
          return -1;
      } },
    { 0x08, For::board, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return only(0, v); } },
    { 0x09, For::board, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return only_nonzero(v); } },
    { 0x0a, For::board, [](DriverState &d, Descriptor &) { return d.bus.system_controller ? 1 : 0; },
      [](DriverState &d, Descriptor &, int v) {
          d.bus.system_controller = v != 0;
          return -1;
      } },
    { 0x0b, For::board, [](DriverState &, Descriptor &) { return 1; },
      [](DriverState &d, Descriptor &, int v) {
          d.bus.ren = v != 0;
          return -1;
      } },
    { 0x0c, For::any, [](DriverState &, Descriptor &x) { return x.now.eos_flags & REOS; },
      [](DriverState &, Descriptor &x, int v) { return set_flag(x.now, REOS, v); } },
    { 0x0d, For::any, [](DriverState &, Descriptor &x) { return x.now.eos_flags & XEOS; },
      [](DriverState &, Descriptor &x, int v) { return set_flag(x.now, XEOS, v); } },
    { 0x0e, For::any, [](DriverState &, Descriptor &x) { return x.now.eos_flags & BIN; },
      [](DriverState &, Descriptor &x, int v) { return set_flag(x.now, BIN, v); } },
    { 0x0f, For::any, [](DriverState &, Descriptor &x) { return x.now.eos; },
      [](DriverState &, Descriptor &x, int v) {
          if ((v & 0xff) != v)
              return EARG;
          x.now.eos = v;
          return -1;
      } },
    { 0x10, For::board, [](DriverState &d, Descriptor &) { return d.bus.pp2 ? 1 : 0; },
      [](DriverState &d, Descriptor &, int v) {
          d.bus.pp2 = v != 0;
          return -1;
      } },
    { 0x11, For::board, [](DriverState &d, Descriptor &) { return d.bus.t1_delay; },
      [](DriverState &d, Descriptor &, int v) {
          if (v < 1 || v > 3)
              return EARG;
          d.bus.t1_delay = v;
          return -1;
      } },
    { 0x12, For::board, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return only_nonzero(v); } },
    { 0x13, For::any, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return only(0, v); } },
    { 0x14, For::any, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return only(0, v); } },
    { 0x15, For::board, [](DriverState &d, Descriptor &) { return d.bus.event_queue ? 1 : 0; },
      [](DriverState &d, Descriptor &, int v) {
          d.bus.event_queue = v != 0;
          return -1;
      } },
    { 0x16, For::board, [](DriverState &, Descriptor &) { return 1; },
      [](DriverState &, Descriptor &, int) { return -1; } },
    { 0x17, For::board, [](DriverState &, Descriptor &x) { return x.now.send_llo ? 1 : 0; },
      [](DriverState &, Descriptor &x, int v) {
          x.now.send_llo = v != 0;
          return -1;
      } },
    { 0x18, For::device, [](DriverState &, Descriptor &x) { return x.now.spoll_tmo; },
      [](DriverState &, Descriptor &x, int v) { return set_code(x.now.spoll_tmo, v); } },
    { 0x19, For::board, [](DriverState &, Descriptor &x) { return x.now.ppoll_tmo; },
      [](DriverState &, Descriptor &x, int v) { return set_code(x.now.ppoll_tmo, v); } },
    { 0x1a, For::any, [](DriverState &, Descriptor &) { return 1; },
      [](DriverState &, Descriptor &, int v) { return only_nonzero(v); } },
    { 0x1b, For::device, [](DriverState &, Descriptor &x) { return x.now.unaddr ? 1 : 0; },
      [](DriverState &, Descriptor &x, int v) {
          x.now.unaddr = v != 0;
          return -1;
      } },
    { 0x1f, For::board, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return v >= 0 && v <= 15 ? -1 : EARG; } },
    { 0x20, For::board, [](DriverState &d, Descriptor &) { return d.bus.ist; },
      [](DriverState &d, Descriptor &, int v) {
          d.bus.ist = v != 0;
          return -1;
      } },
    { 0x21, For::board, [](DriverState &d, Descriptor &) { return d.bus.rsv; },
      [](DriverState &d, Descriptor &, int v) {
          if ((v & 0xff) != v)
              return EARG;
          d.bus.rsv = v;
          return -1;
      } },
    { 0x200, For::device, [](DriverState &, Descriptor &) { return 0; },
      [](DriverState &, Descriptor &, int v) { return v == 0 ? -1 : EARG; } },
    // A board tells its own index too (programs ask it of the board they
    // found by name); only a device's board can be set.
    { 0x200, For::board, [](DriverState &, Descriptor &) { return 0; }, nullptr },
    { 0x1000, For::board, [](DriverState &, Descriptor &) { return 1; }, nullptr },
};

const Option *option_for(const Descriptor &desc, int code)
{
    for (const Option &o : options)
        if (o.code == code && (o.scope == For::any || (o.scope == For::board) == desc.board))
            return &o;
    return nullptr;
}

} // namespace

int set_setting(const char *op, int ud, int v, int (*set)(DriverState &, Descriptor &, int), Takes takes)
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
    return set_setting("ibtmo", ud, v,
                       [](DriverState &, Descriptor &x, int n) { return set_code(x.now.tmo, n); });
}

int ibeot(int ud, int v)
{
    return set_setting("ibeot", ud, v, [](DriverState &, Descriptor &x, int n) {
        x.now.eot = n != 0;
        return -1;
    });
}

int ibeos(int ud, int v)
{
    return set_setting("ibeos", ud, v, [](DriverState &, Descriptor &x, int n) {
        x.now.eos = n & 0xff;
        x.now.eos_flags = n & (REOS | XEOS | BIN);
        return -1;
    });
}

int ibpad(int ud, int v)
{
    return set_setting("ibpad", ud, v, [](DriverState &, Descriptor &x, int n) { return set_pad(x.now, n); });
}

int ibsad(int ud, int v)
{
    return set_setting("ibsad", ud, v, [](DriverState &, Descriptor &x, int n) { return set_sad(x.now, n); });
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

} // namespace sim
