#include "wire/serial.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "wire/deadline.h"

namespace wire
{

namespace
{

int fd_of(const SerialPort &p) { return static_cast<int>(p.handle); }

Io failed(std::string &why, const char *what, int error)
{
    why = std::string(what) + ": " + std::strerror(error);
    return Io::failed;
}

// The termios speed of a rate; 0 for one it has none for.
speed_t speed_of(long baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return 0;
    }
}

// Waits for events until the deadline: ok, timed_out, or failed with why.
Io wait_for(int fd, short events, const Deadline &deadline, std::string &why)
{
    for (;;) {
        pollfd p { fd, events, 0 };
        const int n = poll(&p, 1, remaining_ms(deadline));
        if (n > 0)
            return Io::ok;
        if (n == 0) {
            why = "timed out";
            return Io::timed_out;
        }
        if (errno != EINTR)
            return failed(why, "poll", errno);
    }
}

} // namespace

Io open_serial(SerialPort &out, const std::string &device, long baud, std::string &why)
{
    const speed_t speed = speed_of(baud);
    if (speed == 0) {
        why = "no such rate: " + std::to_string(baud);
        return Io::failed;
    }
    // Non-blocking, so that neither the open (a modem line) nor a read waits
    // outside the poll; not the controlling terminal.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(why, device.c_str(), errno);
    termios t {};
    if (tcgetattr(fd, &t) != 0) {
        const int e = errno;
        close(fd);
        return failed(why, "not a serial port", e);
    }
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 0 a read of nothing would give 0, as the end of the stream
    // does; with 1 it gives EAGAIN (the descriptor is non-blocking).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        const int e = errno;
        close(fd);
        return failed(why, "tcsetattr", e);
    }
    out.handle = fd;
    return Io::ok;
}

Io send_serial(SerialPort &p, const void *data, std::size_t count, int timeout_ms, std::string &why)
{
    const Deadline deadline = deadline_after(timeout_ms);
    const char *at = static_cast<const char *>(data);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = write(fd_of(p), at + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return failed(why, "write", errno);
        if (const Io io = wait_for(fd_of(p), POLLOUT, deadline, why); io != Io::ok)
            return io;
    }
    return Io::ok;
}

Io receive_serial(SerialPort &p, void *data, std::size_t count, std::size_t &got, int timeout_ms,
                  std::string &why)
{
    got = 0;
    const Deadline deadline = deadline_after(timeout_ms);
    for (;;) {
        const ssize_t n = read(fd_of(p), data, count);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Io::ok;
        }
        if (n == 0 || errno == EIO) {
            // A pseudo-terminal whose other side closed, an adapter unplugged.
            why = "the port was closed at its other end";
            return Io::closed;
        }
        if (errno != EAGAIN && errno != EINTR)
            return failed(why, "read", errno);
        if (passed(deadline) || timeout_ms == 0) {
            why = "timed out";
            return Io::timed_out;
        }
        if (const Io io = wait_for(fd_of(p), POLLIN, deadline, why); io != Io::ok)
            return io;
    }
}

void close_serial(SerialPort &p)
{
    if (p.handle == -1)
        return;
    close(fd_of(p));
    p.handle = -1;
}

void pause_ms(int ms)
{
    timespec t { ms / 1000, (ms % 1000) * 1000000L };
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

} // namespace wire
