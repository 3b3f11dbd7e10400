// The names of the files a save writes, each after the run's prefix
// (--prefix), if any.
#pragma once

#include "base/log_run.h"

// "hlv<a>-<c>-.isf" (binary) or "hlv<a>-<c>.dat" (ASCII).
void format_file_name(char (&name)[FILE_NAME_BYTES], const LogRun &run, bool ascii, int acquisition_number,
                      int channel_number);

// "hlv-index.csv".
void index_file_name(const LogRun &run, char (&name)[FILE_NAME_BYTES]);
