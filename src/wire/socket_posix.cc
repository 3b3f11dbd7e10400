#include "wire/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wire/deadline.h"

namespace wire
{

namespace
{

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0; // SO_NOSIGPIPE is set on the socket instead
#endif

int fd_of(const Socket &s) { return static_cast<int>(s.handle); }

Io failed(std::string &why, const char *what, int error)
{
    why = std::string(what) + ": " + std::strerror(error);
    return Io::failed;
}

// Closes a socket that could not be set up, keeping the reason it failed.
Io close_failed(int fd, std::string &why, const char *what)
{
    int e = errno;
    close(fd);
    return failed(why, what, e);
}

bool peer_went(int error) { return error == ECONNRESET || error == EPIPE || error == ECONNABORTED; }

// No socket is inherited by child processes. Listeners and connections
// being made are non-blocking, their waits the poll calls below; an open
// connection blocks in its receive call for at most the receive time-out
// set on it, so that the usual receive, a reply awaited just after its
// call, is one system call and not three. Sends never block: MSG_DONTWAIT,
// then a poll.
bool prepare(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (flags < 0 || fcntl(fd, F_SETFL, flags) < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
        return false;
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    return true;
}

void no_delay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Waits for events until the deadline. ok, timed_out, or failed with why.
Io wait_for(int fd, short events, const Deadline &deadline, std::string &why)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        int n = poll(&p, 1, remaining_ms(deadline));
        if (n > 0)
            return Io::ok; // an error or hang-up shows in the call that follows
        if (n == 0) {
            why = "timed out";
            return Io::timed_out;
        }
        if (errno != EINTR)
            return failed(why, "poll", errno);
    }
}

Io connect_one(Socket &out, const sockaddr_in &to, const Deadline &deadline, std::string &why)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return failed(why, "socket", errno);
    if (!prepare(fd, false))
        return close_failed(fd, why, "fcntl");
    no_delay(fd);
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) < 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return close_failed(fd, why, "connect");
        Io io = wait_for(fd, POLLOUT, deadline, why);
        int error = 0;
        socklen_t length = sizeof error;
        if (io == Io::ok && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (io != Io::ok || error != 0) {
            close(fd);
            return io != Io::ok ? io : failed(why, "connect", error);
        }
    }
    if (!prepare(fd, true))
        return close_failed(fd, why, "fcntl");
    out.handle = fd;
    return Io::ok;
}

// The longest a receive may wait past its deadline: the system's receive
// time-out is set anew only when it is off by more than this, so that
// calls with the same time-out one after another set it once.
constexpr int RECEIVE_SLACK_MS = 10;

// The receive time-out for a wait of ms (-1: without end); false with errno
// when the system refuses it.
bool set_receive_wait(Socket &s, int ms)
{
    const int wanted = ms < 0 ? 0 : ms;
    const bool near = wanted == 0
                          ? s.receive_wait_ms == 0
                          : s.receive_wait_ms >= wanted && s.receive_wait_ms <= wanted + RECEIVE_SLACK_MS;
    if (near)
        return true;
    timeval tv {};
    tv.tv_sec = wanted / 1000;
    tv.tv_usec = (wanted % 1000) * 1000;
    if (setsockopt(fd_of(s), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return false;
    s.receive_wait_ms = wanted;
    return true;
}

// The local or the peer's address; all zero when the socket has none.
sockaddr_in name_of(const Socket &s, bool peer)
{
    sockaddr_in a {};
    socklen_t length = sizeof a;
    sockaddr *to = reinterpret_cast<sockaddr *>(&a);
    int r = peer ? getpeername(fd_of(s), to, &length) : getsockname(fd_of(s), to, &length);
    if (r < 0 || a.sin_family != AF_INET)
        return sockaddr_in {};
    return a;
}

} // namespace

bool start_sockets(std::string &) { return true; }

Io connect_tcp(Socket &out, const std::string &host, std::uint16_t port, int timeout_ms, std::string &why)
{
    out = Socket {};
    Deadline deadline = deadline_after(timeout_ms);
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int r = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (r != 0) {
        why = host + ": " + (r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
        return Io::failed;
    }
    Io io = Io::failed;
    why = host + ": no IPv4 address";
    // Each address in turn, all within the one time-out.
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
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) {
        why = address + ": not an IPv4 address";
        return Io::failed;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return failed(why, "socket", errno);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The first step that fails, if one does.
    const char *step = !prepare(fd, false)                                                 ? "fcntl"
                       : bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0 ? "bind"
                       : listen(fd, SOMAXCONN) != 0                                        ? "listen"
                                                                                           : nullptr;
    if (step != nullptr)
        return close_failed(fd, why, step);
    out.handle = fd;
    return Io::ok;
}

Io accept_tcp(Socket &listener, Socket &out, int timeout_ms, std::string &why)
{
    out = Socket {};
    Deadline deadline = deadline_after(timeout_ms);
    for (;;) {
        int fd = accept(fd_of(listener), nullptr, nullptr);
        if (fd >= 0) {
            if (!prepare(fd, true))
                return close_failed(fd, why, "fcntl");
            no_delay(fd);
            out.handle = fd;
            return Io::ok;
        }
        // A listener shut down by another thread gives EINVAL; a connection
        // reset before it was taken is not the listener's fault.
        if (errno == EINVAL) {
            why = "closed";
            return Io::closed;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            return failed(why, "accept", errno);
        Io io = wait_for(fd_of(listener), POLLIN, deadline, why);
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
        ssize_t n = send(fd_of(s), p, count, SEND_FLAGS | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && peer_went(errno)) {
            why = "closed by the peer";
            return Io::closed;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return failed(why, "send", errno);
        Io io = wait_for(fd_of(s), POLLOUT, deadline, why);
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
        // With no time left, only what is there already.
        const int left = remaining_ms(deadline);
        if (left != 0 && !set_receive_wait(s, left))
            return failed(why, "setsockopt", errno);
        ssize_t n = recv(fd_of(s), data, count, left == 0 ? MSG_DONTWAIT : 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Io::ok;
        }
        if (n == 0 || peer_went(errno)) {
            why = "closed by the peer";
            return Io::closed;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return failed(why, "recv", errno);
        // The system's time-out may end a little early; the deadline decides.
        if (errno != EINTR && (left == 0 || remaining_ms(deadline) == 0)) {
            why = "timed out";
            return Io::timed_out;
        }
    }
}

Io wait_readable(Socket &s, int timeout_ms, std::string &why)
{
    return wait_for(fd_of(s), POLLIN, deadline_after(timeout_ms), why);
}

void shut_down(Socket &s)
{
    if (is_open(s))
        shutdown(fd_of(s), SHUT_RDWR);
}

void close_socket(Socket &s)
{
    if (is_open(s))
        close(fd_of(s));
    s = Socket {};
}

} // namespace wire
