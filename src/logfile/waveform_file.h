// What the save phase's parts share: creating a waveform file, writing it in
// large blocks, closing it with every failure detected, the curve block
// header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/log_run.h"
#include "logfile/file_failed.h"
#include "logfile/file_names.h"

// Starts the file: creates it under a temporary name beside name (an older
// file of that name stays as it is meanwhile), in binary mode and without a
// stream buffer (the writers hand over large blocks themselves), and keeps it
// in run.log_file. When the name cannot take a file (a folder is in the way)
// or the file cannot be created: "unable to open %s\n", the reason on
// standard error, and the run ends with status 1.
void open_waveform_file(LogRun &run, const char *name);

// Writes the bytes to run.log_file; false when the file did not take them all.
bool write_waveform_bytes(LogRun &run, const void *bytes, std::size_t count);

// Closes run.log_file. When every write succeeded (written) and the close did
// too, the file replaces whatever had its name (a link itself, never what it
// points to): "Waveforms saved in %s file\n". Otherwise "unable to write
// %s\n" (or "unable to open %s\n" when the name cannot be replaced), the
// reason on standard error, the temporary file removed, and the run ends
// with status 1; the files finished before stay complete.
void close_waveform_file(LogRun &run, const char *name, bool written);

// A file in place: "Waveforms saved in %s file\n", counted with its size.
void file_saved(LogRun &run, const char *name, long size);

// Longest curve block header: lead, '#', a digit and ten length digits.
constexpr std::size_t CURVE_HEADER_MAX = 32;

// The curve block header that announces record_bytes data bytes: lead (";:" or
// ":;"), "CURVE #", the number of digits of record_bytes, then record_bytes.
// Returns its length; no NUL is added.
std::size_t format_curve_header(char *out, const char *lead, int32_t record_bytes);
