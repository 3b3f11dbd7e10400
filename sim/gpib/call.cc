// One call's machinery (its lock, fault, status and trace line) and the
// helpers every call shares: descriptors, status bits, time-outs, openings.
#include "callset.h"

#include <algorithm>
#include <cstring>

#include "driver.h"

namespace sim
{

namespace
{

// Time-out codes 0 to 17: none, 10 us, 30 us, 100 us, ... 1000 s.
constexpr double timeout_seconds[] = { 0,   10e-6, 30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                                       0.1, 0.3,   1,     3,      10,     30,   100,  300,   1000 };

} // namespace

// Call.

Call::Call(const char *op) : lock_(driver_mutex()), d_(started_driver()), op_(op), line_(op)
{
    nth_ = ++d_.calls[op];
}

Call::~Call()
{
    lock_.unlock();
    notify_changed();
}

void Call::arg(const char *name, const std::string &value)
{
    if (tracing())
        line_ += std::string(" ") + name + "=" + value;
}

void Call::arg(const char *name, long value)
{
    if (tracing())
        arg(name, std::to_string(value));
}

void Call::hex_arg(const char *name, long value)
{
    if (tracing())
        arg(name, hex(value));
}

void Call::text(const char *name, const char *data, long size)
{
    if (tracing())
        arg(name, quote(escape(data, size)));
}

void Call::text(const char *name, const std::string &value)
{
    text(name, value.data(), static_cast<long>(value.size()));
}

void Call::result(const std::string &item)
{
    if (tracing())
        results_ += item + " ";
}

int Call::finish(int ibsta, int iberr, long ibcntl)
{
    set_thread_status(Status { ibsta, iberr, ibcntl });
    if (d_.trace) {
        std::string line = line_ + " -> " + results_ + "ibsta=" + hex(ibsta) +
                           " iberr=" + std::to_string(iberr) + " ibcntl=" + std::to_string(ibcntl) + "\n";
        std::fputs(line.c_str(), d_.trace);
        std::fflush(d_.trace);
    }
    return ibsta;
}

int Call::ok(const Descriptor &desc, long count) { return finish(status_bits(d_, desc), 0, count); }

int Call::fail(const Descriptor &desc, int iberr, long count)
{
    return finish(ERR | status_bits(d_, desc), iberr, count);
}

int Call::transferred(const Descriptor &desc, const Transfer &t)
{
    int st = status_bits(d_, desc) | (t.end ? END : 0) | (t.timed_out ? TIMO : 0);
    if (t.iberr >= 0)
        return finish(st | ERR, t.iberr, t.count);
    return finish(st, 0, t.count);
}

const Fault *Call::fault(const std::string *written)
{
    long text_nth = 0;
    if (written)
        text_nth = ++d_.texts[*written];
    for (const Fault &f : d_.scenario.faults) {
        if (f.op != op_)
            continue;
        if (f.text_set && (!written || *written != f.text))
            continue;
        const long n = f.text_set ? text_nth : nth_;
        if (f.nth == 0 || f.nth == n)
            return &f;
    }
    return nullptr;
}

void Call::wait_until(Time until) { wait_for(lock_, until); }

// Shared helpers.

std::string quote(const std::string &text)
{
    std::string quoted(1, '"');
    quoted += text;
    quoted += '"';
    return quoted;
}

std::string hex(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%04lx", value);
    return text;
}

Descriptor *find(DriverState &d, int ud)
{
    auto it = d.descriptors.find(ud);
    return it == d.descriptors.end() ? nullptr : &it->second;
}

Descriptor &board_of(DriverState &d) { return d.descriptors.at(0); }

bool at_instrument(const DriverState &d, int pad, int sad) { return pad == d.scenario.address && sad < 0; }

int status_bits(const DriverState &d, const Descriptor &desc)
{
    int st = desc.async.busy && !desc.async.done ? 0 : CMPL;
    if (d.instrument.requesting && (desc.board || at_instrument(d, desc.now.pad, desc.now.sad)))
        st |= desc.board ? SRQI : RQS;
    return st;
}

bool valid_timeout(int code) { return code >= 0 && code <= 17; }

Time deadline(const DriverState &d, int tmo, Time now)
{
    if (tmo <= 0 || tmo > 17)
        return Time::max();
    return now + scaled(d, timeout_seconds[tmo]);
}

Descriptor *open_call(Call &c, int ud, Takes takes, int &status, const std::string *written, bool busy_ok)
{
    DriverState &d = c.driver();
    if (!d.ok) {
        status = c.finish(ERR, EDVR, 0);
        return nullptr;
    }
    if (const Fault *f = c.fault(written)) {
        status = c.faulted(*f);
        return nullptr;
    }
    Descriptor *desc = find(d, ud);
    if (!desc) {
        status = c.no_descriptor();
        return nullptr;
    }
    if ((takes == Takes::device && desc->board) || (takes == Takes::board && !desc->board)) {
        status = c.fail(*desc, EARG);
        return nullptr;
    }
    if (!busy_ok && desc->async.busy && !desc->async.done) {
        status = c.fail(*desc, EOIP);
        return nullptr;
    }
    return desc;
}

bool valid_buffer(const void *buf, long count) { return count >= 0 && (count == 0 || buf); }

Descriptor *open_transfer(Call &c, int ud, Takes takes, const void *buf, long count, int &status,
                          const std::string *written)
{
    Descriptor *desc = open_call(c, ud, takes, status, written);
    if (desc && !valid_buffer(buf, count)) {
        status = c.fail(*desc, EARG);
        return nullptr;
    }
    return desc;
}

Descriptor *open_answering(Call &c, int ud, Takes takes, const void *answer, int &status, bool busy_ok)
{
    Descriptor *desc = open_call(c, ud, takes, status, nullptr, busy_ok);
    if (desc && !answer) {
        status = c.fail(*desc, EARG);
        return nullptr;
    }
    return desc;
}

} // namespace sim
