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

// One curve of acquisition acquisition_number (from 1): the handshake for
// channel position 0, then one block of record_bytes read and checked into
// the buffer, which holds record_bytes + 1 bytes.
void acquire_curve(LogRun &run, int acquisition_number, int channel_index, unsigned char *buffer);

// The rate report of run_acquisitions, from start_ms and end_ms: two lines
// when curve_count is 5 or more, nothing otherwise.
void report_rate(const LogRun &run);
