// The raw SCPI socket face: a LAN instrument's TCP port that takes program
// messages ended by a line feed (blocks inside them taken by their length)
// and sends the reply to each query, ended by a line feed, unasked. Each
// connection is a device descriptor of the call set at the scenario's
// address, so the instrument, its faults and its trace are the ones behind
// every other face. A socket has no service request, no clear and no
// remote or local: a client polls the status byte with "*STB?".
#include <algorithm>
#include <chrono>

#include "callset.h"
#include "server.h"
#include "wire/deadline.h"
#include "wire/scpi_frame.h"

namespace sim::net
{

namespace
{

// How often a waiting connection looks whether the server is stopping, and
// how long the rest of a message or a reply may take once it has begun.
constexpr int POLL_MS = 200;
constexpr int MESSAGE_MS = 30000;
// What one receive and one read of the instrument ask for.
constexpr std::size_t CHUNK = 64 * 1024;

// What became of one call of the instrument.
enum class CallEnd { ok, timed_out, failed };

// A failed call: one that waited out its time-out (the message or the reply
// is lost, as on a LAN instrument that never answered), or one the bus
// refused, which ends the connection.
CallEnd outcome(int status)
{
    if (!(status & sim::ERR))
        return CallEnd::ok;
    if ((status & sim::TIMO) || sim::thread_status().iberr == sim::EABO)
        return CallEnd::timed_out;
    return CallEnd::failed;
}

struct Reader {
    std::string ahead; // received and not yet taken
    std::size_t at = 0;
};

// The next program message into message (its line feed and a carriage
// return before it dropped) and its frame. False when the peer is gone, too
// slow, the message too long, or the server stopping.
bool next_message(Server &s, wire::Socket &socket, Reader &r, std::string &message, wire::ScpiFrame &frame)
{
    message.clear();
    frame = {};
    wire::Deadline deadline;
    std::string why;
    for (;;) {
        if (r.at == r.ahead.size()) {
            // Before the message the wait has no end; within it, MESSAGE_MS.
            int wait_ms = POLL_MS;
            if (!message.empty()) {
                wait_ms = std::min(POLL_MS, wire::remaining_ms(deadline));
                if (wait_ms == 0)
                    return false;
            }
            if (s.stopping)
                return false;
            r.ahead.resize(CHUNK);
            std::size_t got = 0;
            const wire::Io io = wire::receive_some(socket, r.ahead.data(), CHUNK, got, wait_ms, why);
            r.ahead.resize(io == wire::Io::ok ? got : 0);
            r.at = 0;
            if (io == wire::Io::timed_out)
                continue;
            if (io != wire::Io::ok)
                return false;
        }
        if (message.empty())
            deadline = wire::deadline_after(MESSAGE_MS);
        bool ended = false;
        const auto *from = reinterpret_cast<const unsigned char *>(r.ahead.data()) + r.at;
        const std::size_t n = wire::scan_frame(frame, from, r.ahead.size() - r.at, ended);
        message.append(r.ahead, r.at, n);
        r.at += n;
        if (message.size() > RECORD_MOST)
            return false;
        if (ended) {
            message.pop_back();
            if (!message.empty() && message.back() == '\r')
                message.pop_back();
            return true;
        }
    }
}

// The reply to a query, read from the instrument to its end. A reply that
// ends without a line feed gets one, the socket's only end mark; one that
// ends inside a block's data goes as it is.
CallEnd read_reply(int ud, std::string &reply)
{
    reply.clear();
    for (;;) {
        const std::size_t had = reply.size();
        reply.resize(had + CHUNK);
        const int status = sim::ibrd(ud, reply.data() + had, static_cast<long>(CHUNK));
        const long got = std::clamp(sim::thread_status().ibcntl, 0L, static_cast<long>(CHUNK));
        reply.resize(had + static_cast<std::size_t>(got));
        if (const CallEnd c = outcome(status); c != CallEnd::ok)
            return c;
        if (status & sim::END)
            break;
    }
    wire::ScpiFrame frame;
    bool ended = false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(reply.data());
    const std::size_t taken = wire::scan_frame(frame, bytes, reply.size(), ended);
    const bool in_block = frame.at == wire::ScpiFrame::At::block_count ||
                          frame.at == wire::ScpiFrame::At::block_length ||
                          frame.at == wire::ScpiFrame::At::block_data;
    if (!(ended && taken == reply.size()) && !in_block)
        reply += '\n';
    return CallEnd::ok;
}

void serve_socket(Server &s, Connection &c)
{
    int ud = -1;
    {
        std::lock_guard lock_descriptors(s.descriptors);
        ud = sim::ibdev(0, s.scenario.address, 0, 13, 1, 0);
    }
    if (ud < 0)
        return;
    Reader reader;
    std::string message, why;
    wire::ScpiFrame frame;
    while (next_message(s, c.socket, reader, message, frame)) {
        if (message.empty())
            continue;
        const CallEnd wrote = outcome(sim::ibwrt(ud, message.data(), static_cast<long>(message.size())));
        if (wrote == CallEnd::failed)
            break;
        if (wrote == CallEnd::timed_out || !frame.query)
            continue;
        const CallEnd read = read_reply(ud, c.read_buffer);
        if (read == CallEnd::failed)
            break;
        if (read == CallEnd::ok && wire::send_all(c.socket, c.read_buffer.data(), c.read_buffer.size(),
                                                  MESSAGE_MS, why) != wire::Io::ok)
            break;
        trim_kept(c.read_buffer);
    }
    std::lock_guard lock_descriptors(s.descriptors);
    sim::ibonl(ud, 0);
}

} // namespace

bool open_socket_face(Server &s, std::uint16_t port, std::string &why)
{
    if (wire::listen_tcp(s.socket_listener, s.bind_address, port, why) != wire::Io::ok)
        return false;
    s.listeners.emplace_back([&s] { accept_connections(s, s.socket_listener, serve_socket); });
    return true;
}

} // namespace sim::net
