// The GPIB adapter's byte stream: a serial port or a TCP connection, every
// operation within the link's time-out, and the stale bytes thrown away
// before each command.
#include <algorithm>

#include "base/signals.h"
#include "bus/prologix_state.h"
#include "wire/deadline.h"

namespace
{

// The most one receive takes: a curve of a long record comes in a few.
constexpr std::size_t RECEIVE_MOST = 1 << 16;

} // namespace

bool prologix_failed(PrologixState &s, const char *operation, const std::string &why)
{
    s.failure = { operation, why };
    return false;
}

bool open_stream(PrologixState &s, const Resource &resource)
{
    std::string why;
    if (s.serial) {
        s.where = resource.device;
        if (wire::open_serial(s.port, resource.device, PROLOGIX_BAUD, why) != wire::Io::ok)
            return prologix_failed(s, "open", "cannot open the serial port " + why);
        return true;
    }
    s.where = resource.host + ":" + std::to_string(resource.port);
    if (!wire::start_sockets(why))
        return prologix_failed(s, "connect", why);
    const wire::Io connected = wire::connect_tcp(
        s.socket, resource.host, static_cast<std::uint16_t>(resource.port), s.timeout_ms, why);
    end_run_if_signalled();
    if (connected != wire::Io::ok)
        return prologix_failed(s, "connect",
                               "no adapter answers on " + s.where + " (" +
                                   (connected == wire::Io::timed_out
                                        ? "no connection within " + seconds_text(s.timeout_ms)
                                        : why) +
                                   ")");
    return true;
}

void close_stream(PrologixState &s)
{
    wire::close_serial(s.port);
    wire::close_socket(s.socket);
}

bool send_bytes(PrologixState &s, const std::string &bytes, const char *operation)
{
    if (s.lost)
        return prologix_failed(s, operation, "the link to the adapter is lost");
    std::string why;
    const wire::Io sent = s.serial ? wire::send_serial(s.port, bytes.data(), bytes.size(), s.timeout_ms, why)
                                   : wire::send_all(s.socket, bytes.data(), bytes.size(), s.timeout_ms, why);
    end_run_if_signalled();
    if (sent == wire::Io::ok)
        return true;
    s.lost = true;
    return prologix_failed(s, operation,
                           sent == wire::Io::timed_out
                               ? "the adapter took nothing within " + seconds_text(s.timeout_ms)
                           : sent == wire::Io::closed ? std::string("the adapter closed the connection")
                                                      : why);
}

bool receive_more(PrologixState &s, int ms, const char *operation)
{
    if (s.lost)
        return prologix_failed(s, operation, "the link to the adapter is lost");
    s.ahead.resize(RECEIVE_MOST);
    s.ahead_at = 0;
    std::size_t got = 0;
    std::string why;
    const wire::Io io = s.serial ? wire::receive_serial(s.port, s.ahead.data(), RECEIVE_MOST, got, ms, why)
                                 : wire::receive_some(s.socket, s.ahead.data(), RECEIVE_MOST, got, ms, why);
    s.ahead.resize(io == wire::Io::ok ? got : 0);
    end_run_if_signalled();
    if (io == wire::Io::ok)
        return true;
    if (io != wire::Io::timed_out)
        s.lost = true;
    else
        s.late_bytes_due = true;
    return prologix_failed(s, operation,
                           io == wire::Io::timed_out ? "no reply within " + seconds_text(s.timeout_ms)
                           : io == wire::Io::closed  ? std::string("the adapter closed the connection")
                                                     : why);
}

bool discard_stale(PrologixState &s)
{
    const wire::Deadline deadline = wire::deadline_after(s.timeout_ms);
    // The rest of a reply not read to its end comes whole first.
    while (s.reading) {
        const std::size_t left = s.ahead.size() - s.ahead_at;
        s.ahead_at +=
            scan_reply(s.scan, reinterpret_cast<const unsigned char *>(s.ahead.data()) + s.ahead_at, left);
        if (s.scan.state == ReplyScan::State::ended) {
            s.reading = false;
            break;
        }
        if (!receive_more(s, wire::remaining_ms(deadline), "++read"))
            return false;
    }
    // Then whatever else has come: late bytes, an answer nobody asked for.
    // After a time-out the adapter may still be sending: until it has been
    // silent for its own time-out (and a little more for the way here).
    s.ahead.clear();
    s.ahead_at = 0;
    const int quiet_ms = s.late_bytes_due ? s.read_tmo_ms + 100 : 0;
    s.late_bytes_due = false;
    while (!s.lost) {
        std::size_t got = 0;
        std::string why;
        char scrap[4096];
        const int wait_ms = std::min(quiet_ms, std::max(0, wire::remaining_ms(deadline)));
        const wire::Io io = s.serial ? wire::receive_serial(s.port, scrap, sizeof scrap, got, wait_ms, why)
                                     : wire::receive_some(s.socket, scrap, sizeof scrap, got, wait_ms, why);
        if (io == wire::Io::timed_out)
            break;
        if (io != wire::Io::ok) {
            s.lost = true;
            return prologix_failed(s, "write",
                                   io == wire::Io::closed ? "the adapter closed the connection" : why);
        }
        if (wire::passed(deadline))
            return prologix_failed(s, "write",
                                   "the adapter did not stop sending within " + seconds_text(s.timeout_ms));
    }
    return true;
}

bool answer(PrologixState &s, const char *operation, std::string &line, int ms)
{
    const wire::Deadline deadline = wire::deadline_after(ms < 0 ? s.timeout_ms : ms);
    line.clear();
    for (;;) {
        while (s.ahead_at < s.ahead.size()) {
            const char c = s.ahead[s.ahead_at++];
            line += c;
            if (c == '\n') {
                line = answer_line(line);
                return true;
            }
            if (line.size() > 256)
                return prologix_failed(s, operation, "an answer longer than any the adapter gives");
        }
        if (!receive_more(s, wire::remaining_ms(deadline), operation))
            return false;
    }
}
