// The GPIB adapter link: an instrument on the bus of a GPIB controller that
// takes "++" commands and data on one byte stream, a serial port (a USB
// adapter) or TCP port 1234 (an Ethernet one). The adapter marks no reply's
// end, so every reply is asked for with "++read eoi" and its end found by
// its line feed or its block's length (prologix_reply.cc); completion is
// the SRQ line polled with "++srq", the status byte "++spoll"; a failure is
// a time-out of the link's own or a lost stream, which the report names
// with the exchange and the resource.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"
#include "bus/prologix_state.h"

namespace
{

// A message for a resource naming the adapter alone (pyvisa's interface
// resource), which holds no instrument's address.
const char INTFC_ONLY[] =
    "names the adapter, not an instrument on its bus: add the instrument's address (::address[::secondary]) "
    "and end it with ::INSTR";

// Reads the address parts (pad, then sad 0 to 30) into resource.
std::string read_address(const std::vector<std::string> &parts, std::size_t at, Resource &resource)
{
    int pad = 0;
    if (!small_number(parts[at], 0, 30, pad))
        return "\"" + parts[at] + "\" is not a primary address, 0 to 30";
    int sad = -1;
    if (parts.size() > at + 1 && !small_number(parts[at + 1], 0, 30, sad))
        return "\"" + parts[at + 1] + "\" is not a secondary address, 0 to 30";
    resource.pad = pad;
    resource.sad = sad < 0 ? 0 : 96 + sad;
    return {};
}

// The parts after the prefix and its board, ::INSTR taken off; "" or what
// is wrong.
std::string instrument_parts(const std::string &rest, std::vector<std::string> &parts, const char *form)
{
    if (!resource_parts(rest, parts))
        return "the parts of a GPIB adapter resource are separated by \"::\"";
    if (!parts.empty() && same_word(parts.back(), "INTFC"))
        return INTFC_ONLY;
    if (!parts.empty() && same_word(parts.back(), "INSTR"))
        parts.pop_back();
    if (parts.size() < 2)
        return std::string("a GPIB adapter resource is ") + form;
    return {};
}

// "::device::address[::secondary][::INSTR]" after PRLGX-ASRL[board].
std::string serial_parse(const std::string &rest, Resource &resource)
{
    const char *form = "PRLGX-ASRL[board]::device::address[::secondary][::INSTR]";
    std::vector<std::string> parts;
    if (std::string why = instrument_parts(rest, parts, form); !why.empty())
        return why;
    if (parts.size() > 3)
        return std::string("a GPIB adapter resource is ") + form;
    resource.device = parts[0];
    return read_address(parts, 1, resource);
}

// "::host[::port]::address[::secondary][::INSTR]" after PRLGX-TCPIP[board]:
// with two numbers after the host they are the port and the address (the
// secondary address needs the port before it).
std::string tcp_parse(const std::string &rest, Resource &resource)
{
    const char *form = "PRLGX-TCPIP[board]::host[::port]::address[::secondary][::INSTR]";
    std::vector<std::string> parts;
    if (std::string why = instrument_parts(rest, parts, form); !why.empty())
        return why;
    if (parts.size() > 4)
        return std::string("a GPIB adapter resource is ") + form;
    const std::string &host = parts[0];
    if (host.size() > 253 || host.find_first_of("[]/ ") != std::string::npos)
        return "\"" + host + "\" is not a host name or an IPv4 address";
    resource.host = host;
    resource.port = PROLOGIX_TCP_PORT;
    if (parts.size() == 2)
        return read_address(parts, 1, resource);
    if (!small_number(parts[1], 1, 65535, resource.port))
        return "\"" + parts[1] + "\" is not a TCP port, 1 to 65535";
    return read_address(parts, 2, resource);
}

[[noreturn]] void opening_failed(Bus &bus, const char *what)
{
    bus.link->report(bus, LinkOp::write, what);
    release_and_end(bus, 1);
}

std::string address_text(const PrologixState &s)
{
    return std::to_string(s.pad) + (s.sad ? " " + std::to_string(s.sad) : "");
}

// A "++" command of the adapter's own, after the stale bytes are gone.
bool command(PrologixState &s, const std::string &text, const char *operation)
{
    return discard_stale(s) && send_bytes(s, text + "\n", operation);
}

void open_link(Bus &bus, const Resource &resource, bool serial)
{
    bus.state = std::make_unique<PrologixState>();
    PrologixState &s = prologix_state(bus);
    s.timeout_ms = bus.timeout_ms;
    s.serial = serial;
    s.pad = resource.pad;
    s.sad = resource.sad;
    if (!open_stream(s, resource))
        opening_failed(bus, "Unable to reach the adapter");
    // ++ver proves an adapter answers (whatever an earlier program left in it
    // is thrown away first); asked twice within the time-out, as a USB
    // adapter may restart as its port opens and lose the first question.
    const wire::Deadline deadline = wire::deadline_after(s.timeout_ms);
    std::string line;
    bool answered = command(s, "++ver", "++ver") &&
                    answer(s, "++ver", line, std::min(s.timeout_ms, PROLOGIX_VER_FIRST_MS));
    if (!answered && !s.lost && !wire::passed(deadline))
        answered = command(s, "++ver", "++ver") && answer(s, "++ver", line, wire::remaining_ms(deadline));
    if (!answered && s.lost)
        opening_failed(bus, "Unable to reach the adapter");
    if (!answered) {
        s.failure.why =
            "nothing answers ++ver on " + s.where + " (" + s.failure.why + "): is it a GPIB adapter?";
        opening_failed(bus, "Unable to reach the adapter");
    }
    if (!is_adapter_version(line)) {
        prologix_failed(s, "++ver",
                        s.where + " answers ++ver with \"" + line.substr(0, 60) +
                            "\", not as a GPIB adapter");
        opening_failed(bus, "Unable to reach the adapter");
    }
    // The controller of the bus; no reply unless asked with ++read; EOI with
    // a message's last byte and nothing added to it; nothing added to a
    // reply; the instrument addressed; the adapter's own inter-character
    // time-out as long as it takes (the link's own covers the whole reply).
    s.read_tmo_ms = std::min(s.timeout_ms, PROLOGIX_READ_TMO_MOST_MS);
    const std::string settings = "++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n++addr " +
                                 address_text(s) + "\n++read_tmo_ms " + std::to_string(s.read_tmo_ms) +
                                 "\n++addr";
    // The address read back proves the settings before it were all taken.
    // Its primary address is checked: adapters write a secondary one in
    // ways of their own.
    if (!command(s, settings, "++addr") || !answer(s, "++addr", line))
        opening_failed(bus, "Unable to set up the adapter");
    if (line.substr(0, line.find(' ')) != std::to_string(s.pad)) {
        prologix_failed(s, "++addr",
                        "the adapter answers ++addr with \"" + line.substr(0, 60) + "\", not \"" +
                            address_text(s) + "\"");
        opening_failed(bus, "Unable to set up the adapter");
    }
}

// The adapter opened for a run: a GPIB board clears the instrument as it
// opens it; so does this link.
void open_and_clear(Bus &bus, const Resource &resource, bool serial)
{
    open_link(bus, resource, serial);
    if (!command(prologix_state(bus), "++clr", "++clr"))
        opening_failed(bus, "Unable to clear device");
}

void serial_open(Bus &bus, const Resource &resource) { open_and_clear(bus, resource, true); }
void tcp_open(Bus &bus, const Resource &resource) { open_and_clear(bus, resource, false); }

bool prologix_write(Bus &bus, const char *data, long count)
{
    PrologixState &s = prologix_state(bus);
    return discard_stale(s) && send_bytes(s, escaped_message(data, count), "write");
}

bool prologix_read(Bus &bus, void *buffer, long count, long &got, bool &ended)
{
    PrologixState &s = prologix_state(bus);
    got = 0;
    ended = false;
    if (!s.reading) {
        if (!command(s, "++read eoi", "++read"))
            return false;
        s.reading = true;
        s.scan = {};
        s.reply_taken = 0;
        s.reply_deadline = wire::deadline_after(s.timeout_ms);
    }
    auto *out = static_cast<unsigned char *>(buffer);
    while (got < count) {
        if (s.ahead_at == s.ahead.size() &&
            !receive_more(s, wire::remaining_ms(s.reply_deadline), "++read")) {
            // The reply is given up: what is left of it is no longer awaited.
            s.reading = false;
            if (s.late_bytes_due && s.reply_taken > 0)
                s.failure.why = "the reply did not end within " + seconds_text(s.timeout_ms) + " (" +
                                std::to_string(s.reply_taken) + " bytes came)";
            return false;
        }
        const auto *from = reinterpret_cast<const unsigned char *>(s.ahead.data()) + s.ahead_at;
        const std::size_t taken =
            scan_reply(s.scan, from, std::min<std::size_t>(s.ahead.size() - s.ahead_at, count - got));
        std::memcpy(out + got, from, taken);
        got += static_cast<long>(taken);
        s.reply_taken += static_cast<long>(taken);
        s.ahead_at += taken;
        if (s.scan.state == ReplyScan::State::ended) {
            // One ++read, one reply: whatever follows it is stale.
            s.reading = false;
            s.ahead.clear();
            s.ahead_at = 0;
            ended = true;
            break;
        }
    }
    return true;
}

Wait prologix_wait(Bus &bus)
{
    PrologixState &s = prologix_state(bus);
    const wire::Deadline deadline = wire::deadline_after(s.timeout_ms);
    // The adapter raises no event for a service request: the SRQ line is asked.
    for (;;) {
        std::string line;
        bool asserted = false;
        if (!command(s, "++srq", "++srq") || !answer(s, "++srq", line))
            return Wait::failed;
        if (!parse_srq(line, asserted)) {
            prologix_failed(s, "++srq", "the adapter answers ++srq with \"" + line.substr(0, 60) + "\"");
            return Wait::failed;
        }
        if (asserted)
            return Wait::signalled;
        if (wire::passed(deadline))
            return Wait::timed_out;
        wire::pause_ms(PROLOGIX_SRQ_POLL_MS);
    }
}

bool prologix_status_byte(Bus &bus, char &byte)
{
    PrologixState &s = prologix_state(bus);
    std::string line;
    int value = 0;
    if (!command(s, "++spoll " + address_text(s), "++spoll") || !answer(s, "++spoll", line))
        return false;
    if (!parse_status_byte(line, value))
        return prologix_failed(s, "++spoll",
                               "the adapter answers ++spoll with \"" + line.substr(0, 60) + "\"");
    byte = static_cast<char>(value);
    return true;
}

void prologix_go_to_local(Bus &bus) { command(prologix_state(bus), "++loc", "++loc"); }

void prologix_report(Bus &bus, LinkOp, const char *what)
{
    const PrologixFailure &f = prologix_state(bus).failure;
    progress_hide();
    if (*what)
        std::printf("%s Error: %s\n", f.operation, what);
    else
        std::printf("%s Error\n", f.operation);
    std::printf("%s\n", f.why.c_str());
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s failed: %s\n", bus.resource.c_str(), f.operation, f.why.c_str());
}

bool prologix_release(Bus &bus)
{
    if (!bus.state)
        return false;
    PrologixState &s = prologix_state(bus);
    const bool any = wire::is_open(s.port) || wire::is_open(s.socket);
    close_stream(s);
    return any;
}

// The time-out the link keeps: the one asked, to the millisecond.
int prologix_time_out_ms(int asked_ms) { return asked_ms; }

// How long the adapter waits for a character of the "ID?" reply at each
// address in --scan, unless --timeout chose a time: an adapter sends
// nothing where nobody talks, so each empty address costs this much; and
// the link's own wait beyond it for the reply to come through.
constexpr int SCAN_READ_TMO_MS = 300;
constexpr int SCAN_MARGIN_MS = 300;

// --scan behind the adapter: each primary address 0 to 30 in turn asked
// "ID?" and sent to local again; nothing is cleared. The adapter is opened
// as for a run (++ver proves it, the address given is only where it starts).
int prologix_scan(Bus &bus, const Resource &resource, bool serial)
{
    open_link(bus, resource, serial);
    PrologixState &s = prologix_state(bus);
    s.read_tmo_ms =
        bus.timeout_chosen ? std::min(bus.timeout_ms, PROLOGIX_READ_TMO_MOST_MS) : SCAN_READ_TMO_MS;
    if (!command(s, "++read_tmo_ms " + std::to_string(s.read_tmo_ms), "++read_tmo_ms"))
        fail_exchange(bus, LinkOp::write, "");
    s.timeout_ms = s.read_tmo_ms + SCAN_MARGIN_MS;
    const std::string front =
        resource.text.substr(0, resource.text.rfind("::" + std::to_string(resource.pad)));
    int answered = 0;
    for (int pad = 0; pad <= 30; ++pad) {
        s.pad = pad;
        s.sad = 0;
        if (!command(s, "++addr " + address_text(s), "++addr"))
            fail_exchange(bus, LinkOp::write, "");
        char reply[1024];
        long got = 0;
        bool ended = false;
        if (prologix_write(bus, "ID?", 3) && prologix_read(bus, reply, sizeof reply, got, ended) && got > 0) {
            print_answer(front + "::" + std::to_string(pad) + "::INSTR", reply, got, ended);
            ++answered;
        } else if (s.lost) {
            fail_exchange(bus, LinkOp::read, "");
        }
        command(s, "++loc", "++loc");
    }
    bus.link->release(bus);
    if (answered == 0)
        print_nothing_answers(s.where + " (primary addresses 0 to 30)");
    return answered ? 0 : 1;
}

int serial_scan(Bus &bus, const Resource &resource) { return prologix_scan(bus, resource, true); }
int tcp_scan(Bus &bus, const Resource &resource) { return prologix_scan(bus, resource, false); }

} // namespace

const Link prologix_serial_link = { "PRLGX-ASRL",
                                    serial_parse,
                                    serial_open,
                                    prologix_write,
                                    prologix_read,
                                    prologix_wait,
                                    prologix_status_byte,
                                    prologix_go_to_local,
                                    prologix_report,
                                    prologix_release,
                                    "the port to the GPIB adapter is closed",
                                    nullptr,
                                    serial_scan,
                                    prologix_time_out_ms };

const Link prologix_tcp_link = { "PRLGX-TCPIP",
                                 tcp_parse,
                                 tcp_open,
                                 prologix_write,
                                 prologix_read,
                                 prologix_wait,
                                 prologix_status_byte,
                                 prologix_go_to_local,
                                 prologix_report,
                                 prologix_release,
                                 "the connection to the GPIB adapter is closed",
                                 nullptr,
                                 tcp_scan,
                                 prologix_time_out_ms };
