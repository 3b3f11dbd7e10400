// --scan on a GPIB board: the driver's find-listeners call names every
// address where a device listens (where the driver or the board lacks it,
// each primary address is tried in turn), and each is asked "ID?" through a
// descriptor of its own, taken offline again at once. No device is cleared,
// and remote enable is released first, as the run does, so no instrument
// that is addressed leaves local control.
#include <string>
#include <vector>

#include "base/signals.h"
#include "bus/driver_call.h"
#include "bus/gpib_report.h"
#include "bus/gpib_state.h"

namespace
{

// The part of a reply the listing shows, and how much more of a longer one
// is read (and dropped) so the instrument's output queue is left empty.
constexpr long REPLY_SHOWN = 1024;
constexpr long REPLY_DRAINED = 65536;

enum class Asked { answered, silent, nobody, failed };

struct Address {
    int pad;
    int sad; // 0 none, else 0x60 to 0x7E as ibdev takes it
};

// The board's own primary address, which is not looked at (0 where the
// driver cannot tell).
int board_address(int board)
{
    int pad = 0;
    if (driver_call([&] { return gpib::ibask(board, gpib::IbaPAD, &pad); }) & gpib::ERR)
        return 0;
    return pad >= 0 && pad <= 30 ? pad : 0;
}

long delivered(long most)
{
    const long n = gpib::ibcntl();
    return n < 0 ? 0 : n > most ? most : n;
}

// The reply to "ID?" on the device, on its line of the listing.
Asked read_identity(Bus &bus, const std::string &name, int device)
{
    char reply[REPLY_SHOWN];
    const int status = driver_call([&] { return gpib::ibrd(device, reply, REPLY_SHOWN); });
    if (status & gpib::ERR) {
        print_silent(name, status & gpib::TIMO
                               ? "no reply to \"ID?\" within " + seconds_text(bus.timeout_ms)
                               : "no reply to \"ID?\": iberr " + std::to_string(gpib::iberr()));
        return Asked::silent;
    }
    const long got = delivered(REPLY_SHOWN);
    bool ended = (status & gpib::END) != 0;
    long drained = 0;
    while (!ended && drained < REPLY_DRAINED) {
        char rest[1024];
        const int more = driver_call([&] { return gpib::ibrd(device, rest, sizeof rest); });
        if (more & gpib::ERR)
            break;
        drained += delivered(sizeof rest);
        ended = (more & gpib::END) != 0;
    }
    print_answer(name, reply, got, ended && drained == 0);
    return Asked::answered;
}

// Opens a descriptor at the address, asks "ID?", reads the reply and takes
// the descriptor offline. listening: the driver found a listener there, so
// even a refused "ID?" is an answer.
Asked ask_identity(Bus &bus, const Resource &resource, Address at, bool listening)
{
    GpibState &s = gpib_state(bus);
    const int board = s.board;
    const int code = s.timeout_code;
    s.device = driver_call([&] { return gpib::ibdev(board, at.pad, at.sad, code, 1, 0); }, false);
    end_run_if_signalled();
    if (s.device < 0) {
        s.device = -1;
        report_gpib_failure(bus, "ibdev", "ibdev Error: Unable to find device!");
        return Asked::failed;
    }
    const int device = s.device;
    const std::string name = gpib_resource(resource.board_name, at.pad, at.sad).text;
    Asked result = Asked::nobody;
    if (driver_call([&] { return gpib::ibwrt(device, "ID?", 3); }) & gpib::ERR) {
        const int error = gpib::iberr();
        if (listening || error != gpib::ENOL) {
            print_silent(name, "it listens but did not take \"ID?\": iberr " + std::to_string(error));
            result = Asked::silent;
        }
    } else {
        result = read_identity(bus, name, device);
    }
    s.device = -1;
    take_offline(device, -1);
    return result;
}

// Where the scan looked, for the line of a scan that found nothing.
std::string where_looked(const Resource &resource, int own, bool secondaries)
{
    const std::string range = own == 0    ? "1 to 30"
                              : own == 30 ? "0 to 29"
                                          : "0 to 30 but " + std::to_string(own) + ", the board's";
    return resource.board_name + " (primary addresses " + range +
           (secondaries ? " and their secondary addresses" : "") + ")";
}

int end_scan(Bus &bus, int status)
{
    GpibState &s = gpib_state(bus);
    const int board = s.board;
    s.board = -1;
    take_offline(board, -1);
    return status;
}

} // namespace

int gpib_scan(Bus &bus, const Resource &resource)
{
    bus.state = std::make_unique<GpibState>();
    GpibState &s = gpib_state(bus);
    s.timeout_code = gpib_timeout_code(bus.timeout_ms);
    s.board = driver_call([&] { return gpib::ibfind(resource.board_name.c_str()); }, false);
    end_run_if_signalled();
    if (s.board < 0) {
        s.board = -1;
        report_gpib_failure(bus, "ibfind", "ibfind Error: Unable to find board!");
        return 1;
    }
    const int board = s.board;
    if (driver_call([&] { return gpib::ibsre(board, 0); }) & gpib::ERR) {
        report_gpib_failure(bus, "ibsre", "ibsre Error: Unable to release remote enable!");
        return end_scan(bus, 1);
    }
    const int own = board_address(board);
    std::vector<gpib::Addr4882> pads;
    for (int pad = 0; pad <= 30; ++pad)
        if (pad != own)
            pads.push_back(static_cast<gpib::Addr4882>(pad));
    pads.push_back(gpib::NOADDR);

    std::vector<Address> addresses;
    bool listed = false;
    if (gpib::has_FindLstn()) {
        // Every primary address with each of its secondary addresses.
        std::vector<gpib::Addr4882> found(31 * 32);
        const int most = static_cast<int>(found.size());
        const int status =
            driver_call([&] { return gpib::FindLstn(board, pads.data(), found.data(), most); });
        if (!(status & gpib::ERR)) {
            listed = true;
            const long count = delivered(most);
            for (long i = 0; i < count; ++i)
                addresses.push_back({ found[i] & 0xff, (found[i] >> 8) & 0xff });
        } else if (gpib::iberr() != gpib::ECAP) {
            report_gpib_failure(bus, "FindLstn", "FindLstn Error: Unable to find listeners!");
            return end_scan(bus, 1);
        }
    }
    // A board that cannot see who listens: each address is written to, and
    // one where nobody listens says so (ENOL).
    if (!listed)
        for (std::size_t i = 0; i + 1 < pads.size(); ++i)
            addresses.push_back({ pads[i], 0 });

    int answered = 0;
    for (const Address &at : addresses) {
        const Asked asked = ask_identity(bus, resource, at, listed);
        if (asked == Asked::failed)
            return end_scan(bus, 1);
        if (asked != Asked::nobody)
            ++answered;
    }
    end_scan(bus, 0);
    if (answered == 0)
        print_nothing_answers(where_looked(resource, own, listed));
    return answered ? 0 : 1;
}
