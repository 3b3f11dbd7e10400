// The VXI-11 link's service request: the instrument calls back on an
// interrupt channel of ours (create_intr_chan, device_enable_srq, then
// device_intr_srq when it requests service). Where it cannot (a firewall, an
// instrument without the channel), the status byte is polled instead. On a
// gateway one request line serves the whole bus; the status byte read after
// the request tells whose it was.
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/status_poll.h"
#include "bus/vxi11_state.h"
#include "wire/deadline.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "wire/vxi11.h"

namespace
{

// The request bit of the status byte.
constexpr unsigned STB_RQS = 0x40;
// Between two polls of the status byte: short beside an acquisition, long
// beside a call on loopback.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1);

void start_polling(Bus &bus, const std::string &why)
{
    Vxi11State &s = vxi11_state(bus);
    wire::close_socket(s.interrupt);
    s.interrupt_ahead = {};
    wire::close_socket(s.listener);
    s.polling = true;
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr,
                 "zrvlog: %s: no interrupt channel (%s); the end of each acquisition is found by "
                 "polling the status byte\n",
                 bus.resource.c_str(), why.c_str());
}

// Answers one call on the interrupt channel; true when it was our request.
bool take_interrupt_call(Vxi11State &s, const std::string &record)
{
    wire::XdrIn in = wire::xdr_reader(record);
    wire::CallHeader call;
    if (!wire::get_call(in, call))
        return false;
    const bool ours = call.program == wire::VXI11_INTR_PROGRAM && call.procedure == wire::DEVICE_INTR_SRQ;
    const std::string_view handle = ours ? wire::get_srq_handle(in) : std::string_view {};
    wire::XdrOut reply;
    wire::put_accepted_reply(reply, call.xid,
                             !ours   ? wire::PROC_UNAVAIL
                             : in.ok ? wire::SUCCESS
                                     : wire::GARBAGE_ARGS);
    std::string why;
    // The instrument need not wait for this answer; a failure to give it
    // changes nothing here.
    wire::send_record(s.interrupt, reply.bytes, s.call_timeout_ms, why);
    return ours && in.ok && handle == s.srq_handle;
}

} // namespace

void start_service_requests(Bus &bus)
{
    Vxi11State &s = vxi11_state(bus);
    std::string why;
    const std::uint32_t here = wire::local_ipv4(s.core);
    if (wire::listen_tcp(s.listener, wire::ipv4_text(here), 0, why) != wire::Io::ok)
        return start_polling(bus, "cannot listen for it: " + why);
    wire::XdrOut arguments;
    wire::put(arguments, wire::RemoteFunc { here, wire::local_port(s.listener), wire::VXI11_INTR_PROGRAM,
                                            wire::VXI11_VERSION, 0 });
    wire::XdrIn results;
    if (!core_call(s, wire::CREATE_INTR_CHAN, arguments, results, "create_intr_chan"))
        return start_polling(bus, "create_intr_chan: " + s.failure.why);
    s.srq_handle = "zrvlog-" + std::to_string(s.link);
    wire::XdrOut enable;
    wire::put(enable, wire::EnableSrqParms { s.link, true, s.srq_handle });
    if (!core_call(s, wire::DEVICE_ENABLE_SRQ, enable, results, "device_enable_srq"))
        return start_polling(bus, "device_enable_srq: " + s.failure.why);
}

Wait wait_for_service_request(Bus &bus)
{
    Vxi11State &s = vxi11_state(bus);
    s.have_pending_byte = false;
    const wire::Deadline deadline = wire::deadline_after(s.io_timeout_ms);
    if (s.polling)
        return poll_status_byte([&s](char &byte) { return read_status_byte(s, byte); }, STB_RQS,
                                POLL_INTERVAL, deadline, s.have_pending_byte, s.pending_byte);
    std::string why;
    for (;;) {
        if (!wire::is_open(s.interrupt)) {
            // The instrument connects when it makes the channel, or at its
            // first request: either way the connection waits to be taken.
            const wire::Io accepted =
                wire::accept_tcp(s.listener, s.interrupt, wire::remaining_ms(deadline), why);
            end_run_if_signalled();
            if (accepted == wire::Io::timed_out)
                return Wait::timed_out;
            if (accepted != wire::Io::ok) {
                failed(s, "interrupt channel", "cannot take the instrument's connection: " + why);
                return Wait::failed;
            }
        }
        const wire::Io readable = wire::has_bytes(s.interrupt_ahead)
                                      ? wire::Io::ok
                                      : wire::wait_readable(s.interrupt, wire::remaining_ms(deadline), why);
        end_run_if_signalled();
        if (readable == wire::Io::timed_out)
            return Wait::timed_out;
        std::string record;
        const wire::RecordRead got =
            readable == wire::Io::ok
                ? wire::read_record(s.interrupt, s.interrupt_ahead, record, 1024, s.call_timeout_ms, why)
                : wire::RecordRead::failed;
        end_run_if_signalled();
        if (got != wire::RecordRead::ok) {
            wire::close_socket(s.interrupt);
            s.interrupt_ahead = {};
            failed(
                s, "interrupt channel",
                got == wire::RecordRead::closed ? std::string("the instrument closed its interrupt channel")
                : got == wire::RecordRead::timed_out              ? std::string("a request cut short")
                : got == wire::RecordRead::failed && !why.empty() ? why
                                                                  : std::string("a request that is not one"));
            return Wait::failed;
        }
        if (take_interrupt_call(s, record))
            return Wait::signalled;
        if (wire::passed(deadline))
            return Wait::timed_out;
    }
}

void stop_service_requests(Vxi11State &s)
{
    const bool had_channel = wire::is_open(s.listener);
    wire::close_socket(s.interrupt);
    s.interrupt_ahead = {};
    wire::close_socket(s.listener);
    if (had_channel && s.linked && wire::is_open(s.core)) {
        const Vxi11Failure kept = s.failure;
        wire::XdrOut none;
        wire::XdrIn results;
        core_call(s, wire::DESTROY_INTR_CHAN, none, results, "destroy_intr_chan");
        s.failure = kept;
    }
}
