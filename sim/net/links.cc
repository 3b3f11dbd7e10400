// Links: a device name taken apart into a GPIB address, one device
// descriptor of the call set a link, the descriptor's settings as the
// network's calls ask for them, and the one device lock the links share.
#include <cctype>
#include <chrono>
#include <string_view>

#include "callset.h"
#include "server.h"

namespace sim::net
{

namespace
{

// The time-out codes' lengths in microseconds: code 1 is 10 us, 17 is 1000 s.
constexpr double timeout_us[] = { 0,     10,    30,  100, 300,  1e3,  3e3,   10e3,  30e3,
                                  100e3, 300e3, 1e6, 3e6, 10e6, 30e6, 100e6, 300e6, 1000e6 };

bool starts_with_word(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// A decimal number of one or two digits from 0 to most.
bool small_number(std::string_view text, int most, int &value)
{
    if (text.empty() || text.size() > 2)
        return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + (ch - '0');
    }
    return value <= most;
}

// "inst0" (the scenario's instrument), "gpib0,N" or "gpib0,N,S". Gives the
// error of a name that names no device here.
std::int32_t parse_device(const Server &s, std::string_view name, int &pad, int &sad)
{
    sad = 0;
    if (name.size() == 5 && starts_with_word(name, "inst") && name[4] == '0') {
        pad = s.scenario.address;
        return wire::VXI11_NO_ERROR;
    }
    if (!starts_with_word(name, "gpib"))
        return wire::VXI11_NOT_ACCESSIBLE;
    std::string_view rest = name.substr(4);
    const std::size_t comma = rest.find(',');
    int board = 0;
    if (comma == std::string_view::npos || !small_number(rest.substr(0, comma), 99, board))
        return wire::VXI11_INVALID_ADDRESS;
    rest = rest.substr(comma + 1);
    const std::size_t second = rest.find(',');
    int secondary = -1;
    if (!small_number(rest.substr(0, second), 30, pad))
        return wire::VXI11_INVALID_ADDRESS;
    if (second != std::string_view::npos && !small_number(rest.substr(second + 1), 30, secondary))
        return wire::VXI11_INVALID_ADDRESS;
    if (board != 0)
        return wire::VXI11_NOT_ACCESSIBLE; // a well-formed name of a board that is not here
    sad = secondary < 0 ? 0 : 96 + secondary;
    return wire::VXI11_NO_ERROR;
}

bool held_by_other(const Server &s, const DeviceLink &link)
{
    return s.lock_owner != 0 && s.lock_owner != link.id;
}

} // namespace

int timeout_code(std::uint32_t ms)
{
    const double us = ms * 1e3;
    for (int code = 1; code <= 17; ++code)
        if (timeout_us[code] >= us)
            return code;
    return 0;
}

void set_timeout(DeviceLink &l, std::uint32_t io_timeout_ms)
{
    const int code = timeout_code(io_timeout_ms);
    if (code != l.tmo && !(sim::ibtmo(l.ud, code) & sim::ERR))
        l.tmo = code;
}

void set_eot(DeviceLink &l, bool eot)
{
    if (eot != l.eot && !(sim::ibeot(l.ud, eot ? 1 : 0) & sim::ERR))
        l.eot = eot;
}

void set_eos(DeviceLink &l, int eos)
{
    if (eos != l.eos && !(sim::ibeos(l.ud, eos) & sim::ERR))
        l.eos = eos;
}

DeviceLink *find_link(Connection &c, std::int32_t link)
{
    auto it = c.links.find(link);
    return it == c.links.end() ? nullptr : it->second.get();
}

std::int32_t await_lock(Server &s, const DeviceLink &link, std::uint32_t flags, std::uint32_t lock_ms)
{
    std::unique_lock lock(s.mutex);
    if (!held_by_other(s, link))
        return wire::VXI11_NO_ERROR;
    if (!(flags & wire::FLAG_WAITLOCK))
        return wire::VXI11_LOCKED;
    const bool free = s.changed.wait_for(lock, std::chrono::milliseconds(lock_ms),
                                         [&] { return !held_by_other(s, link) || s.stopping; });
    return free && !s.stopping ? wire::VXI11_NO_ERROR : wire::VXI11_LOCKED;
}

std::int32_t lock_device(Server &s, const DeviceLink &link, std::uint32_t flags, std::uint32_t lock_ms)
{
    for (;;) {
        if (std::int32_t error = await_lock(s, link, flags, lock_ms); error != wire::VXI11_NO_ERROR)
            return error;
        std::lock_guard lock(s.mutex);
        if (!held_by_other(s, link)) {
            s.lock_owner = link.id;
            return wire::VXI11_NO_ERROR;
        }
        // Another waiter took it first: wait again.
    }
}

std::int32_t unlock_device(Server &s, const DeviceLink &link)
{
    {
        std::lock_guard lock(s.mutex);
        if (s.lock_owner != link.id)
            return wire::VXI11_NO_LOCK;
        s.lock_owner = 0;
    }
    s.changed.notify_all();
    return wire::VXI11_NO_ERROR;
}

std::int32_t create_link(Server &s, Connection &c, const std::string &device, bool lock,
                         std::uint32_t lock_ms, std::int32_t &link)
{
    link = 0;
    auto l = std::make_unique<DeviceLink>();
    if (std::int32_t error = parse_device(s, device, l->pad, l->sad); error != wire::VXI11_NO_ERROR)
        return error;
    {
        std::lock_guard lock_descriptors(s.descriptors);
        l->ud = sim::ibdev(0, l->pad, l->sad, 13, 1, 0);
    }
    if (l->ud < 0)
        return wire::VXI11_NOT_ACCESSIBLE;
    {
        std::lock_guard guard(s.mutex);
        l->id = s.next_link++;
    }
    if (lock) {
        if (std::int32_t error = lock_device(s, *l, wire::FLAG_WAITLOCK, lock_ms);
            error != wire::VXI11_NO_ERROR) {
            std::lock_guard lock_descriptors(s.descriptors);
            sim::ibonl(l->ud, 0);
            return error;
        }
    }
    link = l->id;
    c.links[link] = std::move(l);
    return wire::VXI11_NO_ERROR;
}

std::int32_t destroy_link(Server &s, Connection &c, std::int32_t link)
{
    auto it = c.links.find(link);
    if (it == c.links.end())
        return wire::VXI11_INVALID_LINK;
    DeviceLink &l = *it->second;
    stop_watch(s, l);
    unlock_device(s, l);
    {
        std::lock_guard lock_descriptors(s.descriptors);
        sim::ibonl(l.ud, 0);
    }
    c.links.erase(it);
    return wire::VXI11_NO_ERROR;
}

void destroy_links(Server &s, Connection &c)
{
    while (!c.links.empty())
        destroy_link(s, c, c.links.begin()->first);
}

} // namespace sim::net
