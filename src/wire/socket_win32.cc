#include "wire/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstring>

#include "wire/deadline.h"

namespace wire
{

namespace
{

// A wait is cut into slices so that a shut_down from another thread, which
// select may not report, is seen by the probe between slices.
constexpr int SLICE_MS = 100;

SOCKET sock_of(const Socket &s) { return static_cast<SOCKET>(s.handle); }

std::string error_text(int error)
{
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    // The system's texts end in a full stop and a line break.
    std::string t(text, n);
    t.erase(t.find_last_not_of(" .\r\n") + 1);
    return t.empty() ? "error " + std::to_string(error) : t;
}

Io failed(std::string &why, const char *what, int error)
{
    why = std::string(what) + ": " + error_text(error);
    return Io::failed;
}

// Closes a socket that could not be set up, keeping the reason it failed.
Io close_failed(SOCKET s, std::string &why, const char *what)
{
    int e = WSAGetLastError();
    closesocket(s);
    return failed(why, what, e);
}

bool peer_went(int error)
{
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN ||
           error == WSAENETRESET;
}

bool set_non_blocking(SOCKET s)
{
    u_long one = 1;
    return ioctlsocket(s, FIONBIO, &one) == 0;
}

void no_delay(SOCKET s)
{
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

// True when a connected socket has been shut down or reset; a listener or
// a socket with nothing wrong gives false.
bool gone(SOCKET s)
{
    char c;
    return recv(s, &c, 1, MSG_PEEK) == SOCKET_ERROR && peer_went(WSAGetLastError());
}

// Waits until the socket is readable (or, with write, writable) or shows an
// error, until the deadline. ok, timed_out, or failed with why.
Io wait_for(SOCKET s, bool write, const Deadline &deadline, std::string &why)
{
    for (;;) {
        int left = remaining_ms(deadline);
        int slice = left < 0 || left > SLICE_MS ? SLICE_MS : left;
        fd_set ready, error;
        FD_ZERO(&ready);
        FD_ZERO(&error);
        FD_SET(s, &ready);
        FD_SET(s, &error);
        timeval tv { slice / 1000, (slice % 1000) * 1000 };
        int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &error, &tv);
        if (n == SOCKET_ERROR)
            return failed(why, "select", WSAGetLastError());
        if (n > 0 || gone(s))
            return Io::ok; // what happened shows in the call that follows
        if (passed(deadline)) {
            why = "timed out";
            return Io::timed_out;
        }
    }
}

Io connect_one(Socket &out, const sockaddr_in &to, const Deadline &deadline, std::string &why)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return failed(why, "socket", WSAGetLastError());
    if (!set_non_blocking(s))
        return close_failed(s, why, "ioctlsocket");
    no_delay(s);
    if (connect(s, reinterpret_cast<const sockaddr *>(&to), sizeof to) == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK)
            return close_failed(s, why, "connect");
        // A refused connection shows in the error set, not as writable.
        Io io = wait_for(s, true, deadline, why);
        int error = 0;
        int length = sizeof error;
        if (io == Io::ok &&
            getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length) != 0)
            error = WSAGetLastError();
        if (io != Io::ok || error != 0) {
            closesocket(s);
            return io != Io::ok ? io : failed(why, "connect", error);
        }
    }
    out.handle = static_cast<std::intptr_t>(s);
    return Io::ok;
}

// The local or the peer's address; all zero when the socket has none.
sockaddr_in name_of(const Socket &s, bool peer)
{
    sockaddr_in a {};
    int length = sizeof a;
    sockaddr *to = reinterpret_cast<sockaddr *>(&a);
    int r = peer ? getpeername(sock_of(s), to, &length) : getsockname(sock_of(s), to, &length);
    if (r != 0 || a.sin_family != AF_INET)
        return sockaddr_in {};
    return a;
}

} // namespace

bool start_sockets(std::string &why)
{
    // Once per process; never cleaned up, the process's end does that.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) {
        why = "WSAStartup: " + error_text(started);
        return false;
    }
    return true;
}

Io connect_tcp(Socket &out, const std::string &host, std::uint16_t port, int timeout_ms, std::string &why)
{
    out.handle = -1;
    Deadline deadline = deadline_after(timeout_ms);
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int r = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (r != 0) {
        why = host + ": " + error_text(r);
        return Io::failed;
    }
    Io io = Io::failed;
    why = host + ": no IPv4 address";
    for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
        sockaddr_in to {};
        std::memcpy(&to, a->ai_addr, sizeof to);
        to.sin_port = htons(port);
        io = connect_one(out, to, deadline, why);
        if (io == Io::ok || io == Io::timed_out)
            break;
    }
    freeaddrinfo(found);
    return io;
}

Io listen_tcp(Socket &out, const std::string &address, std::uint16_t port, std::string &why)
{
    out.handle = -1;
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty()) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo *found = nullptr;
        if (getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0) {
            why = address + ": not an IPv4 address";
            return Io::failed;
        }
        std::memcpy(&at, found->ai_addr, sizeof at);
        freeaddrinfo(found);
    }
    at.sin_port = htons(port);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return failed(why, "socket", WSAGetLastError());
    // The first step that fails, if one does.
    const char *step = !set_non_blocking(s)                                               ? "ioctlsocket"
                       : bind(s, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 ? "bind"
                       : listen(s, SOMAXCONN) != 0                                        ? "listen"
                                                                                          : nullptr;
    if (step != nullptr)
        return close_failed(s, why, step);
    out.handle = static_cast<std::intptr_t>(s);
    return Io::ok;
}

Io accept_tcp(Socket &listener, Socket &out, int timeout_ms, std::string &why)
{
    out.handle = -1;
    Deadline deadline = deadline_after(timeout_ms);
    for (;;) {
        SOCKET s = accept(sock_of(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            if (!set_non_blocking(s))
                return close_failed(s, why, "ioctlsocket");
            no_delay(s);
            out.handle = static_cast<std::intptr_t>(s);
            return Io::ok;
        }
        int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK && e != WSAECONNRESET)
            return failed(why, "accept", e);
        Io io = wait_for(sock_of(listener), false, deadline, why);
        if (io != Io::ok)
            return io;
    }
}

std::uint16_t local_port(const Socket &s) { return ntohs(name_of(s, false).sin_port); }

std::uint32_t local_ipv4(const Socket &s) { return ntohl(name_of(s, false).sin_addr.s_addr); }

std::uint32_t peer_ipv4(const Socket &s) { return ntohl(name_of(s, true).sin_addr.s_addr); }

Io send_all(Socket &s, const void *data, std::size_t count, int timeout_ms, std::string &why)
{
    Deadline deadline = deadline_after(timeout_ms);
    const char *p = static_cast<const char *>(data);
    while (count > 0) {
        int chunk = count > INT_MAX ? INT_MAX : static_cast<int>(count);
        int n = send(sock_of(s), p, chunk, 0);
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        int e = WSAGetLastError();
        if (peer_went(e)) {
            why = "closed by the peer";
            return Io::closed;
        }
        if (e != WSAEWOULDBLOCK)
            return failed(why, "send", e);
        Io io = wait_for(sock_of(s), true, deadline, why);
        if (io != Io::ok)
            return io;
    }
    return Io::ok;
}

Io receive_some(Socket &s, void *data, std::size_t count, std::size_t &got, int timeout_ms, std::string &why)
{
    got = 0;
    Deadline deadline = deadline_after(timeout_ms);
    for (;;) {
        int n = recv(sock_of(s), static_cast<char *>(data),
                     count > INT_MAX ? INT_MAX : static_cast<int>(count), 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Io::ok;
        }
        int e = n == 0 ? 0 : WSAGetLastError();
        if (n == 0 || peer_went(e)) {
            why = "closed by the peer";
            return Io::closed;
        }
        if (e != WSAEWOULDBLOCK)
            return failed(why, "recv", e);
        Io io = wait_for(sock_of(s), false, deadline, why);
        if (io != Io::ok)
            return io;
    }
}

Io wait_readable(Socket &s, int timeout_ms, std::string &why)
{
    return wait_for(sock_of(s), false, deadline_after(timeout_ms), why);
}

void shut_down(Socket &s)
{
    if (is_open(s))
        shutdown(sock_of(s), SD_BOTH);
}

void close_socket(Socket &s)
{
    if (is_open(s))
        closesocket(sock_of(s));
    s.handle = -1;
}

} // namespace wire
