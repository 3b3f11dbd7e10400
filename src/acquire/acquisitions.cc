// The timed acquisition loop: one service-request handshake per acquisition,
// one definite-length block per curve, read straight into its buffer.
#include <cstdint>
#include <cstdio>

#include "acquire/acquire.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/digits.h"
#include "base/run_end.h"
#include "bus/bus.h"
#include "bus/gpib.h"

namespace
{

// The serial poll answer of the instrument's own operation-complete request:
// request bit 0x40 plus event summary bit 0x20.
constexpr int OWN_REQUEST = 0x60;

// Starts one single-sequence acquisition, waits for its service request,
// checks that the request is the instrument's own and asks for the curves.
void handshake(LogRun &run)
{
    const Instrument instrument {run.board, run.device};
    const char *opc = "ibwrt Error: Unable to Send *OPC";
    send_or_abort(instrument, "*CLS", opc);
    send_or_abort(instrument, "ACQUIRE:STATE ON", opc);
    send_or_abort(instrument, "*OPC", opc);

    gpib::ibwait(run.device, gpib::TIMO | gpib::RQS);
    if (gpib::ibsta() & gpib::TIMO) {
        std::fputs("Your GPIB Timed Out before ACQ was complete\n", stdout);
        end_run(1);
    }

    char poll = 0;
    gpib::ibrsp(run.device, &poll);
    if (gpib::ibsta() & gpib::ERR) {
        report_gpib_error("ibrsp Error");
        poll = 0; // whatever a failed poll left there is not an answer
    }
    if (poll != OWN_REQUEST) {
        std::printf("ibrsp=:%d Your GPIB Recieved a SRQ from another Device\n",
                    static_cast<int>(static_cast<signed char>(poll)));
        end_run(1);
    }

    send_or_abort(instrument, "CURVE?", "ibwrt Error: Unable to Send CURVE?");
}

// One unchecked header read into a zeroed field; returns the bytes delivered.
long read_header(int device, char *field, long count)
{
    for (long i = 0; i < count; ++i)
        field[i] = 0;
    gpib::ibrd(device, field, count);
    return delivered_bytes(count);
}

// A block longer than its buffer: the rest of it is read and dropped, so the
// next block of the reply starts where the reader expects it.
void discard_block_rest(LogRun &run, long remaining)
{
    char scratch[4096];
    while (remaining > 0) {
        const long count =
            remaining < static_cast<long>(sizeof scratch) ? remaining : static_cast<long>(sizeof scratch);
        const int status = gpib::ibrd(run.device, scratch, count);
        if (status & gpib::ERR)
            abort_run("ibrd Error: WAVEFORM READ", run.device, run.board);
        const long received = gpib::ibcntl();
        if ((status & gpib::END) || received <= 0)
            return;
        remaining -= received;
    }
}

void read_block(LogRun &run, unsigned char *buffer)
{
    char marker[1];
    read_header(run.device, marker, 1);

    char digit[1];
    read_header(run.device, digit, 1);
    run.block_digits = (digit[0] >= '0' && digit[0] <= '9') ? digit[0] - '0' : 0;

    // At most nine length digits: L + 1 always fits the driver's count.
    static_assert(999'999'999LL + 1 <= INT32_MAX);
    char length_digits[9];
    const long received = run.block_digits > 0 ? read_header(run.device, length_digits, run.block_digits) : 0;
    const long total = static_cast<long>(leading_digits(length_digits, length_digits + received)) + 1;

    const long buffer_bytes = static_cast<long>(run.record_bytes) + 1;
    const long into_buffer = total < buffer_bytes ? total : buffer_bytes;
    const int status = gpib::ibrd(run.device, buffer, into_buffer);
    if (status & gpib::ERR)
        abort_run("ibrd Error: WAVEFORM READ", run.device, run.board);
    if (total > into_buffer && !(status & gpib::END) && gpib::ibcntl() == into_buffer)
        discard_block_rest(run, total - into_buffer);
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

void acquire_curve(LogRun &run, int channel_index, unsigned char *buffer)
{
    if (channel_index == 0)
        handshake(run);
    read_block(run, buffer);
}

void run_acquisitions(LogRun &run)
{
    std::fputs("                     THE SCOPE IS READY TO ACQUIRE\n", stdout);
    std::fputs("                PRESS THE ENTER KEY WHEN READY TO START\n", stdout);
    wait_for_enter();
    wait_for_enter();

    run.start_ms = clock_ms();
    for (int32_t curve_index = 0; curve_index < run.curve_count; curve_index += run.channels)
        for (int32_t channel_index = 0; channel_index < run.channels; ++channel_index)
            acquire_curve(run, channel_index, run.curves[curve_index + channel_index]);
    run.end_ms = clock_ms();

    report_rate(run);
    local_date_time(run.date_text, run.time_text);
    gpib::ibloc(run.device);
}
