// The names the logger gives its waveform files, hlv<a>-<c>-.isf (binary)
// and hlv<a>-<c>.dat (ASCII), optionally after a prefix of its --prefix
// (letters, digits, '.', '_', '+', '-': bench3-hlv101-1-.isf), and the
// names zrvview gives their tables (hlv<a>.csv, FILE.csv).
#pragma once

#include <string>
#include <string_view>

namespace view
{

struct LoggerName {
    std::string_view prefix; // within the name given; empty when none
    int acquisition = 0;     // 1 or more
    int channel = 0;         // 0 when the name has none
};

// The numbers of a file name (no folder) the logger or zrvview gives: false
// when it is none of them. Without a prefix, anything after hlv<a> or
// hlv<a>-<c> (as zrvview has always taken them: hlv2.csv, hlv1-1-.isf.csv);
// after a prefix, only the logger's two names, hlv<a>.csv, and either of
// the logger's names with .csv after it.
bool read_logger_name(std::string_view name, LoggerName &found);

// Whether a file name (no folder) is one the logger saves a curve under:
// hlv<a>-<c>-.isf (binary set) or hlv<a>-<c>.dat, after a prefix or none.
bool is_saved_curve_name(std::string_view name, LoggerName &found, bool &binary);

// The part of a path before the name's hlv: its folder and the prefix of
// its run ("runs/bench3-"), which is where the run's other files and its
// index are; the folder alone for a path of no logger name.
std::string run_of(const std::string &path);

// The file name of a path: after its last slash (or backslash).
std::string_view name_of(std::string_view path);

} // namespace view
