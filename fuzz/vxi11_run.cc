#include "vxi11_run.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/run_end.h"
#include "base/signals.h"
#include "bus/vxi11_state.h"
#include "wire/portmap.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "wire/vxi11.h"

#include "run_capture.h"

namespace zfuzz
{

namespace
{

// The most bytes of a record the client reads on each channel (the
// portmapper's answer, a core reply, an interrupt call), as the link reads
// them. Were the link to read more or less, the server's model of what it
// took would only close a connection early, never leave the client waiting.
constexpr std::size_t MAPPER_REPLY_MOST = 4096;
constexpr std::size_t CORE_REPLY_MOST = wire::DATA_MOST + 4096;
constexpr std::size_t INTERRUPT_CALL_MOST = 1024;
// The client's calls: its longest is a write of one input's text.
constexpr std::size_t CALL_MOST = 1 << 20;
// Each of the server's own operations: the client on loopback is at the
// other end, so this is never waited out unless the client is broken.
constexpr int IO_MS = 5000;

std::size_t open_descriptors()
{
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

std::uint32_t be32(const std::string &s, std::size_t at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

void set_be32(std::string &s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

std::string_view rest_of(const wire::XdrIn &in) { return { reinterpret_cast<const char *>(in.at), in.left }; }

} // namespace

namespace loopback
{

// The bytes the client has been sent on one connection and not yet read. The
// client reads exactly one record at a time, so what it will take next is
// known before it takes it.
struct Stream {
    std::string pending;

    // The next record the client reads, taken out; false when the bytes hold
    // no whole one (the client waits for more, or has already failed).
    bool take(std::string &record, std::size_t most)
    {
        std::size_t used = 0;
        if (!wire::parse_record(pending, record, most, used))
            return false;
        pending.erase(0, used);
        return true;
    }
};

// One call the client made on the core channel and the reply it took.
struct Served {
    std::uint32_t procedure = 0;
    std::uint32_t xid = 0;
    std::string arguments;
    std::string reply; // empty when the client got none whole
};

enum class EventKind { begin, await, done, quit };

struct Event {
    EventKind kind = EventKind::begin;
    std::size_t step = 0;   // the await's step
    std::uint16_t port = 0; // where the client listens for the interrupt channel; 0: it polls
};

// What one input's exchange keeps on the server's side.
struct Session {
    const Vxi11Script *script = nullptr;
    wire::Socket mapper, core, interrupt;
    bool mapper_taken = false, core_taken = false; // one connection each
    std::size_t next_core = 0;
    long calls = 0;
    std::uint32_t last_xid = 0;
    Stream core_stream, interrupt_stream, answer_stream;
    bool interrupt_shut = false, interrupt_gone = false;
    std::uint32_t advertised_port = 0;
    std::string handle;
    bool linked = false;
    std::int32_t link = 0;
    std::uint32_t interrupt_xid = 0x49000000;
    std::deque<std::uint32_t> answers_due;
    std::vector<std::string> violations;
    // Shared with the door's thread, under the mutex.
    std::vector<Served> served;
    bool core_gone = false;
};

// The hostile instrument: one thread for the harness's whole life (a thread
// or a listener made for each input would cost more than the input itself),
// serving one session at a time: three kinds of connection from the input,
// told by the door's thread when a session begins, when an await begins and
// when the session is over.
class Server
{
  public:
    Server()
    {
        std::string why;
        if (wire::listen_tcp(mapper_listener_, "127.0.0.1", 0, why) != wire::Io::ok ||
            wire::listen_tcp(core_listener_, "127.0.0.1", 0, why) != wire::Io::ok || pipe(wake_) != 0 ||
            !bind_dead_port()) {
            setup_failure_ = why.empty() ? "pipe or bind" : why;
            return;
        }
        core_port_ = wire::local_port(core_listener_);
        setenv("ZRV_PORTMAPPER_PORT", std::to_string(wire::local_port(mapper_listener_)).c_str(), 1);
        thread_ = std::thread([this] { serve(); });
    }

    ~Server()
    {
        if (thread_.joinable()) {
            post({ EventKind::quit, 0, 0 });
            thread_.join();
            unsetenv("ZRV_PORTMAPPER_PORT");
        }
        wire::close_socket(mapper_listener_);
        wire::close_socket(core_listener_);
        wire::close_socket(dead_);
        for (int fd : wake_)
            if (fd >= 0)
                close(fd);
    }

    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    const std::string &setup_failure() const { return setup_failure_; }

    // The server is idle between sessions, so the session is laid here.
    void begin(const Vxi11Script &script)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s_ = Session {};
            s_.script = &script;
            ended_before_ = sessions_ended_;
        }
        post({ EventKind::begin, 0, 0 });
    }

    void start_await(std::size_t step, std::uint16_t port) { post({ EventKind::await, step, port }); }

    // Ends the session and gives what the server found.
    std::vector<std::string> end(long &calls)
    {
        post({ EventKind::done, 0, 0 });
        std::unique_lock<std::mutex> lock(mutex_);
        seen_.wait(lock, [&] { return sessions_ended_ > ended_before_; });
        calls = static_cast<long>(s_.served.size());
        return s_.violations;
    }

    std::size_t served_count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return s_.served.size();
    }

    // The calls served from `from` on, once the server has read the one
    // whose xid is latest (the client may have found its reply already
    // there, sent with an earlier one, and gone on before the server read
    // it). complete: false when the server closed the channel first.
    std::vector<Served> served_since(std::size_t from, std::uint32_t latest, bool &complete)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        seen_.wait(lock,
                   [&] { return s_.core_gone || (!s_.served.empty() && s_.served.back().xid == latest); });
        complete = !s_.served.empty() && s_.served.back().xid == latest;
        return { s_.served.begin() + static_cast<long>(std::min(from, s_.served.size())), s_.served.end() };
    }

  private:
    // A port bound but never listened on: a connection to it is refused at
    // once, and no other program can take it meanwhile.
    bool bind_dead_port()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        dead_.handle = fd;
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
            return false;
        dead_port_ = wire::local_port(dead_);
        return dead_port_ != 0;
    }

    void post(const Event &e)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(e);
        }
        const char byte = 1;
        if (write(wake_[1], &byte, 1) != 1)
            std::abort();
    }

    void serve()
    {
        for (;;) {
            pollfd fds[6];
            wire::Socket *owners[6] = {};
            nfds_t n = 0;
            fds[n++] = pollfd { wake_[0], POLLIN, 0 };
            if (in_session_) {
                wire::Socket *const open[] = { s_.mapper_taken ? nullptr : &mapper_listener_, &s_.mapper,
                                               s_.core_taken ? nullptr : &core_listener_, &s_.core,
                                               &s_.interrupt };
                for (wire::Socket *s : open)
                    if (s && wire::is_open(*s)) {
                        owners[n] = s;
                        fds[n++] = pollfd { static_cast<int>(s->handle), POLLIN, 0 };
                    }
            }
            if (poll(fds, n, -1) < 0)
                continue;
            for (nfds_t i = 1; i < n; ++i)
                if (fds[i].revents != 0 && wire::is_open(*owners[i]))
                    on_readable(*owners[i]);
            if (fds[0].revents != 0 && !take_events())
                return;
        }
    }

    void violation(const std::string &what)
    {
        if (s_.violations.size() < 8)
            s_.violations.push_back(what);
    }

    // The core channel is closed (or never came): no call is read after.
    void close_core()
    {
        wire::close_socket(s_.core);
        std::lock_guard<std::mutex> lock(mutex_);
        s_.core_gone = true;
        seen_.notify_all();
    }

    // Closes the session's connections, and any the client left waiting to
    // be taken, so the next session starts with none.
    void end_session()
    {
        wire::close_socket(s_.mapper);
        wire::close_socket(s_.interrupt);
        close_core();
        for (wire::Socket *listener : { &mapper_listener_, &core_listener_ }) {
            wire::Socket stale;
            std::string why;
            while (wire::accept_tcp(*listener, stale, 0, why) == wire::Io::ok)
                wire::close_socket(stale);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        in_session_ = false;
        ++sessions_ended_;
        seen_.notify_all();
    }

    // false once the harness goes.
    bool take_events()
    {
        char bytes[64];
        if (read(wake_[0], bytes, sizeof bytes) <= 0)
            return true;
        std::deque<Event> events;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events.swap(events_);
        }
        for (const Event &e : events) {
            switch (e.kind) {
            case EventKind::begin: {
                std::lock_guard<std::mutex> lock(mutex_);
                in_session_ = true;
                break;
            }
            case EventKind::await:
                if (in_session_)
                    serve_await(e);
                break;
            case EventKind::done:
                if (in_session_)
                    end_session();
                break;
            case EventKind::quit:
                if (in_session_)
                    end_session();
                return false;
            }
        }
        return true;
    }

    void on_readable(wire::Socket &s)
    {
        std::string why;
        if (&s == &mapper_listener_ || &s == &core_listener_) {
            // One connection each: the lookup, then the core channel.
            const bool mapper = &s == &mapper_listener_;
            if (wire::accept_tcp(s, mapper ? s_.mapper : s_.core, 0, why) == wire::Io::ok)
                (mapper ? s_.mapper_taken : s_.core_taken) = true;
            return;
        }
        if (&s == &s_.mapper)
            return answer_mapper();
        if (&s == &s_.core)
            return answer_core();
        take_interrupt_reply();
    }

    // A message the chunk gives, xid patched in, or its raw bytes.
    std::string content(const Chunk &c, std::uint32_t xid) const
    {
        std::string m;
        if (c.flags & CHUNK_BARE) {
            wire::XdrOut header;
            wire::put_accepted_reply(header, xid, wire::SUCCESS);
            m = header.bytes;
        }
        m += c.bytes;
        if (!(c.flags & (CHUNK_KEEP_XID | CHUNK_BARE)) && m.size() >= 4)
            set_be32(m, 0, xid);
        return m;
    }

    std::string marked(const Chunk &c, const std::string &message) const
    {
        return wire::mark_record(message, c.fragment == 0 ? 0x7fffffff : c.fragment);
    }

    // The lookup: one GETPORT call, one answer (the input's first), closed.
    void answer_mapper()
    {
        std::string call, why;
        if (wire::read_record(s_.mapper, call, CALL_MOST, IO_MS, why) != wire::RecordRead::ok) {
            wire::close_socket(s_.mapper);
            return;
        }
        wire::XdrIn in = wire::xdr_reader(call);
        wire::CallHeader h;
        const bool is_call = wire::get_call(in, h);
        const wire::Mapping m = wire::get_mapping(in);
        if (!is_call || h.program != wire::PMAP_PROGRAM || h.version != wire::PMAP_VERSION ||
            h.procedure != wire::PMAPPROC_GETPORT || !in.ok || m.program != wire::VXI11_CORE_PROGRAM ||
            m.version != wire::VXI11_VERSION || m.protocol != wire::IPPROTO_TCP_NUMBER)
            violation("the client's portmapper call is not GETPORT of the core channel over TCP");
        if (!s_.script->mapper.empty()) {
            const std::string bytes = mapper_bytes(s_.script->mapper.front(), h.xid);
            if (!leads_elsewhere(bytes, h.xid))
                wire::send_all(s_.mapper, bytes.data(), bytes.size(), IO_MS, why);
        }
        wire::close_socket(s_.mapper);
    }

    // A port in the answer is made the core channel's (odd) or the dead
    // one (even), so the client never reaches another program on this
    // machine; 0 and more than 16 bits pass as they are.
    std::string mapper_bytes(const Chunk &c, std::uint32_t xid) const
    {
        if (c.flags & CHUNK_RAW)
            return c.bytes;
        std::string message = content(c, xid);
        wire::XdrIn in = wire::xdr_reader(message);
        std::uint32_t detail = 0;
        if (wire::get_reply(in, xid, detail) == wire::ReplyStatus::success && in.left >= 4) {
            const std::size_t at = message.size() - in.left;
            const std::uint32_t port = be32(message, at);
            if (port >= 1 && port <= 0xffff)
                set_be32(message, at, port & 1 ? core_port_ : dead_port_);
        }
        return marked(c, message);
    }

    // Raw bytes are not patched: an answer in them that names another port
    // is not sent at all.
    bool leads_elsewhere(const std::string &bytes, std::uint32_t xid) const
    {
        std::string record;
        std::size_t used = 0;
        if (!wire::parse_record(bytes, record, MAPPER_REPLY_MOST, used))
            return false;
        wire::XdrIn in = wire::xdr_reader(record);
        std::uint32_t detail = 0;
        const bool success = wire::get_reply(in, xid, detail) == wire::ReplyStatus::success;
        const std::uint32_t port = wire::get_u32(in);
        return success && in.ok && port >= 1 && port <= 0xffff && port != core_port_ && port != dead_port_;
    }

    // One call, one reply from the input; no reply left, or one the client
    // cannot take whole, and the channel closes.
    void answer_core()
    {
        std::string call, why;
        if (wire::read_record(s_.core, call, CALL_MOST, IO_MS, why) != wire::RecordRead::ok)
            return close_core();
        wire::XdrIn in = wire::xdr_reader(call);
        wire::CallHeader h;
        if (!wire::get_call(in, h) || h.program != wire::VXI11_CORE_PROGRAM ||
            h.version != wire::VXI11_VERSION)
            violation("the client sent a core channel call that is not one");
        if (s_.calls > 0 && h.xid == s_.last_xid)
            violation("two calls in a row with the same xid");
        ++s_.calls;
        s_.last_xid = h.xid;
        Served served { h.procedure, h.xid, std::string(rest_of(in)), {} };
        note_arguments(h.procedure, served.arguments);
        // No reply left: the client may still have one from an earlier chunk.
        const bool left = s_.next_core < s_.script->core.size();
        std::string bytes;
        if (left) {
            const Chunk &c = s_.script->core[s_.next_core++];
            bytes = c.flags & CHUNK_RAW ? c.bytes : marked(c, content(c, h.xid));
        }
        s_.core_stream.pending += bytes;
        const bool whole = s_.core_stream.take(served.reply, CORE_REPLY_MOST);
        if (h.procedure == wire::CREATE_LINK && whole)
            note_link(h.xid, served.reply);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s_.served.push_back(std::move(served));
            seen_.notify_all();
        }
        if (!left || wire::send_all(s_.core, bytes.data(), bytes.size(), IO_MS, why) != wire::Io::ok ||
            !whole)
            close_core();
    }

    // The link create_link's reply gives the client, as it reads it.
    void note_link(std::uint32_t xid, const std::string &reply)
    {
        wire::XdrIn in = wire::xdr_reader(reply);
        std::uint32_t detail = 0;
        if (wire::get_reply(in, xid, detail) != wire::ReplyStatus::success || wire::get_i32(in) != 0)
            return;
        const std::int32_t link = wire::get_i32(in);
        wire::get_u32(in);
        wire::get_u32(in);
        if (in.ok) {
            s_.link = link;
            s_.linked = true;
        }
    }

    // What the client says in its calls: the link each names (all but
    // the interrupt channel's own start with it), where it listens for the
    // interrupt channel and the handle its requests must carry.
    void note_arguments(std::uint32_t procedure, const std::string &arguments)
    {
        wire::XdrIn in = wire::xdr_reader(arguments);
        if (procedure != wire::CREATE_LINK && procedure != wire::CREATE_INTR_CHAN &&
            procedure != wire::DESTROY_INTR_CHAN) {
            wire::XdrIn link = in;
            if (!s_.linked || wire::get_i32(link) != s_.link || !link.ok)
                violation("a call names another link than create_link gave");
        }
        if (procedure == wire::CREATE_INTR_CHAN) {
            const wire::RemoteFunc f = wire::get_remote_func(in);
            if (!in.ok || f.program != wire::VXI11_INTR_PROGRAM || f.version != wire::VXI11_VERSION ||
                f.family != 0)
                violation("create_intr_chan's arguments do not name a TCP interrupt channel");
            s_.advertised_port = f.host_port;
        } else if (procedure == wire::DEVICE_ENABLE_SRQ) {
            const wire::EnableSrqParms p = wire::get_enable_srq_parms(in);
            if (!in.ok || !p.enable)
                violation("device_enable_srq's arguments do not enable a handle");
            s_.handle = p.handle;
        }
    }

    std::string interrupt_bytes(const Chunk &c)
    {
        if (c.flags & CHUNK_RAW)
            return c.bytes;
        wire::XdrOut m;
        if (c.flags & CHUNK_BARE)
            wire::put_call(m, { ++s_.interrupt_xid, wire::VXI11_INTR_PROGRAM, wire::VXI11_VERSION,
                                wire::DEVICE_INTR_SRQ });
        m.bytes += c.bytes;
        if (c.flags & CHUNK_OWN_HANDLE)
            wire::put_opaque(m, s_.handle);
        return marked(c, m.bytes);
    }

    // Sends bytes on the interrupt channel. Every call in them the client
    // can read is one it answers, in order, whenever it reads it.
    bool send_interrupt(const std::string &bytes)
    {
        s_.interrupt_stream.pending += bytes;
        s_.answer_stream.pending += bytes;
        std::string record;
        while (s_.answer_stream.take(record, INTERRUPT_CALL_MOST)) {
            wire::XdrIn in = wire::xdr_reader(record);
            wire::CallHeader h;
            if (wire::get_call(in, h))
                s_.answers_due.push_back(h.xid);
        }
        std::string why;
        return wire::send_all(s_.interrupt, bytes.data(), bytes.size(), IO_MS, why) == wire::Io::ok;
    }

    // Takes the records the client will read as it waits, up to the first
    // that is its own request: true when there is one.
    bool client_takes_request()
    {
        std::string record;
        while (s_.interrupt_stream.take(record, INTERRUPT_CALL_MOST)) {
            wire::XdrIn in = wire::xdr_reader(record);
            wire::CallHeader h;
            if (!wire::get_call(in, h) || h.program != wire::VXI11_INTR_PROGRAM ||
                h.procedure != wire::DEVICE_INTR_SRQ)
                continue;
            const std::string_view handle = wire::get_srq_handle(in);
            if (in.ok && handle == s_.handle)
                return true;
        }
        return false;
    }

    // The calls of one await, until the client has its request; without one
    // the channel is shut for writing, so the client's wait ends at once.
    void serve_await(const Event &e)
    {
        // A client that has closed the channel may be gone by now, its
        // listener with it: its await ended on what was already there.
        if (e.port == 0 || s_.interrupt_shut || s_.interrupt_gone)
            return;
        if (e.port != s_.advertised_port)
            violation("the client listens for its interrupt channel on another port than it named");
        std::string why;
        if (!wire::is_open(s_.interrupt) &&
            wire::connect_tcp(s_.interrupt, "127.0.0.1", e.port, IO_MS, why) != wire::Io::ok) {
            violation("the client's interrupt listener takes no connection: " + why);
            return;
        }
        if (client_takes_request())
            return;
        for (const Chunk &c : s_.script->steps[e.step].interrupts) {
            if (!send_interrupt(interrupt_bytes(c)))
                break;
            if (client_takes_request())
                return;
        }
        shutdown(static_cast<int>(s_.interrupt.handle), SHUT_WR);
        s_.interrupt_shut = true;
    }

    void take_interrupt_reply()
    {
        std::string record, why;
        if (wire::read_record(s_.interrupt, record, INTERRUPT_CALL_MOST, IO_MS, why) !=
            wire::RecordRead::ok) {
            wire::close_socket(s_.interrupt);
            s_.interrupt_gone = true;
            return;
        }
        if (s_.answers_due.empty()) {
            violation("the client answered an interrupt call it could not have read");
            return;
        }
        wire::XdrIn in = wire::xdr_reader(record);
        std::uint32_t detail = 0;
        if (wire::get_reply(in, s_.answers_due.front(), detail) == wire::ReplyStatus::malformed)
            violation("the client's answer on the interrupt channel is not a reply to the call");
        s_.answers_due.pop_front();
    }

    std::string setup_failure_;
    int wake_[2] = { -1, -1 };
    wire::Socket mapper_listener_, core_listener_;
    std::uint16_t core_port_ = 0;
    wire::Socket dead_;
    std::uint16_t dead_port_ = 0;
    std::thread thread_;
    Session s_; // laid by begin while the server is idle, then the server's

    std::mutex mutex_; // guards events_, in_session_, sessions_ended_ and what of s_ the door reads
    std::condition_variable seen_;
    std::deque<Event> events_;
    bool in_session_ = false;
    long sessions_ended_ = 0;
    long ended_before_ = 0; // sessions_ended_ as the latest session began
};

} // namespace loopback

namespace
{

using loopback::Served;
using loopback::Server;

// The data of the device_read replies the client took, in order, as their
// bytes give it (up to the first read it could not have taken).
std::string read_data(const std::vector<Served> &served)
{
    std::string data;
    for (const Served &s : served) {
        if (s.procedure != wire::DEVICE_READ)
            continue;
        wire::XdrIn args = wire::xdr_reader(s.arguments);
        const wire::ReadParms parms = wire::get_read_parms(args);
        wire::XdrIn in = wire::xdr_reader(s.reply);
        std::uint32_t detail = 0;
        if (wire::get_reply(in, s.xid, detail) != wire::ReplyStatus::success || wire::get_i32(in) != 0)
            break;
        wire::get_i32(in); // the reason
        const std::string_view got = wire::get_opaque(in, parms.request_size);
        if (!in.ok)
            break;
        data += got;
    }
    return data;
}

// The device_write calls hold the text up to its first NUL (the door's
// texts are C strings), the END flag on the last piece and only there.
bool wrote_text(const std::vector<Served> &served, const std::string &text)
{
    std::string written;
    bool ended = false;
    for (const Served &s : served) {
        if (s.procedure != wire::DEVICE_WRITE)
            continue;
        wire::XdrIn in = wire::xdr_reader(s.arguments);
        const wire::WriteParms p = wire::get_write_parms(in);
        if (!in.ok || ended)
            return false;
        written += p.data;
        ended = (p.flags & wire::FLAG_END) != 0;
    }
    return ended && written == text.substr(0, text.find('\0'));
}

// The status byte of the latest device_readstb reply the client took; -1
// when it took none.
int latest_status_byte(const std::vector<Served> &served)
{
    int byte = -1;
    for (const Served &s : served) {
        if (s.procedure != wire::DEVICE_READSTB)
            continue;
        wire::XdrIn in = wire::xdr_reader(s.reply);
        std::uint32_t detail = 0;
        if (wire::get_reply(in, s.xid, detail) != wire::ReplyStatus::success || wire::get_i32(in) != 0)
            continue;
        const std::uint32_t value = wire::get_u32(in);
        if (in.ok)
            byte = static_cast<int>(value & 0xff);
    }
    return byte;
}

// The calls the step made, once the server has read them all; false when
// it cannot have (it closed the channel first), so nothing is known of them.
bool step_calls(Bus &bus, Server &server, std::size_t from, std::vector<Served> &calls)
{
    bool complete = false;
    calls = server.served_since(from, vxi11_state(bus).xid, complete);
    return complete;
}

void run_step(Bus &bus, Server &server, const Vxi11Script &script, std::size_t index, Vxi11Outcome &o)
{
    const DoorStep &step = script.steps[index];
    const std::size_t from = server.served_count();
    std::vector<Served> calls;
    switch (step.op) {
    case DoorOp::query: {
        // Exactly the buffer's size, so AddressSanitizer sees a byte past it.
        std::unique_ptr<unsigned char[]> reply(new unsigned char[step.count]);
        bool ended = false;
        const long got = query_or_abort(bus, step.text.c_str(), "Unable to send the query", reply.get(),
                                        static_cast<long>(step.count), "Unable to read the reply", &ended);
        if (got < 0 || got > static_cast<long>(step.count)) {
            o.violations.push_back("a query delivered " + std::to_string(got) + " bytes into a buffer of " +
                                   std::to_string(step.count));
            return;
        }
        const std::string delivered(reinterpret_cast<const char *>(reply.get()),
                                    static_cast<std::size_t>(got));
        o.queried.push_back(delivered);
        if (!step_calls(bus, server, from, calls))
            break;
        if (delivered != read_data(calls))
            o.violations.push_back("a query delivered other bytes than the instrument's reads held");
        if (!wrote_text(calls, step.text))
            o.violations.push_back("a query went out otherwise than as its text, END on its last piece");
        break;
    }
    case DoorOp::send:
        send_or_abort(bus, step.text.c_str(), "Unable to send the command");
        if (step_calls(bus, server, from, calls) && !wrote_text(calls, step.text))
            o.violations.push_back("a command went out otherwise than as its text, END on its last piece");
        break;
    case DoorOp::block: {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[step.count + 1]);
        const BlockExpected expected { static_cast<long>(step.count),
                                       static_cast<BlockPlace>(step.place),
                                       "CURVE?",
                                       1,
                                       1,
                                       "WAVEFORM READ" };
        const BlockRead seen = read_block(bus, buffer.get(), expected);
        if (!step_calls(bus, server, from, calls))
            break;
        const std::string sent = read_data(calls);
        const std::size_t head = 2 + static_cast<std::size_t>(seen.digit_count);
        if (seen.stored != seen.asked || sent.size() != head + static_cast<std::size_t>(seen.stored) ||
            sent.compare(head, std::string::npos, reinterpret_cast<const char *>(buffer.get()),
                         static_cast<std::size_t>(seen.stored)) != 0)
            o.violations.push_back("a block's data differs from what the instrument's reads held");
        break;
    }
    case DoorOp::await: {
        Vxi11State &s = vxi11_state(bus);
        const bool channel = !s.polling && wire::is_open(s.listener);
        server.start_await(index, channel ? wire::local_port(s.listener) : std::uint16_t(0));
        const Awaited a = await_completion(bus, step.own_request);
        o.awaited.push_back(a);
        if (a.how == Completion::timed_out || !step_calls(bus, server, from, calls))
            break;
        // Polled or asked after the request, the byte is a device_readstb's.
        const int byte = latest_status_byte(calls);
        if (byte < 0)
            o.violations.push_back("an await gave a status byte without a device_readstb reply");
        else if (static_cast<signed char>(byte) != a.status_byte)
            o.violations.push_back("an await gave another status byte than the instrument's reply held");
        if ((a.how == Completion::own) != (a.status_byte == static_cast<signed char>(step.own_request)))
            o.violations.push_back("an await's completion does not follow from its status byte");
        break;
    }
    case DoorOp::local:
        go_to_local(bus);
        break;
    }
}

} // namespace

Vxi11Harness::Vxi11Harness() : server_(std::make_unique<loopback::Server>()) {}

Vxi11Harness::~Vxi11Harness() = default;

Vxi11Outcome Vxi11Harness::run(const Vxi11Script &script)
{
    Vxi11Outcome o;
    Server &server = *server_;
    if (!server.setup_failure().empty()) {
        o.violations.push_back("the loopback instrument cannot listen: " + server.setup_failure());
        return o;
    }
    const std::size_t descriptors = open_descriptors();
    {
        server.begin(script);
        Resource resource;
        if (!parse_resource("TCPIP::127.0.0.1::inst0::INSTR", resource).empty())
            std::abort();
        Bus bus;
        Capture out(stdout);
        Capture err(stderr);
        set_run_end_handler(&throw_end);
        try {
            open_bus(bus, resource);
            for (std::size_t i = 0; i < script.steps.size(); ++i) {
                run_step(bus, server, script, i, o);
                ++o.steps_done;
            }
            release_and_end(bus, 0);
        } catch (const RunEnded &end) {
            o.status = end.status;
        }
        set_run_end_handler(nullptr);
        set_signal_release(nullptr, nullptr);
        o.out = out.finish();
        o.err = err.finish();
        const std::vector<std::string> found = server.end(o.core_calls);
        o.violations.insert(o.violations.end(), found.begin(), found.end());
    }

    if (o.status != 0 && o.status != 1)
        o.violations.push_back("the run ended with status " + std::to_string(o.status));
    if (o.status == 0 && o.steps_done != script.steps.size())
        o.violations.push_back("a run released normally before its last operation");
    // Every failure end names what failed, and why, on standard error.
    if (o.status == 1) {
        bool said = o.err.find("zrvlog: ") != std::string::npos &&
                    o.err.find(" reply is not a ") != std::string::npos;
        for (std::size_t at = o.err.find(" failed: "); at != std::string::npos && !said;
             at = o.err.find(" failed: ", at + 1))
            said = at + 9 < o.err.size() && o.err[at + 9] != '\n';
        if (!said)
            o.violations.push_back("a failure end that does not say what failed and why");
    }
    if (o.err.find(": success") != std::string::npos)
        o.violations.push_back("a failure said to be a success");
    if (open_descriptors() != descriptors)
        o.violations.push_back("the link left a socket open after its release");
    return o;
}

Vxi11Outcome Vxi11Harness::run_input(const std::uint8_t *data, std::size_t size)
{
    return run(decode_vxi11(data, size));
}

std::string describe(const std::vector<std::string> &violations)
{
    std::string s;
    for (const std::string &v : violations)
        s += v + "\n";
    return s;
}

} // namespace zfuzz
