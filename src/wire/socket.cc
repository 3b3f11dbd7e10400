// What sockets do the same on every platform, over the platform's own
// receive (socket_posix.cc, socket_win32.cc).
#include "wire/socket.h"

#include "wire/deadline.h"

namespace wire
{

Io receive_all(Socket &s, void *data, std::size_t count, std::size_t &got, int timeout_ms, std::string &why)
{
    got = 0;
    const Deadline deadline = deadline_after(timeout_ms);
    char *p = static_cast<char *>(data);
    while (got < count) {
        // receive_some reads first and waits after: bytes already here are
        // taken even when no time is left.
        std::size_t n = 0;
        const Io io = receive_some(s, p + got, count - got, n, remaining_ms(deadline), why);
        got += n;
        if (io != Io::ok)
            return io;
    }
    return Io::ok;
}

std::string ipv4_text(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

} // namespace wire
