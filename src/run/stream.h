// A stream (--stream): the acquisitions and the files of each as it comes,
// for runs of any length.
#pragma once

#include "base/log_run.h"

// After the instrument's set-up: the loop, each acquisition's files written
// while the next runs, the rate report and the summary. A stop asked by
// Ctrl-C or SIGTERM ends the loop after the acquisition under way; its files
// are written and the run ends with 128 + the signal's number. A failed
// acquisition keeps the files of those before it (status 1).
void run_stream(LogRun &run);
