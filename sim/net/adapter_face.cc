// zrvsim's GPIB adapter faces: a pseudo-terminal (PATH a symbolic link to
// its device, as a USB adapter's serial port) and a TCP port (as an
// Ethernet adapter's), each serving one client at a time on a thread of its
// own, every session on the one instrument of the server.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "adapter.h"

namespace sim::net
{

namespace
{

// How often a waiting face looks whether the server ends.
constexpr int LOOK_MS = 200;
// The longest a send to a client that reads nothing may take.
constexpr int SEND_MOST_MS = 30000;

bool make_pty(AdapterFaces &f, const std::string &path, std::string &why)
{
    f.pty_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (f.pty_master < 0 || grantpt(f.pty_master) != 0 || unlockpt(f.pty_master) != 0) {
        why = std::strerror(errno);
        return false;
    }
    const char *name = ptsname(f.pty_master);
    if (!name) {
        why = std::strerror(errno);
        return false;
    }
    // The terminal side raw from the start: no echo, no line editing, no
    // CR LF translation before a client sets it up.
    f.pty_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t {};
    if (f.pty_slave < 0 || tcgetattr(f.pty_slave, &t) != 0) {
        why = std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    tcsetattr(f.pty_slave, TCSANOW, &t);
    const int flags = fcntl(f.pty_master, F_GETFL, 0);
    fcntl(f.pty_master, F_SETFL, flags | O_NONBLOCK);
    // A link left by an earlier zrvsim is replaced; anything else is not.
    struct stat st {
    };
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        unlink(path.c_str());
    if (symlink(name, path.c_str()) != 0) {
        why = "cannot make the link " + path + ": " + std::strerror(errno);
        return false;
    }
    f.pty_path = path;
    return true;
}

bool send_to_pty(Server &s, const std::string &bytes)
{
    const int fd = s.adapter.pty_master;
    std::size_t sent = 0;
    int waited = 0;
    while (sent < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            waited = 0;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (s.stopping || waited >= SEND_MOST_MS)
            return false;
        pollfd p { fd, POLLOUT, 0 };
        poll(&p, 1, LOOK_MS);
        waited += LOOK_MS;
    }
    return true;
}

// The pseudo-terminal's one endless session: clients come and go on the
// terminal side, the adapter stays.
void serve_pty(Server &s)
{
    AdapterSession a;
    start_session(s, a, [&s](const std::string &bytes) { return send_to_pty(s, bytes); });
    char buffer[4096];
    while (!s.stopping) {
        pollfd p { s.adapter.pty_master, POLLIN, 0 };
        if (poll(&p, 1, LOOK_MS) <= 0)
            continue;
        const ssize_t n = read(s.adapter.pty_master, buffer, sizeof buffer);
        if (n > 0)
            session_input(a, buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    end_session(a);
}

void serve_tcp(Server &s)
{
    while (!s.stopping) {
        wire::Socket client;
        std::string why;
        if (wire::accept_tcp(s.adapter.listener, client, LOOK_MS, why) != wire::Io::ok)
            continue;
        AdapterSession a;
        start_session(s, a, [&client](const std::string &bytes) {
            std::string why;
            return wire::send_all(client, bytes.data(), bytes.size(), SEND_MOST_MS, why) == wire::Io::ok;
        });
        char buffer[4096];
        while (!s.stopping) {
            std::size_t got = 0;
            const wire::Io io = wire::receive_some(client, buffer, sizeof buffer, got, LOOK_MS, why);
            if (io == wire::Io::timed_out)
                continue;
            if (io != wire::Io::ok || !session_input(a, buffer, got))
                break;
        }
        end_session(a);
        wire::close_socket(client);
    }
}

} // namespace

bool open_adapter_faces(Server &s, const std::string &pty_path, long tcp_port)
{
    std::string why;
    if (!pty_path.empty()) {
        if (!make_pty(s.adapter, pty_path, why)) {
            std::fprintf(stderr, "zrvsim: cannot make the adapter's pseudo-terminal: %s\n", why.c_str());
            return false;
        }
        std::printf("prologix pty %s\n", pty_path.c_str());
    }
    if (tcp_port >= 0) {
        if (!wire::start_sockets(why) ||
            wire::listen_tcp(s.adapter.listener, s.bind_address, static_cast<std::uint16_t>(tcp_port), why) !=
                wire::Io::ok) {
            std::fprintf(stderr, "zrvsim: cannot listen on TCP port %ld: %s\n", tcp_port, why.c_str());
            return false;
        }
        s.adapter.tcp_port = wire::local_port(s.adapter.listener);
        std::printf("prologix tcp %u\n", s.adapter.tcp_port);
    }
    std::fflush(stdout);
    return true;
}

void start_adapter_faces(Server &s)
{
    if (s.adapter.pty_master >= 0)
        s.adapter.threads.emplace_back([&s] { serve_pty(s); });
    if (wire::is_open(s.adapter.listener))
        s.adapter.threads.emplace_back([&s] { serve_tcp(s); });
}

void stop_adapter_faces(Server &s)
{
    for (std::thread &t : s.adapter.threads)
        t.join();
    s.adapter.threads.clear();
    wire::close_socket(s.adapter.listener);
    if (!s.adapter.pty_path.empty())
        unlink(s.adapter.pty_path.c_str());
    if (s.adapter.pty_slave >= 0)
        close(s.adapter.pty_slave);
    if (s.adapter.pty_master >= 0)
        close(s.adapter.pty_master);
}

} // namespace sim::net
