// The index a streaming run writes beside its files, <prefix>hlv-index.csv:
//   acquisition,time,files
//   1,2026-12-31T21:30:00.123+01:00,hlv1-1-.isf hlv1-2-.isf
// a line an acquisition as it completes (its number, the local date and
// time it started, its files), in acquisition order. A last line without
// its line feed is one still being written: not read. The index is read
// alongside the run's files, line by line, so that its size costs no
// memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace view
{

// When an acquisition started, as its index line says.
struct IndexTime {
    std::string text;   // ISO 8601, as the index gives it
    double elapsed = 0; // seconds since the index's first acquisition
};

struct RunIndex {
    std::string run;      // run_of of its files: folder and prefix
    std::string path;     // run + "hlv-index.csv"
    bool current = false; // run is the one of the files met last (its index open, read, or none)
    FILE *file = nullptr; // null: no index for the run, or read to its end
    long line = 0;        // lines read
    int64_t first_ms = 0;
    int last_acquisition = 0;
    // The line read last, not yet passed (held): its acquisition, time and
    // files.
    bool held = false;
    int acquisition = 0;
    IndexTime time;
    std::string files;
    std::vector<char> buffer;
};

// The name of a run's index: "runs/bench3-" gives "runs/bench3-hlv-index.csv".
std::string index_name(const std::string &run);

// Makes index the one of run (the index beside its files; none when there
// is no such file): the one before is read to its end, so that a bad line
// anywhere in it is told, and closed. False with what is wrong in error
// (naming the index and the line).
bool switch_index(RunIndex &index, const std::string &run, std::string &error);

// The start of an acquisition of the run whose line lists the file (its
// name, no folder): found false when the index has no such line. False
// with what is wrong in error.
bool index_time(RunIndex &index, int acquisition, std::string_view file, IndexTime &time, bool &found,
                std::string &error);

// The rest of the index read through and the index closed: false with
// what is wrong in error.
bool finish_index(RunIndex &index, std::string &error);

// Closes it without reading on.
void close_index(RunIndex &index);

// Milliseconds since 1970-01-01T00:00:00Z of a time as the index writes it
// (2026-12-31T21:30:00.123+01:00); false when the text is not one.
bool index_time_ms(std::string_view text, int64_t &ms);

} // namespace view
