// The acquisition phases, in the order the run calls them.
#pragma once

#include "base/log_run.h"

// "ID?" exchange, family, banner, one wait for Enter.
void identify_instrument(LogRun &run);

// Source, sample width ("DATA:WIDTH" sent at once) and acquisitions.
void run_setup_dialog(LogRun &run);

// Transfer set-up, record length, zeroed curve buffers, handshake armed.
void setup_instrument(LogRun &run);

// The timed loop of acquisitions and curve transfers, the rate report, the
// date and time, and the return to local. A failed acquisition ends the
// run, or, when the run saves (--save) and acquisitions were done before
// it, stops the loop with run.failed_acquisition set and no rate report.
void run_acquisitions(LogRun &run);

// After the save of a run whose loop stopped at a failed acquisition (a
// run that saves the acquisitions before it first, --save): one line on
// standard error, the instrument offline when an exchange failed, status 1.
// Returns at once when none failed.
void end_if_an_acquisition_failed(LogRun &run);

// How one acquisition's exchanges came out. A failure has been said, on
// standard output as always and on standard error.
enum class Acquired {
    done,
    exchange_failed, // the instrument goes offline at the end
    left_online,     // a time-out or another device's request: it stays online
};

// The parts of the loop, for a loop of the run's own (a stream):
// The banner, the waits for Enter, the progress line, the start time and
// the stop request allowed.
void start_acquisitions(LogRun &run, int32_t acquisitions);
// Acquisition acquisition_number (from 1) into one buffer a channel
// position, each of record_bytes + 1 bytes.
Acquired acquire_acquisition(LogRun &run, int acquisition_number, unsigned char *const *buffers);
// After a failed acquisition: the run ends at once, unless it saves what
// it took (--save) and took something: then run.failed_acquisition is set
// and the loop stops.
void stop_at_failed_acquisition(LogRun &run, Acquired outcome, int acquisition_number);
// The end time, the interrupted line, curve_count (the curves read), the
// rate report, the date and time, the return to local.
void end_acquisitions(LogRun &run, int32_t acquisitions_done);

// Waits for acquisition acquisition_number's turn (--every: the start plus
// every_ms for each acquisition before it), calling idle(context) at least
// every few tens of milliseconds meanwhile; one whose time has passed
// starts at once and is counted in run.late_starts. Notes the start time
// for the index file. False when a stop was asked meanwhile (nothing
// started then).
bool wait_for_turn(LogRun &run, int acquisition_number, void (*idle)(void *), void *context);

// One curve of acquisition acquisition_number (from 1): the handshake for
// channel position 0, then one block of record_bytes read and checked into
// the buffer, which holds record_bytes + 1 bytes.
void acquire_curve(LogRun &run, int acquisition_number, int channel_index, unsigned char *buffer);

// The rate report of run_acquisitions, from start_ms and end_ms: two lines
// when curve_count is 5 or more, nothing otherwise.
void report_rate(const LogRun &run);
