// The VXI-11 link's RPCs: one call and its reply on a channel, and the
// portmapper's answer to where the core channel listens.
#include "bus/vxi11_state.h"

#include <cstdlib>

#include "base/signals.h"
#include "wire/portmap.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "wire/vxi11.h"

namespace
{

// The longest reply accepted: a read's data and its headers.
constexpr std::size_t REPLY_MOST = wire::DATA_MOST + 4096;

std::string io_text(const Vxi11State &s, wire::RecordRead r)
{
    switch (r) {
    case wire::RecordRead::timed_out:
        return "no reply within " + s.timeout_named;
    case wire::RecordRead::closed:
        return "the instrument closed the connection";
    case wire::RecordRead::too_long:
        return "a reply longer than any this link accepts";
    case wire::RecordRead::bad_mark:
        return "a reply whose record marks do not frame it";
    default:
        return "the connection failed";
    }
}

// Where the host's portmapper listens: 111, or for tests and the fuzz
// harness, which serve one of their own on a port of the system's choice,
// the port ZRV_PORTMAPPER_PORT names.
std::uint16_t portmapper_port()
{
    const char *text = std::getenv("ZRV_PORTMAPPER_PORT");
    char *end = nullptr;
    const long port = text ? std::strtol(text, &end, 10) : 0;
    if (!text || end == text || *end != '\0' || port < 1 || port > 0xffff)
        return wire::PMAP_PORT;
    return static_cast<std::uint16_t>(port);
}

} // namespace

Vxi11State &start_vxi11_state(Bus &bus, const Resource &resource)
{
    auto state = std::make_unique<Vxi11State>();
    state->host = resource.host;
    state->device = resource.device;
    state->io_timeout_ms = bus.timeout_ms;
    state->call_timeout_ms = bus.timeout_ms + VXI11_NETWORK_MS;
    state->timeout_chosen = bus.timeout_chosen;
    state->timeout_named = time_out_named(bus);
    bus.state = std::move(state);
    return vxi11_state(bus);
}

std::string connect_timed_out(const Vxi11State &s)
{
    return s.timeout_chosen ? "no answer within " + s.timeout_named : std::string("timed out");
}

bool failed(Vxi11State &s, const char *operation, const std::string &why, std::int32_t error)
{
    s.failure.operation = operation;
    s.failure.error = error;
    s.failure.why = why;
    return false;
}

bool rpc_call(Vxi11State &s, std::uint32_t program, std::uint32_t procedure, const wire::XdrOut &arguments,
              wire::XdrIn &results, const char *operation, wire::Spill *spill)
{
    wire::Socket &channel = s.core;
    if (!wire::is_open(channel))
        return failed(s, operation, "the connection to the instrument is lost");
    wire::XdrOut call;
    const std::uint32_t xid = ++s.xid;
    wire::put_call(call, { xid, program, wire::VXI11_VERSION, procedure });
    call.bytes += arguments.bytes;
    std::string why;
    const wire::Io sent = wire::send_record(channel, call.bytes, s.call_timeout_ms, why);
    if (sent != wire::Io::ok) {
        wire::close_socket(channel);
        s.core_ahead = {};
        end_run_if_signalled();
        return failed(s, operation,
                      sent == wire::Io::timed_out ? "the instrument took nothing within " + s.timeout_named
                      : sent == wire::Io::closed  ? std::string("the instrument closed the connection")
                                                  : why);
    }
    // A reply to an earlier call that timed out cannot come: that channel
    // was closed. Any other xid is a fault of the peer.
    if (spill)
        spill->at += wire::PLAIN_REPLY_HEADER;
    const wire::RecordRead got =
        wire::read_record(channel, s.core_ahead, s.record, REPLY_MOST, s.call_timeout_ms, why, spill);
    end_run_if_signalled();
    if (got != wire::RecordRead::ok) {
        wire::close_socket(channel);
        s.core_ahead = {};
        return failed(s, operation, got == wire::RecordRead::failed && !why.empty() ? why : io_text(s, got));
    }
    results = wire::xdr_reader(s.record);
    std::uint32_t detail = 0;
    wire::ReplyStatus status = wire::get_reply(results, xid, detail);
    // A verifier with a body moves the results: the spilled stretch is then
    // not where the caller wanted it, so the reply is read whole after all.
    if (spill && spill->taken > 0 &&
        (status != wire::ReplyStatus::success ||
         s.record.size() - results.left != wire::PLAIN_REPLY_HEADER)) {
        wire::unspill(s.record, *spill);
        results = wire::xdr_reader(s.record);
        status = wire::get_reply(results, xid, detail);
    }
    if (status != wire::ReplyStatus::success) {
        if (status == wire::ReplyStatus::malformed) {
            wire::close_socket(channel);
            s.core_ahead = {};
        }
        return failed(s, operation, "the RPC call failed: " + wire::reply_status_text(status, detail));
    }
    return true;
}

bool core_call(Vxi11State &s, std::uint32_t procedure, const wire::XdrOut &arguments, wire::XdrIn &results,
               const char *operation, wire::Spill *spill)
{
    if (!rpc_call(s, wire::VXI11_CORE_PROGRAM, procedure, arguments, results, operation, spill))
        return false;
    const std::int32_t error = wire::get_i32(results);
    if (!results.ok)
        return failed(s, operation, "a reply too short for its error code");
    // The instrument's own time-out is the one this link sent it.
    if (error == wire::VXI11_IO_TIMEOUT && s.timeout_chosen)
        return failed(s, operation, std::string(wire::vxi11_error_text(error)) + " (" + s.timeout_named + ")",
                      error);
    if (error != wire::VXI11_NO_ERROR)
        return failed(s, operation, wire::vxi11_error_text(error), error);
    return true;
}

bool generic_call(Vxi11State &s, std::uint32_t procedure, wire::XdrIn &results, const char *operation)
{
    wire::XdrOut arguments;
    wire::put(arguments, wire::GenericParms { s.link, 0, 0, static_cast<std::uint32_t>(s.io_timeout_ms) });
    return core_call(s, procedure, arguments, results, operation);
}

bool read_status_byte(Vxi11State &s, char &byte)
{
    wire::XdrIn results;
    if (!generic_call(s, wire::DEVICE_READSTB, results, "device_readstb"))
        return false;
    const std::uint32_t value = wire::get_u32(results);
    if (!results.ok)
        return failed(s, "device_readstb", "a reply too short for a status byte");
    byte = static_cast<char>(value & 0xff);
    return true;
}

bool find_core_port(Vxi11State &s, std::uint16_t &port)
{
    wire::Socket mapper;
    std::string why;
    const std::uint16_t mapper_port = portmapper_port();
    const wire::Io connected = wire::connect_tcp(mapper, s.host, mapper_port, s.call_timeout_ms, why);
    end_run_if_signalled();
    if (connected != wire::Io::ok)
        return failed(s, "portmapper",
                      "no portmapper answers on " + s.host + " port " + std::to_string(mapper_port) + " (" +
                          (connected == wire::Io::timed_out ? connect_timed_out(s) : why) + ")");
    wire::XdrOut arguments;
    wire::put_mapping(arguments,
                      { wire::VXI11_CORE_PROGRAM, wire::VXI11_VERSION, wire::IPPROTO_TCP_NUMBER, 0 });
    wire::XdrIn results;
    // The portmapper is another program than the core channel, so its call
    // is made by hand over the same plumbing.
    wire::XdrOut call;
    const std::uint32_t xid = ++s.xid;
    wire::put_call(call, { xid, wire::PMAP_PROGRAM, wire::PMAP_VERSION, wire::PMAPPROC_GETPORT });
    call.bytes += arguments.bytes;
    bool ok = wire::send_record(mapper, call.bytes, s.call_timeout_ms, why) == wire::Io::ok;
    const wire::RecordRead got =
        ok ? wire::read_record(mapper, s.record, 4096, s.call_timeout_ms, why) : wire::RecordRead::failed;
    wire::close_socket(mapper);
    end_run_if_signalled();
    if (got != wire::RecordRead::ok)
        return failed(s, "portmapper", "the portmapper's answer failed: " + io_text(s, got));
    results = wire::xdr_reader(s.record);
    std::uint32_t detail = 0;
    const wire::ReplyStatus status = wire::get_reply(results, xid, detail);
    const std::uint32_t answer = wire::get_u32(results);
    if (status == wire::ReplyStatus::success && !results.ok)
        return failed(s, "portmapper", "the portmapper's answer is too short for a port");
    if (status != wire::ReplyStatus::success || !results.ok)
        return failed(s, "portmapper",
                      "the portmapper's answer failed: " + wire::reply_status_text(status, detail));
    if (answer == 0 || answer > 0xffff)
        return failed(s, "portmapper", "no VXI-11 instrument is registered with the portmapper on " + s.host);
    port = static_cast<std::uint16_t>(answer);
    return true;
}
