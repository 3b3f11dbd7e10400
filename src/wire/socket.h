// TCP sockets with a deadline on every operation, the same on POSIX and
// Winsock (socket_posix.cc, socket_win32.cc). Nothing here blocks past the
// time it is given; a peer that closes or resets is told apart from a
// time-out, so the caller can say which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wire
{

// An open socket, or none (handle -1). The handle is the platform's
// descriptor (an int on POSIX, a SOCKET on Windows) held as a wide integer.
struct Socket {
    std::intptr_t handle = -1;
    // The receive time-out the system holds for the socket (POSIX: a
    // connection waits in its receive call, not in a poll before it), in
    // ms; -1 for none set yet, 0 for waiting without end.
    int receive_wait_ms = -1;
};

inline bool is_open(const Socket &s) { return s.handle != -1; }

// What one operation came to. why, where given, holds the system's reason
// for failed, and a short text ("timed out", "closed by the peer") else.
enum class Io { ok, timed_out, closed, failed };

// Starts the platform's socket layer once per process (WSAStartup on
// Windows; on POSIX nothing: writes never raise SIGPIPE, they use
// MSG_NOSIGNAL or SO_NOSIGPIPE). False with the reason when it cannot.
bool start_sockets(std::string &why);

// Connects to host (a name or a dotted IPv4 address) on port, within
// timeout_ms. TCP_NODELAY is set: the exchanges are small request-reply pairs.
Io connect_tcp(Socket &out, const std::string &host, std::uint16_t port, int timeout_ms, std::string &why);

// Listens on address ("" for every interface, or a dotted IPv4 address) and
// port (0: one the system picks). SO_REUSEADDR is set on POSIX (not on
// Windows, where it would let two servers share a port).
Io listen_tcp(Socket &out, const std::string &address, std::uint16_t port, std::string &why);

// Accepts one connection within timeout_ms (-1: no limit).
Io accept_tcp(Socket &listener, Socket &out, int timeout_ms, std::string &why);

// The local port of a bound or connected socket, 0 if unknown.
std::uint16_t local_port(const Socket &s);

// The local IPv4 address of a connected socket in host byte order (what a
// peer would reach us at over the same route), 0 if unknown.
std::uint32_t local_ipv4(const Socket &s);

// The peer's IPv4 address of a connected socket in host byte order.
std::uint32_t peer_ipv4(const Socket &s);

// Sends all count bytes within timeout_ms for the whole send.
Io send_all(Socket &s, const void *data, std::size_t count, int timeout_ms, std::string &why);

// Receives exactly count bytes within timeout_ms for the whole receive.
// got tells how many arrived before a time-out or close.
Io receive_all(Socket &s, void *data, std::size_t count, std::size_t &got, int timeout_ms, std::string &why);

// Receives what has come, at most count bytes, waiting up to timeout_ms for
// the first of them: on ok, got is at least 1.
Io receive_some(Socket &s, void *data, std::size_t count, std::size_t &got, int timeout_ms, std::string &why);

// Waits up to timeout_ms for the socket to become readable (data, a
// connection to accept, or the peer's close). ok: readable; timed_out.
Io wait_readable(Socket &s, int timeout_ms, std::string &why);

// Shuts both directions down without closing: another thread blocked on the
// socket wakes with closed.
void shut_down(Socket &s);

// Closes the socket (if open) and marks it none.
void close_socket(Socket &s);

// Dotted text of an IPv4 address given in host byte order.
std::string ipv4_text(std::uint32_t address);

} // namespace wire
