// The interrupt channel: a TCP connection from here back to the client's
// listener, on which each service request of an armed link goes as one
// device_intr_srq call, never waiting for its reply. A watcher thread a
// link waits for the instrument's request on a descriptor of its own; its
// end closes that descriptor, which wakes the wait at once.
#include <chrono>

#include "callset.h"
#include "server.h"
#include "wire/record.h"

namespace sim::net
{

namespace
{

constexpr int CONNECT_MS = 3000;
constexpr int SEND_MS = 3000;

void close_channel(IntrChannel &ch) { wire::close_socket(ch.socket); }

// The client's replies (if it sends any) are read and dropped, so that they
// never fill the socket; a channel the client closed is closed here too.
// Called with ch.send held.
void drop_replies(IntrChannel &ch)
{
    std::string record, why;
    while (wire::is_open(ch.socket) && wire::wait_readable(ch.socket, 0, why) == wire::Io::ok)
        if (wire::read_record(ch.socket, record, 4096, 100, why) != wire::RecordRead::ok)
            close_channel(ch);
}

void send_srq(IntrChannel &ch, const std::string &handle)
{
    std::lock_guard lock(ch.send);
    drop_replies(ch);
    if (!wire::is_open(ch.socket))
        return;
    wire::XdrOut out;
    wire::put_call(out, { ++ch.xid, ch.program, ch.version, wire::DEVICE_INTR_SRQ });
    wire::put_opaque(out, handle);
    std::string why;
    if (wire::send_record(ch.socket, out.bytes, SEND_MS, why) != wire::Io::ok)
        close_channel(ch);
}

// Waits for the next request, tells the client, and waits until this link
// has read the status byte (or the watch ends) before watching again: one
// call a request.
void watch(Server &s, Connection &c, DeviceLink &l)
{
    while (!l.stop_watch) {
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return l.written || l.stop_watch; });
        }
        if (l.stop_watch)
            break;
        const int status = sim::ibwait(l.watch_ud, sim::RQS);
        if (l.stop_watch)
            break;
        std::unique_lock lock(s.mutex);
        if (status & sim::ERR) {
            // A failing wait (a scenario's fault): try again a little later.
            s.changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return l.stop_watch.load(); });
            continue;
        }
        if (!(status & sim::RQS))
            continue;
        // Marked before the call goes, so that a status byte read at once
        // is not missed.
        l.srq_sent = true;
        const std::string handle = l.srq_handle;
        lock.unlock();
        send_srq(c.intr, handle);
        lock.lock();
        s.changed.wait(lock, [&] { return !l.srq_sent || l.stop_watch; });
    }
}

} // namespace

std::int32_t create_intr_chan(Connection &c, const wire::RemoteFunc &where)
{
    IntrChannel &ch = c.intr;
    std::lock_guard lock(ch.send);
    if (wire::is_open(ch.socket))
        return wire::VXI11_CHANNEL_EXISTS;
    if (where.family != 0 || where.host_port == 0 || where.host_port > 0xffff)
        return wire::VXI11_NOT_SUPPORTED; // only TCP channels are made
    std::string why;
    const std::string host = wire::ipv4_text(where.host_address);
    if (wire::connect_tcp(ch.socket, host, static_cast<std::uint16_t>(where.host_port), CONNECT_MS, why) !=
        wire::Io::ok) {
        wire::close_socket(ch.socket);
        return wire::VXI11_NO_CHANNEL;
    }
    ch.program = where.program;
    ch.version = where.version;
    return wire::VXI11_NO_ERROR;
}

std::int32_t destroy_intr_chan(Connection &c)
{
    std::lock_guard lock(c.intr.send);
    if (!wire::is_open(c.intr.socket))
        return wire::VXI11_NO_CHANNEL;
    close_channel(c.intr);
    return wire::VXI11_NO_ERROR;
}

std::int32_t enable_srq(Server &s, Connection &c, DeviceLink &l, bool enable, const std::string &handle)
{
    if (!enable) {
        stop_watch(s, l);
        return wire::VXI11_NO_ERROR;
    }
    {
        std::lock_guard lock(s.mutex);
        l.srq_handle = handle;
    }
    if (l.watcher.joinable())
        return wire::VXI11_NO_ERROR; // armed already: the new handle serves
    {
        std::lock_guard lock_descriptors(s.descriptors);
        l.watch_ud = sim::ibdev(0, l.pad, l.sad, 13, 1, 0);
    }
    if (l.watch_ud < 0)
        return wire::VXI11_OUT_OF_RESOURCES;
    l.stop_watch = false;
    {
        std::lock_guard lock(s.mutex);
        l.srq_sent = false;
        l.written = true; // a request may be pending already
    }
    l.watcher = std::thread([&s, &c, &l] { watch(s, c, l); });
    return wire::VXI11_NO_ERROR;
}

void stop_watch(Server &s, DeviceLink &l)
{
    if (!l.watcher.joinable())
        return;
    // Held until the watcher has ended: its descriptor's number is nobody
    // else's meanwhile, so a wait it begins late fails at once.
    std::lock_guard lock_descriptors(s.descriptors);
    {
        std::lock_guard lock(s.mutex);
        l.stop_watch = true;
    }
    s.changed.notify_all();
    sim::ibonl(l.watch_ud, 0);
    l.watcher.join();
    l.watch_ud = -1;
}

void status_byte_read(Server &s, DeviceLink &l)
{
    {
        std::lock_guard lock(s.mutex);
        l.srq_sent = false;
        l.written = false;
    }
    s.changed.notify_all();
}

void message_written(Server &s, DeviceLink &l)
{
    {
        std::lock_guard lock(s.mutex);
        if (l.written)
            return;
        l.written = true;
    }
    s.changed.notify_all();
}

} // namespace sim::net
