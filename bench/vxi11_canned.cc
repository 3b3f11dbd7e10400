// An instrument that answers from memory over VXI-11, for the benchmark
// that sets zrvlog's VXI-11 link against plain TCP making the same
// exchanges with a server that answers from memory: with the virtual
// instrument's own work out of the way on both sides, what is left between
// the two is the link's (RPC, XDR, the record marks, the interrupt channel).
// It knows just what zrvlog's loop asks: ID?, the record length, CURVE?
// (one kept block of two-byte points), *OPC (a service request at once on
// the interrupt channel) and the status byte. One client at a time.
//   vxi11_canned POINTS     prints "portmapper tcp PORT" and "vxi11 tcp PORT"
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "wire/portmap.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "wire/socket.h"
#include "wire/vxi11.h"

namespace
{

constexpr int WAIT_MS = 30000;

struct Canned {
    std::string curve;         // "#6100000...", and the line feed after it
    std::string record_length; // "50000\n"
    std::string id;
    std::string_view reply; // what a read gives now: a view of one of these
    bool reply_is_curve = false;
    std::size_t read_at = 0;
    wire::Socket interrupt;
    std::string handle;
    std::uint32_t interrupt_xid = 0;
    // Read results kept by (offset, count): the same each curve but for the
    // xid, as a server answering from memory would have them.
    std::map<std::pair<std::size_t, std::size_t>, std::string> kept;
};

void reply_header(wire::XdrOut &out, std::uint32_t xid) { wire::put_accepted_reply(out, xid, wire::SUCCESS); }

void set_xid(std::string &record, std::uint32_t xid)
{
    // The first four bytes after the record mark.
    for (int i = 0; i < 4; ++i)
        record[4 + static_cast<std::size_t>(i)] = static_cast<char>(xid >> (24 - 8 * i));
}

void send_service_request(Canned &c)
{
    if (!wire::is_open(c.interrupt))
        return;
    // The client's answers to the requests are left unread: a run's hundred
    // fit in the socket's buffer many times over, and the channel is made
    // afresh for each run.
    std::string why;
    wire::XdrOut call;
    wire::put_call(
        call, { ++c.interrupt_xid, wire::VXI11_INTR_PROGRAM, wire::VXI11_VERSION, wire::DEVICE_INTR_SRQ });
    wire::put_opaque(call, c.handle);
    wire::send_record(c.interrupt, call.bytes, WAIT_MS, why);
}

// One call on the core channel: its reply record, marked, in out.
// The reply record to send is out, or for a curve's read one kept (its xid
// set): send says which, so a kept reply is sent without a copy.
bool answer(Canned &c, const wire::CallHeader &call, wire::XdrIn &in, std::string &out,
            const std::string *&send, bool &then_request)
{
    send = &out;
    wire::XdrOut r;
    reply_header(r, call.xid);
    switch (call.procedure) {
    case wire::CREATE_LINK:
        wire::get_create_link_parms(in);
        wire::put(r, wire::CreateLinkResp { 0, 1, 0, 1 << 20 });
        break;
    case wire::DEVICE_WRITE: {
        const wire::WriteParms p = wire::get_write_parms(in);
        const std::string &m = p.data;
        c.read_at = 0;
        c.reply = {};
        if (m == "ID?")
            c.reply = c.id;
        else if (m.find("HOR:RECO?") != std::string::npos)
            c.reply = c.record_length;
        else if (m == "CURVE?")
            c.reply = c.curve;
        c.reply_is_curve = m == "CURVE?";
        then_request = m == "*OPC";
        wire::put(r, wire::WriteResp { 0, static_cast<std::uint32_t>(m.size()) });
        break;
    }
    case wire::DEVICE_READ: {
        const wire::ReadParms p = wire::get_read_parms(in);
        const std::size_t at = c.read_at;
        const std::size_t n = std::min<std::size_t>(p.request_size, c.reply.size() - at);
        c.read_at += n;
        const bool end = c.read_at == c.reply.size();
        const auto key = std::make_pair(at, n);
        if (c.reply_is_curve) {
            auto found = c.kept.find(key);
            if (found == c.kept.end()) {
                wire::put(r, wire::ReadResp { 0, end ? wire::REASON_END : wire::REASON_REQCNT,
                                              c.reply.substr(at, n) });
                found = c.kept.emplace(key, wire::mark_record(r.bytes)).first;
            }
            set_xid(found->second, call.xid);
            send = &found->second;
            return in.ok;
        }
        wire::put(r,
                  wire::ReadResp { 0, end ? wire::REASON_END : wire::REASON_REQCNT, c.reply.substr(at, n) });
        break;
    }
    case wire::DEVICE_READSTB:
        wire::get_generic_parms(in);
        wire::put(r, wire::ReadStbResp { 0, 0x60 });
        break;
    case wire::CREATE_INTR_CHAN: {
        const wire::RemoteFunc f = wire::get_remote_func(in);
        std::string why;
        wire::close_socket(c.interrupt);
        const bool ok =
            wire::connect_tcp(c.interrupt, wire::ipv4_text(f.host_address),
                              static_cast<std::uint16_t>(f.host_port), WAIT_MS, why) == wire::Io::ok;
        wire::put_i32(r, ok ? 0 : wire::VXI11_NO_CHANNEL);
        break;
    }
    case wire::DEVICE_ENABLE_SRQ:
        c.handle = std::string(wire::get_enable_srq_parms(in).handle);
        wire::put_i32(r, 0);
        break;
    case wire::DESTROY_INTR_CHAN:
        wire::close_socket(c.interrupt);
        wire::put_i32(r, 0);
        break;
    default: // clear, local, remote, destroy_link: done
        wire::put_i32(r, 0);
    }
    out = wire::mark_record(r.bytes);
    return in.ok;
}

void serve_core(Canned &c, wire::Socket &s)
{
    std::string record, out, why;
    wire::ReadAhead ahead;
    for (;;) {
        if (wire::read_record(s, ahead, record, 1 << 20, -1, why) != wire::RecordRead::ok)
            return;
        wire::XdrIn in = wire::xdr_reader(record);
        wire::CallHeader call;
        bool then_request = false;
        const std::string *send = nullptr;
        if (!wire::get_call(in, call) || !answer(c, call, in, out, send, then_request))
            return;
        if (wire::send_all(s, send->data(), send->size(), WAIT_MS, why) != wire::Io::ok)
            return;
        if (then_request)
            send_service_request(c);
    }
}

// The portmapper's one answer: the core channel's port, whatever is asked.
void serve_mapper(wire::Socket &s, std::uint16_t core_port)
{
    std::string record, why;
    while (wire::read_record(s, record, 4096, WAIT_MS, why) == wire::RecordRead::ok) {
        wire::XdrIn in = wire::xdr_reader(record);
        wire::CallHeader call;
        if (!wire::get_call(in, call))
            return;
        wire::XdrOut r;
        reply_header(r, call.xid);
        wire::put_u32(r, core_port);
        if (wire::send_record(s, r.bytes, WAIT_MS, why) != wire::Io::ok)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    const long points = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (points < 1 || points > 100000) {
        std::fputs("usage: vxi11_canned POINTS (1 to 100000)\n", stderr);
        return 2;
    }
    Canned c;
    std::string data(static_cast<std::size_t>(points) * 2, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    const std::string length = std::to_string(data.size());
    c.curve = "#" + std::to_string(length.size()) + length + data + "\n";
    c.record_length = std::to_string(points) + "\n";
    c.id = "ID ZRV 540,CF:91.1CT,FV:v2.1\n";

    std::string why;
    wire::Socket mapper, core;
    if (!wire::start_sockets(why) || wire::listen_tcp(mapper, "127.0.0.1", 0, why) != wire::Io::ok ||
        wire::listen_tcp(core, "127.0.0.1", 0, why) != wire::Io::ok) {
        std::fprintf(stderr, "vxi11_canned: %s\n", why.c_str());
        return 1;
    }
    std::printf("portmapper tcp %u\nvxi11 tcp %u\n", wire::local_port(mapper), wire::local_port(core));
    std::fflush(stdout);
    // One run at a time: its portmapper call, then its core channel.
    for (;;) {
        wire::Socket client;
        if (wire::accept_tcp(mapper, client, -1, why) != wire::Io::ok)
            return 1;
        serve_mapper(client, wire::local_port(core));
        wire::close_socket(client);
        if (wire::accept_tcp(core, client, -1, why) != wire::Io::ok)
            return 1;
        // Blocking, as the plain-TCP server it is set against: each call
        // is one receive, not a receive that finds nothing, a wait and
        // another. It waits for its one client without a time-out anyway.
        const int fd = static_cast<int>(client.handle);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        serve_core(c, client);
        wire::close_socket(client);
        wire::close_socket(c.interrupt);
    }
}
