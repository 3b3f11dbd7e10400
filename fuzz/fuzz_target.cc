// The libFuzzer target: one whole run per input; a broken invariant is a
// finding (abort, so libFuzzer keeps the input).
#include <cstdio>
#include <cstdlib>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "fuzz_run.h"

namespace
{
// The fuzzer's own standard error: the program's is captured per input.
FILE *report = stderr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const int fd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
    report = fdopen(dup(2), "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const zfuzz::Outcome outcome = zfuzz::run_input(data, size);
    if (!outcome.violations.empty()) {
        std::fprintf(report,
                     "zrvfuzz: invariant broken:\n%s--- standard output:\n%s\n--- standard error:\n%s\n",
                     zfuzz::describe(outcome).c_str(), outcome.out.c_str(), outcome.err.c_str());
        std::fflush(report);
        std::abort();
    }
    return 0;
}
