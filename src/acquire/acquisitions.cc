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

// Starts one single-sequence acquisition, waits for its end, checks that
// the request is the instrument's own and asks for the curves.
void handshake(Bus &bus)
{
    const char *opc = "Unable to Send *OPC";
    send_or_abort(bus, "*CLS", opc);
    send_or_abort(bus, "ACQUIRE:STATE ON", opc);
    send_or_abort(bus, "*OPC", opc);

    const Awaited awaited = await_completion(bus, OWN_REQUEST);
    if (awaited.how == Completion::timed_out) {
        progress_hide();
        std::fputs("Your GPIB Timed Out before ACQ was complete\n", stdout);
        report_time_out(bus, "the acquisition did not end");
        end_run(1);
    }
    if (awaited.how == Completion::other) {
        progress_hide();
        std::printf("ibrsp=:%d Your GPIB Recieved a SRQ from another Device\n", awaited.status_byte);
        end_run(1);
    }

    send_or_abort(bus, "CURVE?", "Unable to Send CURVE?");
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
    Bus &bus = *run.bus;
    if (channel_index == 0)
        handshake(bus);
    // The reply holds one block a channel position; a source list read as
    // one curve (an instrument that logs its first source) may send more.
    const BlockPlace place = channel_index < run.channels - 1 ? BlockPlace::more_follow
                             : std::strchr(run.source, ',')   ? BlockPlace::last_or_more
                                                              : BlockPlace::last;
    const BlockExpected expected { run.record_bytes,  place,
                                   "CURVE?",          acquisition_number,
                                   channel_index + 1, "WAVEFORM READ" };
    run.block_digits = read_block(bus, buffer, expected).digit_count;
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
    int32_t curve_index = 0;
    for (; curve_index < run.curve_count && !stop_requested(); curve_index += run.channels) {
        for (int32_t channel_index = 0; channel_index < run.channels; ++channel_index)
            acquire_curve(run, curve_index / run.channels + 1, channel_index,
                          run.curves[curve_index + channel_index]);
        const int32_t curves_read = curve_index + run.channels;
        progress_step(curves_read / run.channels, int64_t { curves_read } * run.record_bytes);
    }
    run.end_ms = clock_ms();
    allow_stop_request(false);
    progress_end();
    if (curve_index < run.curve_count) {
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: interrupted: %d of %d acquisitions done; their curves are kept\n",
                     curve_index / run.channels, run.curve_count / run.channels);
        run.curve_count = curve_index;
    }

    report_rate(run);
    local_date_time(run.date_text, run.time_text);
    go_to_local(*run.bus);
}
