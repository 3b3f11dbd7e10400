// The libFuzzer target of the GPIB adapter link's parsers (adapter_checks.h).
// A broken invariant is a finding (abort, so libFuzzer keeps the input).
#include <cstdio>
#include <cstdlib>

#include "adapter_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> broken = zfuzz::check_adapter_parsers(data, size);
    if (!broken.empty()) {
        for (const std::string &line : broken)
            std::fprintf(stderr, "zrvfuzz: %s\n", line.c_str());
        std::abort();
    }
    return 0;
}
