// The libFuzzer target of the VXI-11 client: the wire library's decoders
// on the input's bytes, then one whole exchange against the hostile
// instrument on loopback the input describes. A broken invariant is a finding
// (abort, so libFuzzer keeps the input).
#include <cstdio>
#include <cstdlib>

#include "vxi11_run.h"

namespace
{
// One for the process: libFuzzer's entry point has nowhere else to keep it.
zfuzz::Vxi11Harness *harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    harness = new zfuzz::Vxi11Harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> decoding = zfuzz::check_decoders(data, size);
    if (!decoding.empty()) {
        std::fprintf(stderr, "zrvfuzz: a decoder broke an invariant:\n%s", zfuzz::describe(decoding).c_str());
        std::abort();
    }
    const zfuzz::Vxi11Outcome o = harness->run_input(data, size);
    if (!o.violations.empty()) {
        std::fprintf(stderr,
                     "zrvfuzz: invariant broken:\n%s--- standard output:\n%s\n--- standard error:\n%s\n",
                     zfuzz::describe(o.violations).c_str(), o.out.c_str(), o.err.c_str());
        std::abort();
    }
    return 0;
}
