// Runs one whole zrvlog run in-process, from open_bus to the last file,
// against the script driver, and checks what it did. Shared by the libFuzzer
// target and the ordinary regression tests that replay its corpus.
//
// Per input, everything that would leak from one run into the next is reset:
// the run record (run_sequence sets its start values), the curve buffers and
// any waveform file left open (freed and closed afterwards), standard input,
// the driver table, and the working folder (a fresh one, removed afterwards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace zfuzz
{

struct Options {
    // Driver calls allowed; a run that needs more is a finding. Negative:
    // 5000 plus one per reply byte (a whole run makes about 1100 calls, and
    // a driver may deliver a reply a byte per read).
    long call_budget = -1;
    // Most curve bytes, (record_bytes + 1) x curve_count, a run may allocate:
    // the instrument refuses the "DATA:STOP" command of a larger run, which
    // keeps each input quick. Above what the seeds need (16001 x 1).
    long long curve_budget = 1 << 16;
    // Capture the program's standard error as well as its standard output.
    bool capture_stderr = true;
};

struct Outcome {
    bool ended = false;                  // the run ended through end_run; else it returned
    int status = 0;                      // the status given to end_run
    std::string out;                     // standard output
    std::string err;                     // standard error, when captured
    std::vector<std::string> files;      // names left in the working folder, sorted
    long calls = 0;                      // driver calls made
    std::vector<std::string> violations; // every broken invariant
};

Outcome run_script(const Script &script, const Options &options = {});
Outcome run_input(const uint8_t *data, std::size_t size, const Options &options = {});

// The violations, one a line, for a report.
std::string describe(const Outcome &outcome);

} // namespace zfuzz
