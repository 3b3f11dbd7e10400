// The raw SCPI socket link: a LAN instrument that takes program messages on
// a TCP port (5025 by convention). A message goes out with a line feed; a
// reply ends at a line feed, except inside a definite-length block, whose
// data is read by its length (wire/scpi_frame.h). A socket carries no
// service request, so the end of an acquisition is found by polling the
// status byte with "*STB?". Every connect, send and receive has the link's
// time-out; a failure is a time-out, a closed connection or the system's
// error, which the report names with the operation and the resource.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/link.h"
#include "bus/status_poll.h"
#include "wire/deadline.h"
#include "wire/scpi_frame.h"
#include "wire/socket.h"

namespace
{

// The status byte's master summary: set while the instrument has a reason
// to request service, which is what a serial poll's request bit would say.
constexpr unsigned STB_MSS = 0x40;
// Between two status byte queries: short beside an acquisition.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);
// What one receive into the read-ahead asks for.
constexpr std::size_t AHEAD_SIZE = 64 * 1024;

struct SocketState : LinkState {
    std::string host;
    std::uint16_t port = 0;
    // Every connect, send and receive waits at most this long.
    int timeout_ms = 10000;
    wire::Socket socket; // closed once it fails
    // Bytes received past what the caller has taken.
    std::vector<unsigned char> ahead = std::vector<unsigned char>(AHEAD_SIZE);
    std::size_t ahead_at = 0, ahead_end = 0;
    wire::ScpiFrame frame;          // the reply being read
    bool in_reply = false;          // a reply begun and not read to its end
    bool skip_rest = false;         // that reply is left behind: skipped before the next
    bool have_pending_byte = false; // the status byte the poll saw, not yet handed out
    char pending_byte = 0;
    // Why the latest operation failed, for the report.
    const char *operation = "";
    std::string why;
};

SocketState &socket_state(Bus &bus) { return static_cast<SocketState &>(*bus.state); }

// Records a failure; a connection that failed is closed, since what follows
// on it could belong to the exchange that failed. False, for returning.
bool failed(SocketState &s, const char *operation, wire::Io io, const std::string &why)
{
    s.operation = operation;
    if (io == wire::Io::timed_out)
        s.why = std::string(std::strcmp(operation, "send") == 0 ? "the instrument took nothing within "
                                                                : "no reply within ") +
                seconds_text(s.timeout_ms);
    else if (io == wire::Io::closed)
        s.why = "the instrument closed the connection";
    else
        s.why = why;
    wire::close_socket(s.socket);
    return false;
}

// "::host::port::SOCKET" after TCPIP[board].
std::string socket_parse(const std::string &rest, Resource &resource)
{
    if (rest.find('[') != std::string::npos)
        return "IPv6 addresses are not supported; give an IPv4 address or a host name";
    std::vector<std::string> parts;
    if (!resource_parts(rest, parts))
        return "the parts of a TCPIP resource are separated by \"::\"";
    if (parts.size() != 3)
        return "a raw socket resource is TCPIP[board]::host::port::SOCKET";
    const std::string &host = parts[0];
    if (host.size() > 253 || host.find_first_of("[]/ ") != std::string::npos)
        return "\"" + host + "\" is not a host name or an IPv4 address";
    int port = 0;
    if (!small_number(parts[1], 1, 65535, port))
        return "\"" + parts[1] + "\" is not a TCP port (1 to 65535)";
    resource.host = host;
    resource.port = port;
    return {};
}

void socket_open(Bus &bus, const Resource &resource)
{
    bus.state = std::make_unique<SocketState>();
    SocketState &s = socket_state(bus);
    s.host = resource.host;
    s.port = static_cast<std::uint16_t>(resource.port);
    s.timeout_ms = bus.timeout_ms;
    std::string why;
    wire::Io io = wire::Io::failed;
    if (wire::start_sockets(why)) {
        io = wire::connect_tcp(s.socket, s.host, s.port, s.timeout_ms, why);
        end_run_if_signalled();
    }
    if (io != wire::Io::ok) {
        failed(s, "connect", io, why);
        s.why = "port " + std::to_string(s.port) + " does not answer (" +
                (io == wire::Io::timed_out ? "no answer within " + seconds_text(s.timeout_ms) : why) + ")";
        bus.link->report(bus, LinkOp::write, "Unable to reach the instrument");
        release_and_end(bus, 1);
    }
}

bool socket_write(Bus &bus, const char *data, long count)
{
    SocketState &s = socket_state(bus);
    if (!wire::is_open(s.socket))
        return failed(s, "send", wire::Io::closed, "");
    // The reply left unread is the instrument's to send still: it is skipped
    // before the next reply is read.
    if (s.in_reply) {
        s.in_reply = false;
        s.skip_rest = true;
    }
    std::string message(data, static_cast<std::size_t>(count));
    message += '\n';
    std::string why;
    const wire::Io io = wire::send_all(s.socket, message.data(), message.size(), s.timeout_ms, why);
    end_run_if_signalled();
    return io == wire::Io::ok || failed(s, "send", io, why);
}

// More bytes into the read-ahead, waiting until the deadline for the first.
bool fill_ahead(SocketState &s, const wire::Deadline &deadline)
{
    std::string why;
    std::size_t got = 0;
    const wire::Io io =
        wire::receive_some(s.socket, s.ahead.data(), s.ahead.size(), got, wire::remaining_ms(deadline), why);
    end_run_if_signalled();
    if (io != wire::Io::ok)
        return failed(s, "receive", io, why);
    s.ahead_at = 0;
    s.ahead_end = got;
    return true;
}

// The rest of a reply the caller left behind, received and dropped.
bool skip_rest_of_reply(SocketState &s, const wire::Deadline &deadline)
{
    for (;;) {
        if (s.ahead_at == s.ahead_end && !fill_ahead(s, deadline))
            return false;
        bool ended = false;
        s.ahead_at += wire::scan_frame(s.frame, s.ahead.data() + s.ahead_at, s.ahead_end - s.ahead_at, ended);
        if (ended) {
            s.frame = {};
            s.skip_rest = false;
            return true;
        }
    }
}

bool socket_read(Bus &bus, void *buffer, long count, long &got, bool &ended)
{
    SocketState &s = socket_state(bus);
    got = 0;
    ended = false;
    if (!wire::is_open(s.socket))
        return failed(s, "receive", wire::Io::closed, "");
    const wire::Deadline deadline = wire::deadline_after(s.timeout_ms);
    if (s.skip_rest && !skip_rest_of_reply(s, deadline))
        return false;
    auto *out = static_cast<unsigned char *>(buffer);
    while (got < count && !ended) {
        const std::size_t room = static_cast<std::size_t>(count - got);
        if (s.ahead_at == s.ahead_end && s.frame.at == wire::ScpiFrame::At::block_data) {
            // A block's data goes straight to its place in the buffer.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, s.frame.length));
            std::size_t received = 0;
            std::string why;
            const wire::Io io =
                wire::receive_some(s.socket, out + got, n, received, wire::remaining_ms(deadline), why);
            end_run_if_signalled();
            if (io != wire::Io::ok)
                return failed(s, "receive", io, why);
            bool at_end = false;
            wire::scan_frame(s.frame, out + got, received, at_end);
            got += static_cast<long>(received);
            s.in_reply = true;
            continue;
        }
        if (s.ahead_at == s.ahead_end && !fill_ahead(s, deadline))
            return false;
        const unsigned char *from = s.ahead.data() + s.ahead_at;
        const std::size_t n =
            wire::scan_frame(s.frame, from, std::min(room, s.ahead_end - s.ahead_at), ended);
        std::memcpy(out + got, from, n);
        s.ahead_at += n;
        got += static_cast<long>(n);
        s.in_reply = !ended;
    }
    if (ended)
        s.frame = {};
    return true;
}

// "*STB?" asked and its reply read: a decimal number 0 to 255, after a
// header where the instrument gives one.
bool query_status_byte(Bus &bus, char &byte)
{
    SocketState &s = socket_state(bus);
    if (!socket_write(bus, "*STB?", 5))
        return false;
    char reply[64] = {};
    long got = 0;
    bool ended = false;
    if (!socket_read(bus, reply, sizeof reply - 1, got, ended))
        return false;
    std::string text(reply, static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::size_t space = text.rfind(' ');
    int value = 0;
    if (!ended || !small_number(space == std::string::npos ? text : text.substr(space + 1), 0, 255, value)) {
        s.operation = "*STB?";
        s.why = "the reply \"" + text + (ended ? "" : "...") + "\" is not a status byte";
        return false;
    }
    byte = static_cast<char>(value);
    return true;
}

Wait socket_wait(Bus &bus)
{
    SocketState &s = socket_state(bus);
    const auto ask = [&bus](char &byte) {
        end_run_if_signalled();
        return query_status_byte(bus, byte);
    };
    return poll_status_byte(ask, STB_MSS, POLL_INTERVAL, wire::deadline_after(s.timeout_ms),
                            s.have_pending_byte, s.pending_byte);
}

bool socket_status_byte(Bus &bus, char &byte)
{
    SocketState &s = socket_state(bus);
    if (s.have_pending_byte) {
        s.have_pending_byte = false;
        byte = s.pending_byte;
        return true;
    }
    return query_status_byte(bus, byte);
}

// A socket has no remote and local: the instrument's panel is its own.
void socket_go_to_local(Bus &) {}

void socket_report(Bus &bus, LinkOp, const char *what)
{
    const SocketState &s = socket_state(bus);
    progress_hide();
    if (*what)
        std::printf("%s Error: %s\n", s.operation, what);
    else
        std::printf("%s Error\n", s.operation);
    std::printf("%s\n", s.why.c_str());
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s failed: %s\n", bus.resource.c_str(), s.operation, s.why.c_str());
}

// The time-out the link keeps: the one asked, to the millisecond.
int socket_time_out_ms(int asked_ms) { return asked_ms; }

// --scan of a LAN instrument on a socket: itself. Unreachable, it is the
// usual failure; reached, its "ID?" reply or why it gave none.
int socket_scan(Bus &bus, const Resource &resource)
{
    socket_open(bus, resource);
    char reply[1024];
    long got = 0;
    bool ended = false;
    if (!socket_write(bus, "ID?", 3) || !socket_read(bus, reply, sizeof reply, got, ended)) {
        SocketState &s = socket_state(bus);
        print_silent(resource.text, "no reply to \"ID?\": " + s.why);
    } else {
        print_answer(resource.text, reply, got, ended);
    }
    bus.link->release(bus);
    return 0;
}

bool socket_release(Bus &bus)
{
    if (!bus.state)
        return false;
    SocketState &s = socket_state(bus);
    const bool any = wire::is_open(s.socket);
    wire::close_socket(s.socket);
    return any;
}

} // namespace

const Link socket_link = { "TCPIP",
                           socket_parse,
                           socket_open,
                           socket_write,
                           socket_read,
                           socket_wait,
                           socket_status_byte,
                           socket_go_to_local,
                           socket_report,
                           socket_release,
                           "the connection to the instrument is closed",
                           "SOCKET",
                           socket_scan,
                           socket_time_out_ms };
