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

// One call to the portmapper at 127.0.0.1; false when it cannot be had.
// result is the reply's one value (a port, or a boolean as 0 or 1).
bool exchange(Server &s, std::uint32_t procedure, const wire::Mapping &m, std::uint32_t &result,
              std::string &why)
{
    wire::Socket socket;
    if (wire::connect_tcp(socket, "127.0.0.1", s.portmap_port, EXCHANGE_MS, why) != wire::Io::ok)
        return false;
    wire::XdrOut out;
    const wire::CallHeader call { procedure, wire::PMAP_PROGRAM, wire::PMAP_VERSION, procedure };
    wire::put_call(out, call);
    wire::put_mapping(out, m);
    std::string reply;
    bool answered = false;
    if (wire::send_record(socket, out.bytes, EXCHANGE_MS, why) == wire::Io::ok &&
        wire::read_record(socket, reply, 4096, EXCHANGE_MS, why) == wire::RecordRead::ok) {
        wire::XdrIn in = wire::xdr_reader(reply);
        std::uint32_t detail = 0;
        const wire::ReplyStatus status = wire::get_reply(in, call.xid, detail);
        result = wire::get_u32(in);
        answered = status == wire::ReplyStatus::success && in.ok;
        if (status != wire::ReplyStatus::success)
            why = wire::reply_status_text(status, detail);
        else if (!in.ok)
            why = "a reply that does not parse";
    }
    wire::close_socket(socket);
    return answered;
}

// Whether a server answers on the port: a mapping to a port nobody serves
// is what a server that ended without its UNSET left.
bool answers(std::uint32_t port)
{
    wire::Socket socket;
    std::string why;
    const bool connected =
        wire::connect_tcp(socket, "127.0.0.1", static_cast<std::uint16_t>(port), 1000, why) == wire::Io::ok;
    // A connection to an unserved port of the ephemeral range may be given
    // that very port as its own and meet itself: nobody answers there.
    const bool itself = connected && wire::local_port(socket) == port;
    wire::close_socket(socket);
    return connected && !itself;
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
    std::uint32_t port = 0, done = 0;
    if (!exchange(s, wire::PMAPPROC_GETPORT, core_mapping(s), port, why))
        return false;
    // Another device server that answers keeps its program; one that left
    // a stale mapping behind (perhaps to the port this one has now) loses it.
    if (port != 0 && port != s.core_port && answers(port)) {
        why = "program " + std::to_string(wire::VXI11_CORE_PROGRAM) + " is registered already, at port " +
              std::to_string(port) + ", by a server that answers";
        return false;
    }
    if (port != 0 && !exchange(s, wire::PMAPPROC_UNSET, core_mapping(s), done, why))
        return false;
    if (!exchange(s, wire::PMAPPROC_SET, core_mapping(s), done, why))
        return false;
    if (!done)
        why = "the portmapper refused the mapping";
    s.registered = done != 0;
    return s.registered;
}

void unregister_core(Server &s)
{
    std::string why;
    std::uint32_t done = 0;
    if (s.registered)
        exchange(s, wire::PMAPPROC_UNSET, core_mapping(s), done, why);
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
