// The portmapper (program 100000 version 2): served here when its port can
// be had, with the core channel and the portmapper itself in its table;
// otherwise the core channel is registered with the portmapper already
// there, and unregistered at the end.
#include <algorithm>

#include "server.h"
#include "wire/record.h"
#include "wire/vxi11.h"

namespace sim::net
{

namespace
{

constexpr int EXCHANGE_MS = 2000;

// Only a program on this machine may change the table, as on any portmapper.
bool is_loopback(std::uint32_t peer) { return (peer >> 24) == 127; }

bool same_program(const wire::Mapping &a, const wire::Mapping &b)
{
    return a.program == b.program && a.version == b.version;
}

bool change_table(Server &s, std::uint32_t procedure, const wire::Mapping &m)
{
    std::lock_guard lock(s.mutex);
    auto &table = s.mappings;
    if (procedure == wire::PMAPPROC_SET) {
        const bool taken = std::any_of(table.begin(), table.end(), [&](const wire::Mapping &have) {
            return same_program(have, m) && have.protocol == m.protocol;
        });
        if (taken || m.port == 0 || m.port > 0xffff)
            return false;
        table.push_back(m);
        return true;
    }
    if (m.program == wire::PMAP_PROGRAM)
        return false; // the portmapper stays in its own table
    const auto end = std::remove_if(table.begin(), table.end(),
                                    [&](const wire::Mapping &have) { return same_program(have, m); });
    const bool removed = end != table.end();
    table.erase(end, table.end());
    return removed;
}

std::uint32_t port_of(Server &s, const wire::Mapping &m)
{
    std::lock_guard lock(s.mutex);
    for (const wire::Mapping &have : s.mappings)
        if (same_program(have, m) && have.protocol == m.protocol)
            return have.port;
    return 0;
}

// One call to the portmapper at 127.0.0.1 and its boolean result.
bool exchange(Server &s, std::uint32_t procedure, const wire::Mapping &m, std::string &why)
{
    wire::Socket socket;
    if (wire::connect_tcp(socket, "127.0.0.1", s.portmap_port, EXCHANGE_MS, why) != wire::Io::ok)
        return false;
    wire::XdrOut out;
    const wire::CallHeader call { procedure, wire::PMAP_PROGRAM, wire::PMAP_VERSION, procedure };
    wire::put_call(out, call);
    wire::put_mapping(out, m);
    std::string reply;
    bool result = false;
    if (wire::send_record(socket, out.bytes, EXCHANGE_MS, why) == wire::Io::ok &&
        wire::read_record(socket, reply, 4096, EXCHANGE_MS, why) == wire::RecordRead::ok) {
        wire::XdrIn in = wire::xdr_reader(reply);
        std::uint32_t detail = 0;
        const wire::ReplyStatus status = wire::get_reply(in, call.xid, detail);
        if (status == wire::ReplyStatus::success) {
            result = wire::get_bool(in);
            if (!in.ok)
                why = "a reply that does not parse";
            else if (!result)
                why = "the portmapper refused";
        } else {
            why = wire::reply_status_text(status, detail);
        }
    }
    wire::close_socket(socket);
    return result;
}

wire::Mapping core_mapping(const Server &s)
{
    return { wire::VXI11_CORE_PROGRAM, wire::VXI11_VERSION, wire::IPPROTO_TCP_NUMBER, s.core_port };
}

} // namespace

bool serve_portmapper(Server &s, std::string &why)
{
    if (wire::listen_tcp(s.portmap_listener, s.bind_address, s.portmap_port, why) != wire::Io::ok)
        return false;
    s.portmap_port = wire::local_port(s.portmap_listener);
    s.mappings.push_back(
        { wire::PMAP_PROGRAM, wire::PMAP_VERSION, wire::IPPROTO_TCP_NUMBER, s.portmap_port });
    if (open_udp(s))
        s.mappings.push_back(
            { wire::PMAP_PROGRAM, wire::PMAP_VERSION, wire::IPPROTO_UDP_NUMBER, s.portmap_port });
    s.mappings.push_back(core_mapping(s));
    return true;
}

bool register_core(Server &s, std::string &why)
{
    // A mapping left by an earlier run that ended without its UNSET would
    // make the SET fail: a server takes its program over, as servers do.
    std::string ignored;
    exchange(s, wire::PMAPPROC_UNSET, core_mapping(s), ignored);
    s.registered = exchange(s, wire::PMAPPROC_SET, core_mapping(s), why);
    return s.registered;
}

void unregister_core(Server &s)
{
    std::string why;
    if (s.registered)
        exchange(s, wire::PMAPPROC_UNSET, core_mapping(s), why);
    s.registered = false;
}

Answer portmap_call(Server &s, std::uint32_t peer, const wire::CallHeader &call, wire::XdrIn &in,
                    wire::XdrOut &out)
{
    if (other_program(out, call, wire::PMAP_PROGRAM, wire::PMAP_VERSION))
        return Answer::reply;
    switch (call.procedure) {
    case wire::PMAPPROC_NULL:
        put_success(out, call);
        return Answer::reply;
    case wire::PMAPPROC_SET:
    case wire::PMAPPROC_UNSET: {
        const wire::Mapping m = wire::get_mapping(in);
        if (!in.ok)
            return garbage_args(out, call);
        const bool done = is_loopback(peer) && change_table(s, call.procedure, m);
        put_success(out, call);
        wire::put_bool(out, done);
        return Answer::reply;
    }
    case wire::PMAPPROC_GETPORT: {
        const wire::Mapping m = wire::get_mapping(in);
        if (!in.ok)
            return garbage_args(out, call);
        put_success(out, call);
        wire::put_u32(out, port_of(s, m));
        return Answer::reply;
    }
    case wire::PMAPPROC_DUMP: {
        std::vector<wire::Mapping> table;
        {
            std::lock_guard lock(s.mutex);
            table = s.mappings;
        }
        put_success(out, call);
        wire::put_mapping_list(out, table);
        return Answer::reply;
    }
    default:
        wire::put_accepted_reply(out, call.xid, wire::PROC_UNAVAIL);
        return Answer::reply;
    }
}

} // namespace sim::net
