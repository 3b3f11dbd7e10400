#include "support/run_harness.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "base/console.h"
#include "base/run_end.h"

namespace harness
{

namespace
{

struct RunEnded {
    int status;
};

void throw_end(int status) { throw RunEnded { status }; }

} // namespace

Outcome run(const std::string &input, const std::function<void()> &body)
{
    Outcome outcome;
    // A temporary file rather than fmemopen, so an empty input works too.
    FILE *in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    console_set_input(in);
    set_run_end_handler(&throw_end);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        body();
    } catch (const RunEnded &end) {
        outcome.ended = true;
        outcome.status = end.status;
    }
    std::fflush(stdout);
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    set_run_end_handler(nullptr);
    console_set_input(nullptr);
    std::fclose(in);
    return outcome;
}

} // namespace harness
