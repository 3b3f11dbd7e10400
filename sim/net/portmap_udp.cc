// The portmapper on UDP, beside the TCP one on the same port number: a
// datagram is one call (no record marks), its reply one datagram back. The
// wire library has streams only, so the datagram socket is the system's own;
// every byte in it is still read and written by the wire library.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "server.h"

namespace sim::net
{

namespace
{

// The largest call a datagram may carry: a portmapper call is small.
constexpr std::size_t DATAGRAM_MOST = 8192;

} // namespace

bool open_udp(Server &s)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(s.portmap_port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!s.bind_address.empty() && inet_pton(AF_INET, s.bind_address.c_str(), &address.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    s.portmap_udp = fd;
    return true;
}

void udp_loop(Server &s)
{
    std::string datagram(DATAGRAM_MOST, '\0');
    while (!s.stopping) {
        pollfd p { s.portmap_udp, POLLIN, 0 };
        const int ready = ::poll(&p, 1, 200);
        if (ready <= 0)
            continue;
        sockaddr_in from {};
        socklen_t from_size = sizeof from;
        const ssize_t got = ::recvfrom(s.portmap_udp, datagram.data(), datagram.size(), 0,
                                       reinterpret_cast<sockaddr *>(&from), &from_size);
        if (got <= 0 || from_size != sizeof from)
            continue;
        wire::XdrIn in = wire::xdr_reader(std::string_view(datagram.data(), static_cast<std::size_t>(got)));
        wire::CallHeader call;
        if (!wire::get_call(in, call))
            continue; // not a call: nothing to answer
        wire::XdrOut out;
        if (portmap_call(s, ntohl(from.sin_addr.s_addr), call, in, out) != Answer::reply)
            continue;
        ::sendto(s.portmap_udp, out.bytes.data(), out.bytes.size(), MSG_NOSIGNAL,
                 reinterpret_cast<sockaddr *>(&from), from_size);
    }
}

void close_udp(Server &s)
{
    if (s.portmap_udp >= 0)
        ::close(s.portmap_udp);
    s.portmap_udp = -1;
}

} // namespace sim::net
