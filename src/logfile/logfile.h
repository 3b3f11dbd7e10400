// The save phase and the waveform file writers.
#pragma once

#include <string>

#include "base/log_run.h"

// Save prompt, preambles, file-kind prompt, then the chosen writer.
void offer_save(LogRun &run);

// One preamble per channel position into run.preambles.
void capture_preambles(LogRun &run);

// One binary file per curve: preamble, then the curve as a block.
void write_binary_files(LogRun &run);
// The binary file of one curve: channel position c of acquisition_number.
void write_binary_file(LogRun &run, int acquisition_number, int c, const unsigned char *curve);
// A binary file's bytes before the curve's data: the preamble of channel
// position c and the curve block's header.
std::string binary_file_head(const LogRun &run, int c);

// The scale values of every channel position.
void query_scale_values(LogRun &run);

// One ASCII file of scaled x,y points per curve.
void write_ascii_files(LogRun &run);

// The header lines of channel position c's ASCII files, when the header is
// attached (before the point lines).
std::string ascii_file_head(const LogRun &run, int c);

// After a save: one line on standard error naming the waveform files in the
// current folder that this save did not write (an earlier run's, of either
// kind), so they are not taken for this run's. Nothing when there are none.
void report_older_files(const LogRun &run, bool ascii);
