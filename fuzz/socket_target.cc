// The libFuzzer target of the raw SCPI socket's framing, which zrvlog's
// socket link reads its replies with and zrvsim's socket face the messages
// it is sent. A broken invariant is a finding (abort, so libFuzzer keeps the
// input).
#include <cstdio>
#include <cstdlib>

#include "socket_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<std::string> broken = zfuzz::check_socket_framing(data, size);
    if (!broken.empty()) {
        for (const std::string &line : broken)
            std::fprintf(stderr, "zrvfuzz: %s\n", line.c_str());
        std::abort();
    }
    return 0;
}
