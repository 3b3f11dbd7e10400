// The index file of a stream or a paced run (--stream, --every):
// "<prefix>hlv-index.csv" beside the waveform files, one line an
// acquisition whose files are all saved: its number, when it started
// (ISO 8601 with milliseconds and zone) and its files, space-separated.
//   acquisition,time,files
//   1,2026-12-31T21:30:00.123+01:00,hlv1-1-.isf hlv1-2-.isf
// Each line goes out whole as the acquisition's last file is saved, so the
// index lists only files that are whole, however the run ends; a write
// that fails is taken back to the last whole line and ends the run.
#pragma once

#include "base/log_run.h"

// The save writes an index. It is made, replacing any index of its name,
// when the first acquisition's files are all saved, so a run that saves
// nothing leaves an earlier run's index as it was. A file that cannot be
// made ends the run as a waveform file does.
void want_index(LogRun &run);

// The line of acquisition_number, whose files are all saved.
void index_acquisition_saved(LogRun &run, int acquisition_number, bool ascii);

// Closes the index; a close that fails ends the run.
void close_index(LogRun &run);
