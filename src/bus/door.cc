// The door's exchanges over whichever link the bus opened: commands,
// queries, the wait for an acquisition's end, the return to local, and the
// one way a failed exchange ends the run.
#include <cstring>

#include "base/run_end.h"
#include "base/signals.h"
#include "bus/link.h"

namespace
{

// The links, chosen by the resource's prefix.
const Link *const links[] = { &gpib_link, &vxi11_link, &prologix_serial_link, &prologix_tcp_link };

const char *release_on_signal(void *context)
{
    Bus &bus = *static_cast<Bus *>(context);
    return bus.link && bus.link->release(bus) ? bus.link->released : nullptr;
}

} // namespace

const Link *find_link(const std::string &resource_text, std::size_t &prefix_length)
{
    for (const Link *link : links) {
        const std::size_t n = std::strlen(link->prefix);
        if (resource_text.size() >= n && same_word(resource_text.substr(0, n), link->prefix)) {
            prefix_length = n;
            return link;
        }
    }
    return nullptr;
}

void open_bus(Bus &bus, const Resource &resource)
{
    std::size_t prefix_length = 0;
    bus.link = find_link(resource.kind, prefix_length);
    bus.resource = resource.text;
    bus.state.reset();
    set_signal_release(release_on_signal, &bus);
    bus.link->open(bus, resource);
}

void fail_exchange(Bus &bus, LinkOp op, const char *what)
{
    bus.link->report(bus, op, what);
    release_and_end(bus, 1);
}

void release_and_end(Bus &bus, int status)
{
    bus.link->release(bus);
    end_run(status);
}

void send_or_abort(Bus &bus, const char *text, const char *failure)
{
    if (!bus.link->write(bus, text, static_cast<long>(std::strlen(text))))
        fail_exchange(bus, LinkOp::write, failure);
}

long query_or_abort(Bus &bus, const char *text, const char *write_failure, void *reply, long most,
                    const char *read_failure, bool *ended)
{
    send_or_abort(bus, text, write_failure);
    long got = 0;
    bool at_end = false;
    if (!bus.link->read(bus, reply, most, got, at_end))
        fail_exchange(bus, LinkOp::read, read_failure);
    if (ended)
        *ended = at_end;
    return got;
}

Awaited await_completion(Bus &bus, int own_request)
{
    const Wait waited = bus.link->wait(bus);
    if (waited == Wait::failed)
        fail_exchange(bus, LinkOp::wait, "");
    if (waited == Wait::timed_out)
        return { Completion::timed_out, 0 };
    char byte = 0;
    if (!bus.link->status_byte(bus, byte))
        fail_exchange(bus, LinkOp::status_byte, "");
    const int value = static_cast<signed char>(byte);
    return { value == static_cast<signed char>(own_request) ? Completion::own : Completion::other, value };
}

void go_to_local(Bus &bus) { bus.link->go_to_local(bus); }
