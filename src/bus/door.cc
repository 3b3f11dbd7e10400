// The door's exchanges over whichever link the bus opened: commands,
// queries, the wait for an acquisition's end, the return to local, and the
// one way a failed exchange ends the run.
#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/link.h"

namespace
{

// The links, chosen by the resource's prefix and, before a link of the same
// prefix without one, by its resource class.
const Link *const links[] = { &gpib_link, &socket_link, &vxi11_link, &prologix_serial_link,
                              &prologix_tcp_link };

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

void take_time_out(Bus &bus, const Resource &resource)
{
    bus.timeout_ms = DEFAULT_TIMEOUT_MS;
    bus.timeout_chosen = false;
    if (!resource.timeout_chosen)
        return;
    if (!bus.link->time_out_ms) {
        std::fprintf(stderr,
                     "zrvlog: %s: this link keeps its own time-out of %d s; --timeout does not change it\n",
                     resource.text.c_str(), DEFAULT_TIMEOUT_MS / 1000);
        return;
    }
    bus.timeout_ms = bus.link->time_out_ms(resource.timeout_ms);
    bus.timeout_chosen = true;
}

std::string seconds_text(int ms)
{
    char text[32];
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%d s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.3g s", ms / 1000.0);
    return text;
}

std::string time_out_named(const Bus &bus)
{
    return bus.timeout_chosen ? "the time-out of " + seconds_text(bus.timeout_ms) : "the time-out";
}

void report_time_out(const Bus &bus, const char *what)
{
    if (!bus.timeout_chosen)
        return;
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s within %s\n", bus.resource.c_str(), what,
                 time_out_named(bus).c_str());
}

// The link the resource chose when it was read (find_link by its prefix
// alone for one made by hand, as the tests make them).
const Link *link_of(const Resource &resource)
{
    std::size_t prefix_length = 0;
    return resource.link ? resource.link : find_link(resource.kind, prefix_length);
}

void open_bus(Bus &bus, const Resource &resource)
{
    bus.link = link_of(resource);
    bus.resource = resource.text;
    bus.state.reset();
    take_time_out(bus, resource);
    set_signal_release(release_on_signal, &bus);
    bus.link->open(bus, resource);
}

bool can_scan(const Resource &resource)
{
    const Link *link = link_of(resource);
    return link && link->scan;
}

int scan_bus(Bus &bus, const Resource &resource)
{
    bus.link = link_of(resource);
    bus.resource = resource.text;
    bus.state.reset();
    if (!bus.link->scan) {
        std::fprintf(stderr,
                     "zrvlog: %s: this link cannot list what answers on it; name the instrument "
                     "with --resource\n",
                     resource.text.c_str());
        return 1;
    }
    take_time_out(bus, resource);
    set_signal_release(release_on_signal, &bus);
    const int status = bus.link->scan(bus, resource);
    set_signal_release(nullptr, nullptr);
    return status;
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
