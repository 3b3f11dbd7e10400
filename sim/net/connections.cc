// Every TCP endpoint's connections: accepted, a thread a connection; and the
// RPC side: reading call records, answering through the program's handler.
// A record that does not parse closes its connection only; a peer that
// vanishes ends its own thread and nothing else.
#include <cstdio>
#include <utility>

#include "server.h"
#include "wire/record.h"

namespace sim::net
{

namespace
{

// How long a record may take to arrive once its first byte has, and a reply
// to leave: a peer slower than that is gone.
constexpr int RECORD_MS = 30000;
// How often a waiting thread looks whether the server is stopping.
constexpr int POLL_MS = 200;

// Joins the threads of connections that have ended, so that a long run of
// short connections leaves nothing behind. Gives how many are still open.
std::size_t reap(Server &s)
{
    std::list<std::unique_ptr<Connection>> ended;
    std::size_t open = 0;
    {
        std::lock_guard lock(s.mutex);
        for (auto it = s.connections.begin(); it != s.connections.end();) {
            if ((*it)->done) {
                ended.splice(ended.end(), s.connections, it++);
            } else {
                ++open;
                ++it;
            }
        }
    }
    for (auto &c : ended)
        c->thread.join();
    return open;
}

// The RPC calls of a core channel or portmapper connection.
void serve_rpc(Server &s, Connection &c, bool core)
{
    if (core) {
        serve_calls(s, c.socket, [&](const wire::CallHeader &call, wire::XdrIn &in, wire::XdrOut &out) {
            return core_call(s, c, call, in, out);
        });
        // The client is gone: its links and its interrupt channel with it.
        destroy_links(s, c);
        destroy_intr_chan(c);
    } else {
        const std::uint32_t peer = wire::peer_ipv4(c.socket);
        serve_calls(s, c.socket, [&](const wire::CallHeader &call, wire::XdrIn &in, wire::XdrOut &out) {
            return portmap_call(s, peer, call, in, out);
        });
    }
}

void serve_connection(Server &s, Connection &c, const ConnectionBody &body)
{
    body(s, c);
    {
        std::lock_guard lock(s.mutex);
        wire::close_socket(c.socket);
        c.done = true;
    }
    s.changed.notify_all();
}

} // namespace

void put_success(wire::XdrOut &out, const wire::CallHeader &call)
{
    wire::put_accepted_reply(out, call.xid, wire::SUCCESS);
}

Answer garbage_args(wire::XdrOut &out, const wire::CallHeader &call)
{
    out.bytes.clear();
    wire::put_accepted_reply(out, call.xid, wire::GARBAGE_ARGS);
    return Answer::reply;
}

bool other_program(wire::XdrOut &out, const wire::CallHeader &call, std::uint32_t program,
                   std::uint32_t version)
{
    if (call.program != program) {
        wire::put_accepted_reply(out, call.xid, wire::PROG_UNAVAIL);
        return true;
    }
    if (call.version != version) {
        wire::put_accepted_reply(out, call.xid, wire::PROG_MISMATCH);
        wire::put_u32(out, version);
        wire::put_u32(out, version);
        return true;
    }
    return false;
}

void serve_calls(Server &s, wire::Socket &socket, const Handler &handle)
{
    // The call, the reply and the reply behind its record mark live as long
    // as the connection (up to KEPT_MOST each).
    std::string record, why;
    wire::XdrOut out, framed;
    wire::ReadAhead ahead;
    while (!s.stopping) {
        // A call already taken ahead needs no wait.
        const wire::Io ready =
            wire::has_bytes(ahead) ? wire::Io::ok : wire::wait_readable(socket, POLL_MS, why);
        if (ready == wire::Io::timed_out)
            continue;
        if (ready != wire::Io::ok)
            return;
        if (wire::read_record(socket, ahead, record, RECORD_MOST, RECORD_MS, why) != wire::RecordRead::ok)
            return; // closed, too slow, too long or a bad mark: this connection ends
        wire::XdrIn in = wire::xdr_reader(record);
        wire::CallHeader call;
        if (!wire::get_call(in, call))
            return;
        out.bytes.clear();
        const Answer answer = handle(call, in, out);
        if (answer == Answer::drop)
            return;
        if (answer == Answer::stall)
            continue; // that call is never answered; later ones are
        // Marked into a buffer kept with the connection, sent with one call.
        wire::mark_record_into(framed.bytes, out.bytes);
        if (wire::send_all(socket, framed.bytes.data(), framed.bytes.size(), RECORD_MS, why) != wire::Io::ok)
            return;
        trim_kept(record);
        trim_kept(out.bytes);
        trim_kept(framed.bytes);
    }
}

void accept_loop(Server &s, wire::Socket &listener, bool core)
{
    accept_connections(s, listener, [core](Server &server, Connection &c) { serve_rpc(server, c, core); });
}

void accept_connections(Server &s, wire::Socket &listener, ConnectionBody body)
{
    std::string why;
    while (!s.stopping) {
        wire::Socket socket;
        const wire::Io io = wire::accept_tcp(listener, socket, POLL_MS, why);
        if (io == wire::Io::timed_out)
            continue;
        if (io == wire::Io::closed)
            return;
        if (io != wire::Io::ok) {
            // Out of descriptors, say: not the end of the server.
            std::fprintf(stderr, "zrvsim: accept: %s\n", why.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
            continue;
        }
        if (reap(s) >= CONNECTIONS_MOST) {
            wire::close_socket(socket);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        Connection &ref = *c;
        std::lock_guard lock(s.mutex);
        if (s.stopping) {
            wire::close_socket(ref.socket);
            return;
        }
        s.connections.push_back(std::move(c));
        ref.thread = std::thread([&s, &ref, body] { serve_connection(s, ref, body); });
    }
}

bool stop_connections(Server &s, int wait_ms)
{
    std::unique_lock lock(s.mutex);
    for (auto &c : s.connections)
        if (!c->done)
            wire::shut_down(c->socket);
    s.changed.notify_all();
    const bool all = s.changed.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
        for (auto &c : s.connections)
            if (!c->done)
                return false;
        return true;
    });
    lock.unlock();
    if (all)
        reap(s);
    return all;
}

} // namespace sim::net
