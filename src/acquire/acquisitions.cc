// The timed acquisition loop: one service-request handshake per acquisition,
// one definite-length block per curve, read straight into its buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// Where the instrument is, for the lines on standard error.
const char *where(const Bus &bus) { return bus.resource.empty() ? "the instrument" : bus.resource.c_str(); }

// " of 25", or nothing for a stream that goes on until it is stopped.
std::string of_asked(const LogRun &run, int32_t asked)
{
    return run.given.forever ? std::string() : " of " + std::to_string(asked);
}
std::string of_asked(const LogRun &run) { return of_asked(run, run.acquisitions_asked); }

// The end the dialog has always given a failed acquisition.
[[noreturn]] void end_at_once(Bus &bus, Acquired outcome)
{
    if (outcome == Acquired::exchange_failed)
        release_and_end(bus, 1);
    end_run(1);
}

bool saves_what_it_took(const LogRun &run) { return run.given.save == 'a' || run.given.save == 'b'; }

// Starts one single-sequence acquisition, waits for its end, checks that
// the request is the instrument's own and asks for the curves.
Acquired handshake(const LogRun &run, int acquisition_number)
{
    Bus &bus = *run.bus;
    const char *opc = "Unable to Send *OPC";
    if (!send_or_report(bus, "*CLS", opc) || !send_or_report(bus, "ACQUIRE:STATE ON", opc) ||
        !send_or_report(bus, "*OPC", opc))
        return Acquired::exchange_failed;

    // Only for the failure lines, so nothing is made on the loop's way.
    auto of = [&run] { return of_asked(run, run.curve_count / (run.channels > 0 ? run.channels : 1)); };
    Awaited awaited {};
    if (!await_or_report(bus, OWN_REQUEST, awaited))
        return Acquired::exchange_failed;
    if (awaited.how == Completion::timed_out) {
        progress_hide();
        std::fputs("Your GPIB Timed Out before ACQ was complete\n", stdout);
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: %s: acquisition %d%s failed: no service request within %s\n",
                     where(bus), acquisition_number, of().c_str(), time_out_named(bus).c_str());
        return Acquired::left_online;
    }
    if (awaited.how == Completion::other) {
        progress_hide();
        std::printf("ibrsp=:%d Your GPIB Recieved a SRQ from another Device\n", awaited.status_byte);
        flush_standard_output();
        std::fprintf(stderr,
                     "zrvlog: %s: acquisition %d%s failed: a service request from another device "
                     "(status byte 0x%02X, not 0x%02X)\n",
                     where(bus), acquisition_number, of().c_str(),
                     static_cast<unsigned>(awaited.status_byte) & 0xFFu, static_cast<unsigned>(OWN_REQUEST));
        return Acquired::left_online;
    }

    if (!send_or_report(bus, "CURVE?", "Unable to Send CURVE?"))
        return Acquired::exchange_failed;
    return Acquired::done;
}

// acquire_curve's work, a failure returned.
Acquired read_curve(LogRun &run, int acquisition_number, int channel_index, unsigned char *buffer)
{
    Bus &bus = *run.bus;
    if (channel_index == 0) {
        const Acquired shaken = handshake(run, acquisition_number);
        if (shaken != Acquired::done)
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
        return Acquired::exchange_failed;
    run.block_digits = seen.digit_count;
    return Acquired::done;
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
    const Acquired outcome = read_curve(run, acquisition_number, channel_index, buffer);
    if (outcome != Acquired::done)
        end_at_once(*run.bus, outcome);
}

Acquired acquire_acquisition(LogRun &run, int acquisition_number, unsigned char *const *buffers)
{
    Acquired outcome = Acquired::done;
    for (int32_t c = 0; c < run.channels && outcome == Acquired::done; ++c)
        outcome = read_curve(run, acquisition_number, c, buffers[c]);
    return outcome;
}

void start_acquisitions(LogRun &run, int32_t acquisitions)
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

    progress_start("acquisition", acquisitions);
    // A first Ctrl-C from here on stops the loop after the acquisition in
    // progress; the run goes on with the curves read so far.
    allow_stop_request(true);
    run.start_ms = clock_ms();
    run.acquisitions_asked = acquisitions;
}

void stop_at_failed_acquisition(LogRun &run, Acquired outcome, int acquisition_number)
{
    // An unattended run that saves keeps the acquisitions before this
    // one: it stops here as a first Ctrl-C stops it.
    if (!saves_what_it_took(run))
        end_at_once(*run.bus, outcome);
    progress_hide();
    flush_standard_output();
    if (acquisition_number == 1) {
        std::fprintf(stderr, "zrvlog: acquisition 1%s failed; none was done, so nothing is saved\n",
                     of_asked(run).c_str());
        end_at_once(*run.bus, outcome);
    }
    std::fprintf(stderr, "zrvlog: acquisition %d%s failed; saving the %d done before it\n",
                 acquisition_number, of_asked(run).c_str(), acquisition_number - 1);
    run.failed_acquisition = acquisition_number;
    run.offline_at_end = outcome == Acquired::exchange_failed;
}

void end_acquisitions(LogRun &run, int32_t acquisitions_done)
{
    run.end_ms = clock_ms();
    allow_stop_request(false);
    progress_end();
    // A stream says how it ended once its files are written.
    if (acquisitions_done < run.acquisitions_asked && run.failed_acquisition == 0 && !run.given.stream) {
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: interrupted: %d of %d acquisitions done; their curves are kept\n",
                     acquisitions_done, run.acquisitions_asked);
    }
    run.curve_count = acquisitions_done * run.channels;

    // Standard output of a failed run ends with what failed, as ever.
    if (run.failed_acquisition == 0)
        report_rate(run);
    if (run.late_starts > 0) {
        flush_standard_output();
        std::fprintf(stderr,
                     "zrvlog: %lld of %d acquisitions started late: the one before took longer than the "
                     "interval (--every)\n",
                     static_cast<long long>(run.late_starts), acquisitions_done);
    }
    local_date_time(run.date_text, run.time_text);
    go_to_local(*run.bus);
}

void run_acquisitions(LogRun &run)
{
    start_acquisitions(run, run.curve_count / run.channels);
    int32_t done = 0;
    while (done < run.acquisitions_asked && !stop_requested()) {
        const int acquisition_number = done + 1;
        if (!wait_for_turn(run, acquisition_number, nullptr, nullptr))
            break;
        const Acquired outcome =
            acquire_acquisition(run, acquisition_number, &run.curves[done * run.channels]);
        if (outcome != Acquired::done) {
            stop_at_failed_acquisition(run, outcome, acquisition_number);
            break;
        }
        ++done;
        progress_step(done, int64_t { done } * run.channels * run.record_bytes);
    }
    end_acquisitions(run, done);
}

void end_if_an_acquisition_failed(LogRun &run)
{
    if (run.failed_acquisition == 0)
        return;
    progress_hide();
    flush_standard_output();
    const int saved = run.failed_acquisition - 1;
    if (saved == 1)
        std::fprintf(stderr, "zrvlog: the run failed at acquisition 2%s; acquisition 1 is saved\n",
                     of_asked(run).c_str());
    else
        std::fprintf(stderr, "zrvlog: the run failed at acquisition %d%s; acquisitions 1 to %d are saved\n",
                     run.failed_acquisition, of_asked(run).c_str(), saved);
    if (run.offline_at_end)
        release_and_end(*run.bus, 1);
    end_run(1);
}
