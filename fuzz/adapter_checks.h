// The GPIB adapter link's parsers under the fuzzer: where a reply ends,
// the adapter's answer lines and the escaping of a message, each held to
// what must hold for any bytes. The input's first byte chooses the pieces
// the reply comes in; the rest is the reply, and the message, and a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zfuzz
{

// What broke, one line each; empty when every invariant held.
std::vector<std::string> check_adapter_parsers(const std::uint8_t *data, std::size_t size);

} // namespace zfuzz
