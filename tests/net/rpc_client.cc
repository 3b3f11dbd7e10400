#include "rpc_client.h"

#include "wire/record.h"
#include "wire/rpc.h"

namespace nettest
{

bool connect(Client &c, std::uint16_t port)
{
    std::string why;
    return wire::connect_tcp(c.socket, "127.0.0.1", port, 5000, why) == wire::Io::ok;
}

Reply call(Client &c, std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
           const std::string &args, int timeout_ms)
{
    Reply r;
    wire::XdrOut out;
    const std::uint32_t xid = ++c.xid;
    wire::put_call(out, { xid, program, version, procedure });
    out.bytes += args;
    std::string why, record;
    if (wire::send_record(c.socket, out.bytes, timeout_ms, why) != wire::Io::ok)
        return r;
    switch (wire::read_record(c.socket, record, wire::DATA_MOST + 4096, timeout_ms, why)) {
    case wire::RecordRead::ok:
        break;
    case wire::RecordRead::closed:
        r.got = Got::closed;
        return r;
    case wire::RecordRead::timed_out:
        r.got = Got::timed_out;
        return r;
    default:
        return r;
    }
    wire::XdrIn in = wire::xdr_reader(record);
    const wire::ReplyStatus status = wire::get_reply(in, xid, r.detail);
    if (status == wire::ReplyStatus::success) {
        r.got = Got::results;
        r.results.assign(reinterpret_cast<const char *>(in.at), in.left);
    } else if (status == wire::ReplyStatus::not_accepted) {
        r.got = Got::not_accepted;
    }
    return r;
}

Reply core_call(Client &c, std::uint32_t procedure, const std::string &args, int timeout_ms)
{
    return call(c, wire::VXI11_CORE_PROGRAM, wire::VXI11_VERSION, procedure, args, timeout_ms);
}

wire::CreateLinkResp create_link(Client &c, const std::string &device, Got *got)
{
    wire::XdrOut args;
    wire::CreateLinkParms p;
    p.device = device;
    p.lock_timeout = 1000;
    wire::put(args, p);
    const Reply r = core_call(c, wire::CREATE_LINK, args.bytes);
    if (got)
        *got = r.got;
    wire::XdrIn in = wire::xdr_reader(r.results);
    wire::CreateLinkResp resp = wire::get_create_link_resp(in);
    if (r.got != Got::results || !in.ok)
        resp.error = -1;
    return resp;
}

wire::WriteResp device_write(Client &c, std::int32_t link, const std::string &data, std::uint32_t flags,
                             std::uint32_t io_timeout)
{
    wire::XdrOut args;
    wire::WriteParms p;
    p.link = link;
    p.io_timeout = io_timeout;
    p.flags = flags;
    p.data = data;
    wire::put(args, p);
    const Reply r = core_call(c, wire::DEVICE_WRITE, args.bytes);
    wire::XdrIn in = wire::xdr_reader(r.results);
    wire::WriteResp resp = wire::get_write_resp(in);
    if (r.got != Got::results || !in.ok)
        resp.error = -1;
    return resp;
}

wire::ReadResp device_read(Client &c, std::int32_t link, std::string &data, std::uint32_t request_size,
                           std::uint32_t io_timeout, int timeout_ms, Got *got)
{
    wire::XdrOut args;
    wire::ReadParms p;
    p.link = link;
    p.request_size = request_size;
    p.io_timeout = io_timeout;
    wire::put(args, p);
    const Reply r = core_call(c, wire::DEVICE_READ, args.bytes, timeout_ms);
    if (got)
        *got = r.got;
    wire::XdrIn in = wire::xdr_reader(r.results);
    wire::ReadResp resp = wire::get_read_resp(in);
    if (r.got != Got::results || !in.ok)
        resp.error = -1;
    data.assign(resp.data);
    resp.data = {};
    return resp;
}

wire::ReadStbResp device_readstb(Client &c, std::int32_t link)
{
    const Reply r = core_call(c, wire::DEVICE_READSTB, generic_args(link));
    wire::XdrIn in = wire::xdr_reader(r.results);
    wire::ReadStbResp resp = wire::get_read_stb_resp(in);
    if (r.got != Got::results || !in.ok)
        resp.error = -1;
    return resp;
}

std::int32_t error_call(Client &c, std::uint32_t procedure, const std::string &args, Got *got)
{
    const Reply r = core_call(c, procedure, args);
    if (got)
        *got = r.got;
    wire::XdrIn in = wire::xdr_reader(r.results);
    const std::int32_t error = wire::get_i32(in);
    return r.got == Got::results && in.ok ? error : -1;
}

std::string generic_args(std::int32_t link, std::uint32_t flags)
{
    wire::XdrOut args;
    wire::GenericParms p;
    p.link = link;
    p.flags = flags;
    p.io_timeout = 2000;
    p.lock_timeout = 0;
    wire::put(args, p);
    return args.bytes;
}

std::string link_arg(std::int32_t link)
{
    wire::XdrOut args;
    wire::put_i32(args, link);
    return args.bytes;
}

std::string query(Client &c, std::int32_t link, const std::string &message)
{
    if (device_write(c, link, message).error != 0)
        return "";
    std::string data;
    if (device_read(c, link, data).error != 0)
        return "";
    return data;
}

} // namespace nettest
