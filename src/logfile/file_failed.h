// How a file that fails ends the run, for every file the save writes (the
// waveform files and the index).
#pragma once

// The end of a file that failed: line ("unable to open %s\n", "unable to
// write %s\n") on standard output, the reason (errno error, EIO for 0) on
// standard error, and the run ends with status 1.
[[noreturn]] void file_failed(const char *line, const char *name, int error);
