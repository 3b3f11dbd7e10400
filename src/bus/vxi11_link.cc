// The VXI-11 link: a LAN instrument, or a LAN/GPIB gateway and the
// instrument at an address behind it, over ONC RPC on plain sockets. A
// reply's end is marked by the END reason of device_read; completion by a
// service request on the interrupt channel (or a polled status byte where
// the instrument cannot call back); a failure by a VXI-11 error code, an RPC
// failure or a lost connection, which the report names with the operation
// and the resource.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/vxi11_state.h"
#include "wire/vxi11.h"

namespace
{

// "::host[::device][::INSTR]" after TCPIP[board]. A device name is inst<N>
// (a LAN instrument; inst0 by default) or gpib<B>,<N>[,<S>] (the address N,
// secondary S, behind a gateway), or any other name a gateway may give.
std::string vxi11_parse(const std::string &rest, Resource &resource)
{
    if (rest.find('[') != std::string::npos)
        return "IPv6 addresses are not supported; give an IPv4 address or a host name";
    std::vector<std::string> parts;
    if (!resource_parts(rest, parts))
        return "the parts of a TCPIP resource are separated by \"::\"";
    if (!parts.empty() && same_word(parts.back(), "INSTR"))
        parts.pop_back();
    if (parts.empty() || parts.size() > 2)
        return "a VXI-11 resource is TCPIP[board]::host[::device][::INSTR]";
    const std::string &host = parts[0];
    if (host.size() > 253 || host.find_first_of("[]/ ") != std::string::npos)
        return "\"" + host + "\" is not a host name or an IPv4 address";
    const std::string device = parts.size() == 2 ? parts[1] : "inst0";
    if (device.size() > 64)
        return "the device name is longer than 64 characters";
    for (char c : device)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f)
            return "the device name \"" + device + "\" holds a character that is not printable";
    if (device.size() >= 6 && same_word(device.substr(0, 6), "hislip"))
        return "HiSLIP devices are not supported; VXI-11 devices are named inst0, gpib0,N and the like";
    if (device.size() > 4 && same_word(device.substr(0, 4), "gpib") &&
        device.find(',') != std::string::npos) {
        // gpibB,N[,S]: the address behind the gateway must be one.
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = device.find(',', at);
            fields.push_back(device.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        int value = 0;
        if (fields.size() > 3 || !small_number(fields[0].substr(4), 0, 99, value) ||
            !small_number(fields[1], 0, 30, value) ||
            (fields.size() == 3 && !small_number(fields[2], 0, 30, value)))
            return "\"" + device + "\" is not gpibB,N or gpibB,N,S (N and S from 0 to 30)";
    }
    resource.host = host;
    resource.device = device;
    return {};
}

[[noreturn]] void opening_failed(Bus &bus)
{
    bus.link->report(bus, LinkOp::write, "Unable to reach the instrument");
    release_and_end(bus, 1);
}

void vxi11_open(Bus &bus, const Resource &resource)
{
    Vxi11State &s = start_vxi11_state(bus, resource);
    if (!connect_core(s) || !create_link(s, s.device))
        opening_failed(bus);
    start_service_requests(bus);
    // A GPIB board clears the instrument as it opens it; so does this link.
    wire::XdrIn results;
    if (!generic_call(s, wire::DEVICE_CLEAR, results, "device_clear")) {
        bus.link->report(bus, LinkOp::write, "Unable to clear device");
        release_and_end(bus, 1);
    }
}

bool vxi11_write(Bus &bus, const char *data, long count)
{
    Vxi11State &s = vxi11_state(bus);
    long sent = 0;
    do {
        const long piece = std::min<long>(count - sent, static_cast<long>(s.max_recv_size));
        const bool last = sent + piece == count;
        wire::XdrOut arguments;
        wire::WriteParms parms { s.link, static_cast<std::uint32_t>(s.io_timeout_ms), 0,
                                 last ? wire::FLAG_END : 0u,
                                 std::string(data + sent, static_cast<std::size_t>(piece)) };
        wire::put(arguments, parms);
        wire::XdrIn results;
        if (!core_call(s, wire::DEVICE_WRITE, arguments, results, "device_write"))
            return false;
        const std::uint32_t taken = wire::get_u32(results);
        if (!results.ok)
            return failed(s, "device_write", "a reply too short for its size");
        if (taken != static_cast<std::uint32_t>(piece))
            return failed(s, "device_write",
                          "the instrument took " + std::to_string(taken) + " of " + std::to_string(piece) +
                              " bytes");
        sent += piece;
    } while (sent < count);
    return true;
}

// A read's data that came in the record itself, copied to out.
std::size_t copy_opaque(wire::XdrIn &results, unsigned char *out, long most)
{
    const std::string_view data = wire::get_opaque(results, static_cast<std::size_t>(most));
    if (!data.empty()) // a failed reader gives a view of nothing at all
        std::memcpy(out, data.data(), data.size());
    return data.size();
}

bool vxi11_read(Bus &bus, void *buffer, long count, long &got, bool &ended)
{
    Vxi11State &s = vxi11_state(bus);
    got = 0;
    ended = false;
    auto *out = static_cast<unsigned char *>(buffer);
    // Until the reply's end or the count: never one read more, so a reply
    // whose length is just the count cannot leave a read waiting.
    while (got < count && !ended) {
        const long wanted = std::min<long>(count - got, static_cast<long>(wire::DATA_MOST));
        wire::XdrOut arguments;
        wire::put(arguments, wire::ReadParms { s.link, static_cast<std::uint32_t>(wanted),
                                               static_cast<std::uint32_t>(s.io_timeout_ms), 0, 0, 0 });
        wire::XdrIn results;
        // The data goes straight to its place in the buffer: the results'
        // error code, reason and data length come first.
        wire::Spill spill { out + got, 12, static_cast<std::size_t>(wanted) };
        if (!core_call(s, wire::DEVICE_READ, arguments, results, "device_read", &spill))
            return false;
        const std::int32_t reason = wire::get_i32(results);
        const std::size_t length = spill.taken > 0
                                       ? wire::get_opaque_elsewhere(results, spill.taken, spill.room)
                                       : copy_opaque(results, out + got, wanted);
        if (!results.ok)
            return failed(s, "device_read", "a reply that is not a read's, or more data than asked for");
        got += static_cast<long>(length);
        ended = (reason & wire::REASON_END) != 0;
        // A read that ended at a termination character, or gave nothing at
        // all, is as far as this reply goes for now.
        if ((reason & wire::REASON_CHR) || (length == 0 && !ended))
            break;
    }
    return true;
}

Wait vxi11_wait(Bus &bus) { return wait_for_service_request(bus); }

bool vxi11_status_byte(Bus &bus, char &byte)
{
    Vxi11State &s = vxi11_state(bus);
    if (s.have_pending_byte) {
        s.have_pending_byte = false;
        byte = s.pending_byte;
        return true;
    }
    return read_status_byte(s, byte);
}

void vxi11_go_to_local(Bus &bus)
{
    Vxi11State &s = vxi11_state(bus);
    wire::XdrIn results;
    generic_call(s, wire::DEVICE_LOCAL, results, "device_local");
}

void vxi11_report(Bus &bus, LinkOp, const char *what)
{
    const Vxi11Failure &f = vxi11_state(bus).failure;
    progress_hide();
    if (*what)
        std::printf("%s Error: %s\n", f.operation, what);
    else
        std::printf("%s Error\n", f.operation);
    if (f.error != 0)
        std::printf("VXI-11 error %d <%s>\n", static_cast<int>(f.error), f.why.c_str());
    else
        std::printf("%s\n", f.why.c_str());
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s failed: %s", bus.resource.c_str(), f.operation, f.why.c_str());
    if (f.error != 0)
        std::fprintf(stderr, " (VXI-11 error %d)", static_cast<int>(f.error));
    std::fputc('\n', stderr);
}

bool vxi11_release(Bus &bus)
{
    if (!bus.state)
        return false;
    Vxi11State &s = vxi11_state(bus);
    const bool any = s.linked || wire::is_open(s.core);
    stop_service_requests(s);
    destroy_link(s);
    wire::close_socket(s.core);
    return any;
}

// The time-out the link keeps: just what is asked.
int vxi11_time_out_ms(int asked_ms) { return asked_ms; }

} // namespace

bool connect_core(Vxi11State &s)
{
    std::string why;
    if (!wire::start_sockets(why))
        return failed(s, "connect", why);
    std::uint16_t port = 0;
    if (!find_core_port(s, port))
        return false;
    const wire::Io connected = wire::connect_tcp(s.core, s.host, port, s.call_timeout_ms, why);
    end_run_if_signalled();
    if (connected != wire::Io::ok)
        return failed(s, "connect",
                      "the core channel on port " + std::to_string(port) + " does not answer (" +
                          (connected == wire::Io::timed_out ? connect_timed_out(s) : why) + ")");
    return true;
}

bool create_link(Vxi11State &s, const std::string &device)
{
    wire::XdrOut arguments;
    wire::put(arguments, wire::CreateLinkParms { 0x7a72, false, 0, device });
    wire::XdrIn results;
    if (!core_call(s, wire::CREATE_LINK, arguments, results, "create_link"))
        return false;
    // The error code is read; the rest of Create_LinkResp follows it.
    s.link = wire::get_i32(results);
    wire::get_u32(results); // abort port: this link never aborts
    s.max_recv_size = wire::get_u32(results);
    if (!results.ok)
        return failed(s, "create_link", "a reply too short for a link");
    s.linked = true;
    // Too small a size would make a write of many fragments; the least the
    // VXI-11 document lets an instrument give is 1024.
    if (s.max_recv_size < 1024)
        s.max_recv_size = 1024;
    return true;
}

void destroy_link(Vxi11State &s)
{
    if (!s.linked || !wire::is_open(s.core)) {
        s.linked = false;
        return;
    }
    s.linked = false;
    wire::XdrOut arguments;
    wire::put_i32(arguments, s.link);
    wire::XdrIn results;
    const Vxi11Failure kept = s.failure;
    core_call(s, wire::DESTROY_LINK, arguments, results, "destroy_link");
    s.failure = kept;
}

const Link vxi11_link = { "TCPIP",
                          vxi11_parse,
                          vxi11_open,
                          vxi11_write,
                          vxi11_read,
                          vxi11_wait,
                          vxi11_status_byte,
                          vxi11_go_to_local,
                          vxi11_report,
                          vxi11_release,
                          "the link to the instrument is destroyed",
                          nullptr,
                          vxi11_scan,
                          vxi11_time_out_ms };
