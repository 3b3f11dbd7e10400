// The VXI-11 core channel (program 0x0607AF version 1): each procedure over
// the call set of the virtual instrument, on the link's descriptor.
#include <algorithm>
#include <string>

#include "callset.h"
#include "server.h"
#include "wire/vxi11.h"

namespace sim::net
{

namespace
{

// A failed transfer's error: a time-out (the read waited it out, EABO) or
// anything else the bus refused (nobody listening, ENOL).
std::int32_t io_error(int status)
{
    if ((status & sim::TIMO) || sim::thread_status().iberr == sim::EABO)
        return wire::VXI11_IO_TIMEOUT;
    return wire::VXI11_IO_ERROR;
}

// The link a call names, once any lock another link holds is free: null,
// with the error to answer, when there is no such link or the lock stays.
DeviceLink *usable_link(Server &s, Connection &c, std::int32_t link, std::uint32_t flags,
                        std::uint32_t lock_ms, std::int32_t &error)
{
    DeviceLink *l = find_link(c, link);
    error = l ? await_lock(s, *l, flags, lock_ms) : wire::VXI11_INVALID_LINK;
    return error == wire::VXI11_NO_ERROR ? l : nullptr;
}

wire::WriteResp device_write(Server &s, Connection &c, const wire::WriteParms &p)
{
    wire::WriteResp r;
    DeviceLink *l = usable_link(s, c, p.link, p.flags, p.lock_timeout, r.error);
    if (!l)
        return r;
    set_timeout(*l, p.io_timeout);
    // Without END the bytes wait in the instrument for the rest of the
    // message, as on the bus without EOI: a message the client sends in
    // pieces reaches the instrument as one.
    set_eot(*l, (p.flags & wire::FLAG_END) != 0);
    const int status = sim::ibwrt(l->ud, p.data.data(), static_cast<long>(p.data.size()));
    r.size = static_cast<std::uint32_t>(std::max(0L, sim::thread_status().ibcntl));
    message_written(s, *l);
    if (status & sim::ERR)
        r.error = io_error(status);
    return r;
}

// The read's reply; its data is a view of buffer.
wire::ReadResp device_read(Server &s, Connection &c, const wire::ReadParms &p, std::string &buffer)
{
    wire::ReadResp r;
    DeviceLink *l = usable_link(s, c, p.link, p.flags, p.lock_timeout, r.error);
    if (!l)
        return r;
    set_timeout(*l, p.io_timeout);
    const bool term = (p.flags & wire::FLAG_TERMCHRSET) != 0;
    const int term_char = static_cast<int>(p.term_char & 0xff);
    set_eos(*l, term ? sim::REOS | sim::BIN | term_char : 0);
    const std::size_t most = std::min<std::size_t>(p.request_size, wire::DATA_MOST);
    // Only the bytes the read gives are sent: the rest needs no zeroing.
    if (buffer.size() < most)
        buffer.resize(most);
    const int status = sim::ibrd(l->ud, buffer.data(), static_cast<long>(most));
    const std::size_t got =
        static_cast<std::size_t>(std::clamp(sim::thread_status().ibcntl, 0L, static_cast<long>(most)));
    r.data = std::string_view(buffer.data(), got);
    if (status & sim::ERR) {
        r.error = io_error(status);
        return r;
    }
    if (term && got > 0 && static_cast<unsigned char>(buffer[got - 1]) == term_char)
        r.reason |= wire::REASON_CHR;
    else if (status & sim::END)
        r.reason |= wire::REASON_END;
    if (got == p.request_size)
        r.reason |= wire::REASON_REQCNT;
    return r;
}

wire::ReadStbResp device_readstb(Server &s, Connection &c, const wire::GenericParms &p)
{
    wire::ReadStbResp r;
    DeviceLink *l = usable_link(s, c, p.link, p.flags, p.lock_timeout, r.error);
    if (!l)
        return r;
    char byte = 0;
    const int status = sim::ibrsp(l->ud, &byte);
    if (status & sim::ERR) {
        r.error = io_error(status);
        return r;
    }
    r.stb = static_cast<std::uint8_t>(byte);
    status_byte_read(s, *l);
    return r;
}

// trigger, clear, remote and local: one call each, no result but the error.
std::int32_t device_generic(Server &s, Connection &c, std::uint32_t procedure, const wire::GenericParms &p)
{
    std::int32_t error = wire::VXI11_NO_ERROR;
    DeviceLink *l = usable_link(s, c, p.link, p.flags, p.lock_timeout, error);
    if (!l)
        return error;
    set_timeout(*l, p.io_timeout);
    int status = 0;
    switch (procedure) {
    case wire::DEVICE_TRIGGER:
        status = sim::ibtrg(l->ud);
        break;
    case wire::DEVICE_CLEAR:
        status = sim::ibclr(l->ud);
        break;
    case wire::DEVICE_REMOTE:
        // Remote enable is the board's line; the device goes remote when
        // next addressed.
        status = sim::ibsre(0, 1);
        break;
    default:
        status = sim::ibloc(l->ud);
        break;
    }
    return (status & sim::ERR) ? io_error(status) : wire::VXI11_NO_ERROR;
}

// Device_LockParms: link, flags, lock_timeout.
std::int32_t device_lock(Server &s, Connection &c, wire::XdrIn &in)
{
    const std::int32_t link = wire::get_i32(in);
    const std::uint32_t flags = wire::get_u32(in);
    const std::uint32_t lock_ms = wire::get_u32(in);
    DeviceLink *l = find_link(c, link);
    if (!in.ok || !l)
        return wire::VXI11_INVALID_LINK;
    return lock_device(s, *l, flags, lock_ms);
}

std::int32_t device_enable_srq(Server &s, Connection &c, const wire::EnableSrqParms &p)
{
    DeviceLink *l = find_link(c, p.link);
    if (!l)
        return wire::VXI11_INVALID_LINK;
    return enable_srq(s, c, *l, p.enable, p.handle);
}

// The procedures whose only result is a Device_Error; false for the others.
bool error_only(Server &s, Connection &c, const wire::CallHeader &call, wire::XdrIn &in, std::int32_t &error)
{
    switch (call.procedure) {
    case wire::DEVICE_TRIGGER:
    case wire::DEVICE_CLEAR:
    case wire::DEVICE_REMOTE:
    case wire::DEVICE_LOCAL: {
        const wire::GenericParms p = wire::get_generic_parms(in);
        error = in.ok ? device_generic(s, c, call.procedure, p) : 0;
        return true;
    }
    case wire::DEVICE_LOCK:
        error = device_lock(s, c, in);
        return true;
    case wire::DEVICE_UNLOCK: {
        DeviceLink *l = find_link(c, wire::get_i32(in));
        error = !l ? wire::VXI11_INVALID_LINK : unlock_device(s, *l);
        return true;
    }
    case wire::DEVICE_ENABLE_SRQ: {
        const wire::EnableSrqParms p = wire::get_enable_srq_parms(in);
        error = in.ok ? device_enable_srq(s, c, p) : 0;
        return true;
    }
    case wire::DESTROY_LINK: {
        const std::int32_t link = wire::get_i32(in);
        error = in.ok ? destroy_link(s, c, link) : 0;
        return true;
    }
    case wire::CREATE_INTR_CHAN: {
        const wire::RemoteFunc where = wire::get_remote_func(in);
        error = in.ok ? create_intr_chan(c, where) : 0;
        return true;
    }
    case wire::DESTROY_INTR_CHAN:
        error = destroy_intr_chan(c);
        return true;
    default:
        return false;
    }
}

} // namespace

Answer core_call(Server &s, Connection &c, const wire::CallHeader &call, wire::XdrIn &in, wire::XdrOut &out)
{
    if (other_program(out, call, wire::VXI11_CORE_PROGRAM, wire::VXI11_VERSION))
        return Answer::reply;
    if (call.procedure == 0) {
        put_success(out, call); // NULL: the channel is alive
        return Answer::reply;
    }
    if (!is_core_procedure(call.procedure)) {
        wire::put_accepted_reply(out, call.xid, wire::PROC_UNAVAIL);
        return Answer::reply;
    }
    if (const NetFault *f = net_fault(s, call.procedure)) {
        if (f->kind == NetFault::Kind::drop)
            return Answer::drop;
        if (f->kind == NetFault::Kind::stall)
            return Answer::stall;
        put_success(out, call);
        put_error_result(out, call.procedure, f->error);
        return Answer::reply;
    }

    switch (call.procedure) {
    case wire::CREATE_LINK: {
        const wire::CreateLinkParms p = wire::get_create_link_parms(in);
        if (!in.ok)
            return garbage_args(out, call);
        wire::CreateLinkResp r;
        r.error = create_link(s, c, p.device, p.lock_device, p.lock_timeout, r.link);
        if (r.error == wire::VXI11_NO_ERROR)
            r.max_recv_size = static_cast<std::uint32_t>(s.scenario.net_max_recv);
        put_success(out, call);
        wire::put(out, r);
        return Answer::reply;
    }
    case wire::DEVICE_WRITE: {
        const wire::WriteParms p = wire::get_write_parms(in);
        if (!in.ok)
            return garbage_args(out, call);
        const wire::WriteResp r = device_write(s, c, p);
        put_success(out, call);
        wire::put(out, r);
        return Answer::reply;
    }
    case wire::DEVICE_READ: {
        const wire::ReadParms p = wire::get_read_parms(in);
        if (!in.ok)
            return garbage_args(out, call);
        const wire::ReadResp r = device_read(s, c, p, c.read_buffer);
        put_success(out, call);
        wire::put(out, r);
        trim_kept(c.read_buffer);
        return Answer::reply;
    }
    case wire::DEVICE_READSTB: {
        const wire::GenericParms p = wire::get_generic_parms(in);
        if (!in.ok)
            return garbage_args(out, call);
        const wire::ReadStbResp r = device_readstb(s, c, p);
        put_success(out, call);
        wire::put(out, r);
        return Answer::reply;
    }
    case wire::DEVICE_DOCMD:
        // No commands are carried out; the arguments need no reading.
        put_success(out, call);
        put_error_result(out, call.procedure, wire::VXI11_NOT_SUPPORTED);
        return Answer::reply;
    default: {
        std::int32_t error = 0;
        error_only(s, c, call, in, error);
        if (!in.ok)
            return garbage_args(out, call);
        put_success(out, call);
        wire::put_i32(out, error);
        return Answer::reply;
    }
    }
}

} // namespace sim::net
