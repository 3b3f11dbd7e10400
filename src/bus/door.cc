// The door's exchanges over whichever link the bus opened: commands,
// queries, the wait for an acquisition's end, the return to local, and the
// one way a failed exchange ends the run.
#include <cstring>

#include "base/run_end.h"
#include "base/signals.h"
#include "bus/link.h"

namespace
{

// The links, chosen by the resource's prefix and, before a link of the same
// prefix without one, by its resource class.
const Link *const links[] = { &gpib_link, &socket_link, &vxi11_link };

// The resource's last "::" part: its resource class where it has one.
std::string last_part(const std::string &text)
{
    const std::size_t at = text.rfind("::");
    return at == std::string::npos ? std::string() : text.substr(at + 2);
}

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
        if (resource_text.size() >= n && same_word(resource_text.substr(0, n), link->prefix) &&
            (!link->resource_class || same_word(last_part(resource_text.substr(n)), link->resource_class))) {
            prefix_length = n;
            return link;
        }
    }
    return nullptr;
}

void open_bus(Bus &bus, const Resource &resource)
{
    std::size_t prefix_length = 0;
    bus.link = resource.link ? resource.link : find_link(resource.kind, prefix_length);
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

bool send_or_report(Bus &bus, const char *text, const char *failure)
{
    if (bus.link->write(bus, text, static_cast<long>(std::strlen(text))))
        return true;
    bus.link->report(bus, LinkOp::write, failure);
    return false;
}

void send_or_abort(Bus &bus, const char *text, const char *failure)
{
    if (!send_or_report(bus, text, failure))
        release_and_end(bus, 1);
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

long query_whole_or_abort(Bus &bus, const char *text, const char *write_failure, void *reply, long most,
                          const char *read_failure, bool &whole)
{
    bool ended = false;
    long got = query_or_abort(bus, text, write_failure, reply, most, read_failure, &ended);
    auto *bytes = static_cast<char *>(reply);
    while (!ended && got < most) {
        long more = 0;
        if (!bus.link->read(bus, bytes + got, most - got, more, ended))
            fail_exchange(bus, LinkOp::read, read_failure);
        // A read that brings nothing and no end: the reply goes no further.
        if (more == 0 && !ended)
            break;
        got += more;
    }
    whole = ended;
    return got;
}

bool await_or_report(Bus &bus, int own_request, Awaited &awaited)
{
    const Wait waited = bus.link->wait(bus);
    if (waited == Wait::failed) {
        bus.link->report(bus, LinkOp::wait, "");
        return false;
    }
    if (waited == Wait::timed_out) {
        awaited = { Completion::timed_out, 0 };
        return true;
    }
    char byte = 0;
    if (!bus.link->status_byte(bus, byte)) {
        bus.link->report(bus, LinkOp::status_byte, "");
        return false;
    }
    const int value = static_cast<signed char>(byte);
    awaited = { value == static_cast<signed char>(own_request) ? Completion::own : Completion::other, value };
    return true;
}

Awaited await_completion(Bus &bus, int own_request)
{
    Awaited awaited {};
    if (!await_or_report(bus, own_request, awaited))
        release_and_end(bus, 1);
    return awaited;
}

void go_to_local(Bus &bus) { bus.link->go_to_local(bus); }
