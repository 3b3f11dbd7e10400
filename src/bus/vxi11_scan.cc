// --scan over VXI-11: behind a LAN/GPIB gateway (a device name gpibB,N or
// gpibB), a link to each address gpibB,0 to gpibB,30 in turn; a LAN
// instrument (inst0 or any other name), itself. Each link asks "ID?", reads
// the reply and is destroyed again; none is locked, no device is cleared and
// no interrupt channel is made, so no instrument changes.
#include <string>

#include "bus/vxi11_state.h"
#include "wire/vxi11.h"

namespace
{

// The part of a reply the listing shows, and how much more of a longer one
// is read (and dropped) so the instrument's output queue is left empty.
constexpr long REPLY_SHOWN = 1024;
constexpr long REPLY_DRAINED = 65536;

enum class Asked { answered, silent, nobody, failed };

// "gpibB" of a gateway's device name (gpibB,N[,S] or gpibB); "" for a LAN
// instrument's.
std::string gateway_board(const std::string &device)
{
    if (device.size() < 5 || !same_word(device.substr(0, 4), "gpib"))
        return {};
    const std::string board = device.substr(0, device.find(','));
    int number = 0;
    return small_number(board.substr(4), 0, 99, number) ? board : std::string {};
}

std::string resource_of(const Resource &r, const std::string &device)
{
    return "TCPIP" + (r.board ? std::to_string(r.board) : std::string {}) + "::" + r.host + "::" + device +
           "::INSTR";
}

std::string error_text(const Vxi11Failure &f)
{
    return "VXI-11 error " + std::to_string(f.error) + " <" + f.why + ">";
}

// The reply to "ID?", on its line of the listing.
Asked read_identity(Bus &bus, Vxi11State &s, const std::string &name)
{
    char reply[REPLY_SHOWN];
    long got = 0;
    bool ended = false;
    if (!bus.link->read(bus, reply, REPLY_SHOWN, got, ended)) {
        if (s.failure.error == 0)
            return Asked::failed;
        print_silent(name, s.failure.error == wire::VXI11_IO_TIMEOUT
                               ? "no reply to \"ID?\" within " + seconds_text(bus.timeout_ms)
                               : "no reply to \"ID?\": " + error_text(s.failure));
        return Asked::silent;
    }
    long drained = 0;
    while (!ended && drained < REPLY_DRAINED) {
        char rest[1024];
        long more = 0;
        if (!bus.link->read(bus, rest, sizeof rest, more, ended) || more == 0)
            break;
        drained += more;
    }
    print_answer(name, reply, got, ended && drained == 0);
    return Asked::answered;
}

// A link to the device, "ID?" and its reply, the link destroyed. A VXI-11
// error says nobody is there (a gateway refuses a write to an address where
// nobody listens); a lost connection or a failed call is a failure.
Asked ask_identity(Bus &bus, const std::string &device, const std::string &name, bool behind_gateway)
{
    Vxi11State &s = vxi11_state(bus);
    if (!create_link(s, device))
        return s.failure.error != 0 ? Asked::nobody : Asked::failed;
    Asked result = Asked::answered;
    if (!bus.link->write(bus, "ID?", 3)) {
        if (s.failure.error == 0) {
            result = Asked::failed;
        } else if (behind_gateway) {
            result = Asked::nobody;
        } else {
            print_silent(name, "it did not take \"ID?\": " + error_text(s.failure));
            result = Asked::silent;
        }
    } else {
        result = read_identity(bus, s, name);
    }
    destroy_link(s);
    return result;
}

int end_scan(Bus &bus, int status)
{
    bus.link->release(bus);
    return status;
}

} // namespace

int vxi11_scan(Bus &bus, const Resource &resource)
{
    Vxi11State &s = start_vxi11_state(bus, resource);
    if (!connect_core(s)) {
        bus.link->report(bus, LinkOp::write, "Unable to reach the instrument");
        return end_scan(bus, 1);
    }
    const std::string board = gateway_board(resource.device);
    const int last = board.empty() ? 0 : 30;
    int answered = 0;
    for (int n = 0; n <= last; ++n) {
        const std::string device = board.empty() ? resource.device : board + "," + std::to_string(n);
        const Asked asked = ask_identity(bus, device, resource_of(resource, device), !board.empty());
        if (asked == Asked::failed) {
            bus.link->report(bus, LinkOp::write, "");
            return end_scan(bus, 1);
        }
        if (asked != Asked::nobody)
            ++answered;
    }
    end_scan(bus, 0);
    if (answered == 0)
        print_nothing_answers(resource.host + " (" +
                              (board.empty() ? resource.device : board + ",0 to " + board + ",30") + ")");
    return answered ? 0 : 1;
}
