#include "wire/vxi11.h"

namespace wire
{

const char *vxi11_error_text(std::int32_t error)
{
    switch (error) {
    case VXI11_NO_ERROR:
        return "no error";
    case VXI11_SYNTAX_ERROR:
        return "syntax error";
    case VXI11_NOT_ACCESSIBLE:
        return "device not accessible";
    case VXI11_INVALID_LINK:
        return "invalid link identifier";
    case VXI11_PARAMETER_ERROR:
        return "parameter error";
    case VXI11_NO_CHANNEL:
        return "channel not established";
    case VXI11_NOT_SUPPORTED:
        return "operation not supported";
    case VXI11_OUT_OF_RESOURCES:
        return "out of resources";
    case VXI11_LOCKED:
        return "device locked by another link";
    case VXI11_NO_LOCK:
        return "no lock held by this link";
    case VXI11_IO_TIMEOUT:
        return "I/O timeout";
    case VXI11_IO_ERROR:
        return "I/O error";
    case VXI11_INVALID_ADDRESS:
        return "invalid address";
    case VXI11_ABORT:
        return "abort";
    case VXI11_CHANNEL_EXISTS:
        return "channel already established";
    }
    return "unknown error";
}

namespace
{

// A value declared narrower than the 32 bits it travels in (a u_short port,
// a u_char status byte, a two-member enum): a wider one fails the reader,
// rather than being cut down to something the peer never meant.
std::uint32_t get_at_most(XdrIn &in, std::uint32_t most)
{
    std::uint32_t v = get_u32(in);
    if (v > most) {
        in.ok = false;
        in.left = 0;
        return 0;
    }
    return v;
}

// Whatever was decoded before a fault is dropped, so a failed reader always
// gives a value's defaults.
template <typename T> T kept(const XdrIn &in, const T &v) { return in.ok ? v : T {}; }

} // namespace

void put(XdrOut &out, const CreateLinkParms &v)
{
    put_i32(out, v.client_id);
    put_bool(out, v.lock_device);
    put_u32(out, v.lock_timeout);
    put_opaque(out, v.device);
}

void put(XdrOut &out, const CreateLinkResp &v)
{
    put_i32(out, v.error);
    put_i32(out, v.link);
    put_u32(out, v.abort_port);
    put_u32(out, v.max_recv_size);
}

void put(XdrOut &out, const WriteParms &v)
{
    put_i32(out, v.link);
    put_u32(out, v.io_timeout);
    put_u32(out, v.lock_timeout);
    put_u32(out, v.flags);
    put_opaque(out, v.data);
}

void put(XdrOut &out, const WriteResp &v)
{
    put_i32(out, v.error);
    put_u32(out, v.size);
}

void put(XdrOut &out, const ReadParms &v)
{
    put_i32(out, v.link);
    put_u32(out, v.request_size);
    put_u32(out, v.io_timeout);
    put_u32(out, v.lock_timeout);
    put_u32(out, v.flags);
    put_u32(out, v.term_char);
}

void put(XdrOut &out, const ReadResp &v)
{
    put_i32(out, v.error);
    put_i32(out, v.reason);
    put_opaque(out, v.data);
}

void put(XdrOut &out, const GenericParms &v)
{
    put_i32(out, v.link);
    put_u32(out, v.flags);
    put_u32(out, v.lock_timeout);
    put_u32(out, v.io_timeout);
}

void put(XdrOut &out, const ReadStbResp &v)
{
    put_i32(out, v.error);
    put_u32(out, v.stb);
}

void put(XdrOut &out, const EnableSrqParms &v)
{
    put_i32(out, v.link);
    put_bool(out, v.enable);
    put_opaque(out, v.handle);
}

void put(XdrOut &out, const RemoteFunc &v)
{
    put_u32(out, v.host_address);
    put_u32(out, v.host_port);
    put_u32(out, v.program);
    put_u32(out, v.version);
    put_u32(out, v.family);
}

CreateLinkParms get_create_link_parms(XdrIn &in)
{
    CreateLinkParms v;
    v.client_id = get_i32(in);
    v.lock_device = get_bool(in);
    v.lock_timeout = get_u32(in);
    v.device = std::string(get_opaque(in, DEVICE_NAME_MOST));
    return kept(in, v);
}

CreateLinkResp get_create_link_resp(XdrIn &in)
{
    CreateLinkResp v;
    v.error = get_i32(in);
    v.link = get_i32(in);
    v.abort_port = get_at_most(in, 0xffff);
    v.max_recv_size = get_u32(in);
    return kept(in, v);
}

WriteParms get_write_parms(XdrIn &in)
{
    WriteParms v;
    v.link = get_i32(in);
    v.io_timeout = get_u32(in);
    v.lock_timeout = get_u32(in);
    v.flags = get_u32(in);
    v.data = std::string(get_opaque(in, DATA_MOST));
    return kept(in, v);
}

WriteResp get_write_resp(XdrIn &in)
{
    WriteResp v;
    v.error = get_i32(in);
    v.size = get_u32(in);
    return kept(in, v);
}

ReadParms get_read_parms(XdrIn &in)
{
    ReadParms v;
    v.link = get_i32(in);
    v.request_size = get_u32(in);
    v.io_timeout = get_u32(in);
    v.lock_timeout = get_u32(in);
    v.flags = get_u32(in);
    // A char that some senders widen with its sign: kept as it came.
    v.term_char = get_u32(in);
    return kept(in, v);
}

ReadResp get_read_resp(XdrIn &in)
{
    ReadResp v;
    v.error = get_i32(in);
    v.reason = get_i32(in);
    v.data = get_opaque(in, DATA_MOST);
    return kept(in, v);
}

GenericParms get_generic_parms(XdrIn &in)
{
    GenericParms v;
    v.link = get_i32(in);
    v.flags = get_u32(in);
    v.lock_timeout = get_u32(in);
    v.io_timeout = get_u32(in);
    return kept(in, v);
}

ReadStbResp get_read_stb_resp(XdrIn &in)
{
    ReadStbResp v;
    v.error = get_i32(in);
    v.stb = static_cast<std::uint8_t>(get_at_most(in, 0xff));
    return kept(in, v);
}

EnableSrqParms get_enable_srq_parms(XdrIn &in)
{
    EnableSrqParms v;
    v.link = get_i32(in);
    v.enable = get_bool(in);
    v.handle = std::string(get_opaque(in, SRQ_HANDLE_MOST));
    return kept(in, v);
}

RemoteFunc get_remote_func(XdrIn &in)
{
    RemoteFunc v;
    v.host_address = get_u32(in);
    v.host_port = get_at_most(in, 0xffff);
    v.program = get_u32(in);
    v.version = get_u32(in);
    v.family = get_at_most(in, 1);
    return kept(in, v);
}

std::string_view get_srq_handle(XdrIn &in)
{
    std::string_view handle = get_opaque(in, SRQ_HANDLE_MOST);
    return in.ok ? handle : std::string_view {};
}

} // namespace wire
