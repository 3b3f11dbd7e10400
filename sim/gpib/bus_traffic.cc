// The bus: command bytes, addressing, data both ways under the
// end-of-string settings and the bus time, delivery of whole messages to the
// instrument, and the serial poll.
#include "callset.h"

#include <algorithm>
#include <cstring>

#include "driver.h"

namespace sim
{

namespace
{

// The bus moves bytes at the scenario's rate (bus_time.h), from the moment
// they began to move (the driver's copying is part of the transfer).
void bus_transfer(DriverState &d, long bytes, Time began)
{
    if (d.scenario.bus_rate <= 0 || bytes <= 0)
        return;
    move_bytes(d.bus_time, scaled(d, static_cast<double>(bytes) / d.scenario.bus_rate), began);
}

// Whether the byte ends a read or a message under the end-of-string settings.
bool is_eos(const Settings &s, char byte)
{
    const int mask = (s.eos_flags & BIN) ? 0xff : 0x7f;
    return (static_cast<unsigned char>(byte) & mask) == (s.eos & mask);
}

// A whole program message reached the instrument: it runs, and the
// scenario's reply overrides apply. The time the instrument takes is set
// against the bus time of the bytes that follow (bus_time.h).
void deliver(DriverState &d, const std::string &message, Time now)
{
    const Time began = Clock::now();
    write_message(d.instrument, message, now);
    for (const ReplyOverride &r : d.scenario.replies) {
        if (message.size() < r.match.size() ||
            message.compare(message.size() - r.match.size(), r.match.size(), r.match) != 0)
            continue;
        const long n = ++d.replies[&r];
        if (r.nth == 0 || r.nth == n)
            set_output(d.instrument, r.text, now);
    }
    instrument_worked(d.bus_time, Clock::now() - began);
}

} // namespace

// The bus.

Transfer send_commands(DriverState &d, const std::uint8_t *bytes, long count)
{
    BusState &b = d.bus;
    const int board_pad = board_of(d).now.pad;
    Instrument &in = d.instrument;
    b.atn = true;
    advance(in, Clock::now());
    for (long i = 0; i < count; ++i) {
        const int cmd = bytes[i] & 0x7f;
        if (cmd == 0x3f) { // unlisten
            b.listening = false;
            b.board_listens = false;
        } else if (cmd == 0x5f) { // untalk
            b.talking = false;
        } else if ((cmd & 0x60) == 0x20) { // listen address
            if ((cmd & 0x1f) == d.scenario.address)
                b.listening = true;
            if ((cmd & 0x1f) == board_pad)
                b.board_listens = true;
        } else if ((cmd & 0x60) == 0x40) { // talk address: one talker at a time
            b.talking = (cmd & 0x1f) == d.scenario.address;
        } else if (cmd == 0x04 && b.listening) { // selected device clear
            device_clear(in);
            d.input.clear();
        } else if (cmd == 0x14) { // device clear, for everyone
            device_clear(in);
            d.input.clear();
        } else if (cmd == 0x11) { // local lockout
            b.lockout = true;
        } else if (cmd == 0x18) { // serial poll enable
            b.spoll = true;
        } else if (cmd == 0x19) { // serial poll disable
            b.spoll = false;
        }
        // Go to local, trigger, parallel poll and secondary addresses change
        // nothing the instrument shows.
    }
    bus_transfer(d, count, Clock::now());
    Transfer t;
    t.count = count;
    return t;
}

void address_device(DriverState &d, const Descriptor &desc, bool talk)
{
    const int board_pad = board_of(d).now.pad;
    std::uint8_t cmd[5];
    long n = 0;
    cmd[n++] = 0x3f;
    const int dev = (desc.now.pad & 0x1f) | (talk ? 0x40 : 0x20);
    const int own = (board_pad & 0x1f) | (talk ? 0x20 : 0x40);
    cmd[n++] = static_cast<std::uint8_t>(own);
    cmd[n++] = static_cast<std::uint8_t>(dev);
    if (desc.now.sad >= 0)
        cmd[n++] = static_cast<std::uint8_t>(0x60 | desc.now.sad);
    send_commands(d, cmd, n);
    // A secondary address the instrument does not have unaddresses it.
    if (desc.now.sad >= 0) {
        if (talk)
            d.bus.talking = false;
        else
            d.bus.listening = false;
    }
}

void unaddress(DriverState &d, const Descriptor &desc)
{
    if (!desc.now.unaddr)
        return;
    const std::uint8_t cmd[] = { 0x3f, 0x5f };
    send_commands(d, cmd, 2);
}

Transfer write_data(Call &c, const Settings &s, const char *data, long count, bool eoi)
{
    DriverState &d = c.driver();
    Transfer t;
    d.bus.atn = false;
    if (!d.bus.listening) {
        t.iberr = ENOL;
        return t;
    }
    bus_transfer(d, count, Clock::now());
    const Time now = Clock::now();
    const bool eoi_at_eos = (s.eos_flags & XEOS) != 0;
    // A program message ends with EOI (or, as IEEE 488.2 allows, with a
    // line feed at the end of the write).
    for (long i = 0; i < count; ++i) {
        d.input += data[i];
        const bool last = i + 1 == count;
        if ((eoi_at_eos && is_eos(s, data[i])) || (last && (eoi || data[i] == '\n'))) {
            std::string message;
            message.swap(d.input);
            deliver(d, message, now);
        }
    }
    t.count = count;
    return t;
}

Transfer read_data(Call &c, int ud, char *buf, long count)
{
    DriverState &d = c.driver();
    Instrument &in = d.instrument;
    Transfer t;
    d.bus.atn = false;
    Descriptor *desc = find(d, ud);
    const Time limit = deadline(d, desc->now.tmo, Clock::now());
    for (;;) {
        const Time now = Clock::now();
        desc = find(d, ud);
        if (!desc || desc->async.stop) {
            t.iberr = EABO;
            return t;
        }
        advance(in, now);
        if (d.bus.talking && d.bus.spoll) {
            // A poll by hand (SPE sent, the instrument addressed to talk): its status byte.
            if (count > 0) {
                buf[0] = static_cast<char>(serial_poll(in));
                t.count = 1;
            }
            return t;
        }
        if (d.bus.talking && output_pending(in) && now >= in.output_ready)
            break;
        if (now >= limit) {
            // Nothing to send: the instrument notes the query error, the read times out.
            if (d.bus.talking)
                empty_read(in);
            t.iberr = EABO;
            t.timed_out = true;
            return t;
        }
        c.wait_until(d.bus.talking && output_pending(in) ? std::min(in.output_ready, limit) : limit);
    }
    const Time began = Clock::now();

    const Settings &s = desc->now;
    const long remaining = static_cast<long>(in.output.size() - in.output_pos);
    long n = std::min(count, remaining);
    bool eos_end = false;
    if (s.eos_flags & REOS) {
        for (long i = 0; i < n; ++i)
            if (is_eos(s, in.output[in.output_pos + static_cast<std::size_t>(i)])) {
                n = i + 1;
                eos_end = true;
                break;
            }
    }
    if (n > 0)
        std::memcpy(buf, in.output.data() + in.output_pos, static_cast<std::size_t>(n));
    if (c.tracing()) {
        // A long reply shows its first 160 bytes and how many more it moved,
        // unless the scenario asks for every byte.
        const long shown_bytes = d.scenario.trace_all_data ? n : std::min(n, 160L);
        std::string shown = "data=";
        shown += quote(escape(in.output.data() + in.output_pos, shown_bytes));
        if (n > shown_bytes)
            shown += " omitted=" + std::to_string(n - shown_bytes);
        c.result(shown);
    }
    in.output_pos += static_cast<std::size_t>(n);
    t.end = !output_pending(in) || eos_end;
    if (!output_pending(in)) {
        in.output.clear();
        in.output_pos = 0;
    }
    bus_transfer(d, n, began);
    advance(in, Clock::now());
    t.count = n;
    return t;
}

Transfer write_to(Call &c, const Descriptor &desc, const char *data, long count)
{
    DriverState &d = c.driver();
    if (!desc.board)
        address_device(d, desc, false);
    const Transfer t = write_data(c, desc.now, data, count, desc.now.eot);
    unaddress(d, desc);
    return t;
}

Transfer read_from(Call &c, int ud, char *buf, long count)
{
    DriverState &d = c.driver();
    const Descriptor &desc = *find(d, ud);
    if (!desc.board)
        address_device(d, desc, true);
    const Transfer t = read_data(c, ud, buf, count);
    read_ended(d, ud, t);
    return t;
}

Descriptor *read_ended(DriverState &d, int ud, const Transfer &t)
{
    Descriptor *desc = find(d, ud);
    if (desc) {
        desc->end = t.end;
        unaddress(d, *desc);
    }
    return desc;
}

bool poll_address(Call &c, int ud, int pad, int sad, int &byte, Transfer &t)
{
    DriverState &d = c.driver();
    Descriptor *desc = find(d, ud);
    const Time limit = deadline(d, desc->now.spoll_tmo, Clock::now());
    if (!at_instrument(d, pad, sad)) {
        // Nobody talks at the address: the poll waits out its time-out.
        while (Clock::now() < limit)
            c.wait_until(limit);
        d.bus.atn = true;
        t.iberr = EABO;
        t.timed_out = true;
        return false;
    }
    advance(d.instrument, Clock::now());
    byte = serial_poll(d.instrument);
    ++d.polls;
    if (d.scenario.poll_byte >= 0 && (d.scenario.poll_nth == 0 || d.scenario.poll_nth == d.polls))
        byte = d.scenario.poll_byte;
    d.bus.atn = true;
    d.bus.talking = false;
    return true;
}

} // namespace sim
