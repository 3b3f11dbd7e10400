// The seed corpus of the VXI-11 target: whole exchanges of a well-behaved
// instrument, and each way a reply, a record or an interrupt call can go
// wrong, one input each.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vxi11_input.h"

namespace zfuzz
{

std::vector<std::pair<std::string, Vxi11Script>> vxi11_seed_corpus();

} // namespace zfuzz
