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

// The links, chosen by the resource's prefix.
const Link *const links[] = { &gpib_link, &vxi11_link };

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

std::string time_out_named(const Bus &bus)
{
    if (!bus.timeout_chosen)
        return "the time-out";
    const int ms = bus.timeout_ms;
    return "the time-out of " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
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

void open_bus(Bus &bus, const Resource &resource)
{
    std::size_t prefix_length = 0;
    bus.link = find_link(resource.kind, prefix_length);
    bus.resource = resource.text;
    bus.state.reset();
    take_time_out(bus, resource);
    set_signal_release(release_on_signal, &bus);
    bus.link->open(bus, resource);
}

bool can_scan(const Resource &resource)
{
    std::size_t prefix_length = 0;
    const Link *link = find_link(resource.kind, prefix_length);
    return link && link->scan;
}

int scan_bus(Bus &bus, const Resource &resource)
{
    std::size_t prefix_length = 0;
    bus.link = find_link(resource.kind, prefix_length);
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
