// Runs part of a run in-process: standard input from a string, standard
// output captured, and every end of the run unwinding back here.
#pragma once

#include <functional>
#include <string>

namespace harness
{

struct Outcome {
    bool ended = false; // the run ended through end_run (else the body returned)
    int status = 0;     // the status given to end_run
    std::string out;    // everything printed on standard output
    std::string err;    // everything printed on standard error
};

// Runs body with input as standard input. Not reentrant.
Outcome run(const std::string &input, const std::function<void()> &body);

} // namespace harness
