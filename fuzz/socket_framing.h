// The raw SCPI socket's framing under the fuzzer: the input's first byte
// chooses the size of the pieces the rest is fed in; the frames found must
// be those of a plain reference reading of the whole stream, whatever the
// pieces. What a broken invariant says, one line each; none when all held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zfuzz
{

std::vector<std::string> check_socket_framing(const uint8_t *data, size_t size);

} // namespace zfuzz
