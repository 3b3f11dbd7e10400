// The timed acquisition loop: one service-request handshake per acquisition,
// one definite-length block per curve, read straight into its buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "acquire/acquire.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/bus.h"

namespace
{

// The serial poll answer of the instrument's own operation-complete request:
// request bit 0x40 plus event summary bit 0x20.
constexpr int OWN_REQUEST = 0x60;

// How one acquisition's exchanges came out. A failure has been said, on
// standard output as always and on standard error; the run then ends, or,
// when it saves what it took first, stops the loop.
enum class Outcome {
    done,
    exchange_failed, // the instrument goes offline at the end
    left_online,     // a time-out or another device's request: it stays online
};

// Where the instrument is, for the lines on standard error.
const char *where(const Bus &bus) { return bus.resource.empty() ? "the instrument" : bus.resource.c_str(); }

// The end the dialog has always given a failed acquisition.
[[noreturn]] void end_at_once(Bus &bus, Outcome outcome)
{
    if (outcome == Outcome::exchange_failed)
        release_and_end(bus, 1);
    end_run(1);
}

bool saves_what_it_took(const LogRun &run) { return run.given.save == 'a' || run.given.save == 'b'; }

// Starts one single-sequence acquisition, waits for its end, checks that
// the request is the instrument's own and asks for the curves.
Outcome handshake(const LogRun &run, int acquisition_number)
{
    Bus &bus = *run.bus;
    const char *opc = "Unable to Send *OPC";
    if (!send_or_report(bus, "*CLS", opc) || !send_or_report(bus, "ACQUIRE:STATE ON", opc) ||
        !send_or_report(bus, "*OPC", opc))
        return Outcome::exchange_failed;

    Awaited awaited {};
    if (!await_or_report(bus, OWN_REQUEST, awaited))
        return Outcome::exchange_failed;
    const int asked = run.curve_count / (run.channels > 0 ? run.channels : 1);
    if (awaited.how == Completion::timed_out) {
        progress_hide();
        std::fputs("Your GPIB Timed Out before ACQ was complete\n", stdout);
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: %s: acquisition %d of %d failed: no service request within %s\n",
                     where(bus), acquisition_number, asked, time_out_named(bus).c_str());
        return Outcome::left_online;
    }
    if (awaited.how == Completion::other) {
        progress_hide();
        std::printf("ibrsp=:%d Your GPIB Recieved a SRQ from another Device\n", awaited.status_byte);
        flush_standard_output();
        std::fprintf(stderr,
                     "zrvlog: %s: acquisition %d of %d failed: a service request from another device "
                     "(status byte 0x%02X, not 0x%02X)\n",
                     where(bus), acquisition_number, asked,
                     static_cast<unsigned>(awaited.status_byte) & 0xFFu, static_cast<unsigned>(OWN_REQUEST));
        return Outcome::left_online;
    }

    if (!send_or_report(bus, "CURVE?", "Unable to Send CURVE?"))
        return Outcome::exchange_failed;
    return Outcome::done;
}

// acquire_curve's work, a failure returned.
Outcome read_curve(LogRun &run, int acquisition_number, int channel_index, unsigned char *buffer)
{
    Bus &bus = *run.bus;
    if (channel_index == 0) {
        const Outcome shaken = handshake(run, acquisition_number);
        if (shaken != Outcome::done)
            return shaken;
    }
    // The reply holds one block a channel position; a source list read as
    // one curve (an instrument that logs its first source) may send more.
    const BlockPlace place = channel_index < run.channels - 1 ? BlockPlace::more_follow
                             : std::strchr(run.source, ',')   ? BlockPlace::last_or_more
                                                              : BlockPlace::last;
    const BlockExpected expected { run.record_bytes,  place,          "CURVE?", acquisition_number,
                                   channel_index + 1, "WAVEFORM READ" };
    BlockRead seen {};
    if (!read_block_or_report(bus, buffer, expected, seen))
        return Outcome::exchange_failed;
    run.block_digits = seen.digit_count;
    return Outcome::done;
}

} // namespace

void report_rate(const LogRun &run)
{
    if (run.curve_count <= 4)
        return;
    const int64_t elapsed_ms = run.end_ms - run.start_ms;
    const double seconds = static_cast<double>(elapsed_ms) / 1000.0;
    if (elapsed_ms == 0) {
        // Faster than the clock's millisecond: give the bound that is known.
        std::printf("transfer rate = over %.2f %d channel acquisitions/sec (less than 1 ms elapsed)\n",
                    run.curve_count / 0.001 / run.channels, run.channels);
    } else {
        std::printf("transfer rate = %.2f %d channel acquisitions/sec\n",
                    run.curve_count / seconds / run.channels, run.channels);
    }
    std::printf("%d waveforms were xfered in %.2f sec\n", run.curve_count, seconds);
}

void acquire_curve(LogRun &run, int acquisition_number, int channel_index, unsigned char *buffer)
{
    const Outcome outcome = read_curve(run, acquisition_number, channel_index, buffer);
    if (outcome != Outcome::done)
        end_at_once(*run.bus, outcome);
}

void run_acquisitions(LogRun &run)
{
    std::fputs("                     THE SCOPE IS READY TO ACQUIRE\n", stdout);
    if (!run.given.no_wait) {
        std::fputs("                PRESS THE ENTER KEY WHEN READY TO START\n", stdout);
        // The first wait takes the line end the acquisitions answer left;
        // with that answer given ahead, only another answer can have left one.
        if (!run.given.acquisitions_given || console_line_open())
            wait_for_enter();
        wait_for_enter();
    }

    progress_start("acquisition", run.curve_count / run.channels);
    // A first Ctrl-C from here on stops the loop after the acquisition in
    // progress; the run goes on with the curves read so far.
    allow_stop_request(true);
    run.start_ms = clock_ms();
    run.acquisitions_asked = run.curve_count / run.channels;
    int32_t curve_index = 0;
    for (; curve_index < run.curve_count && !stop_requested(); curve_index += run.channels) {
        const int acquisition_number = curve_index / run.channels + 1;
        Outcome outcome = Outcome::done;
        for (int32_t channel_index = 0; channel_index < run.channels && outcome == Outcome::done;
             ++channel_index)
            outcome =
                read_curve(run, acquisition_number, channel_index, run.curves[curve_index + channel_index]);
        if (outcome != Outcome::done) {
            // An unattended run that saves keeps the acquisitions before
            // this one: it stops here as a first Ctrl-C stops it.
            if (!saves_what_it_took(run))
                end_at_once(*run.bus, outcome);
            progress_hide();
            flush_standard_output();
            if (curve_index == 0) {
                std::fprintf(stderr,
                             "zrvlog: acquisition 1 of %d failed; none was done, so nothing is saved\n",
                             run.acquisitions_asked);
                end_at_once(*run.bus, outcome);
            }
            std::fprintf(stderr, "zrvlog: acquisition %d of %d failed; saving the %d done before it\n",
                         acquisition_number, run.acquisitions_asked, acquisition_number - 1);
            run.failed_acquisition = acquisition_number;
            run.offline_at_end = outcome == Outcome::exchange_failed;
            break;
        }
        const int32_t curves_read = curve_index + run.channels;
        progress_step(curves_read / run.channels, int64_t { curves_read } * run.record_bytes);
    }
    run.end_ms = clock_ms();
    allow_stop_request(false);
    progress_end();
    if (curve_index < run.curve_count && run.failed_acquisition == 0) {
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: interrupted: %d of %d acquisitions done; their curves are kept\n",
                     curve_index / run.channels, run.curve_count / run.channels);
    }
    run.curve_count = curve_index;

    // Standard output of a failed run ends with what failed, as ever.
    if (run.failed_acquisition == 0)
        report_rate(run);
    local_date_time(run.date_text, run.time_text);
    go_to_local(*run.bus);
}

void end_if_an_acquisition_failed(LogRun &run)
{
    if (run.failed_acquisition == 0)
        return;
    progress_hide();
    flush_standard_output();
    const int saved = run.failed_acquisition - 1;
    if (saved == 1)
        std::fprintf(stderr, "zrvlog: the run failed at acquisition 2 of %d; acquisition 1 is saved\n",
                     run.acquisitions_asked);
    else
        std::fprintf(stderr,
                     "zrvlog: the run failed at acquisition %d of %d; acquisitions 1 to %d are saved\n",
                     run.failed_acquisition, run.acquisitions_asked, saved);
    if (run.offline_at_end)
        release_and_end(*run.bus, 1);
    end_run(1);
}
