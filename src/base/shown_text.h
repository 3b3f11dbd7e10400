// Bytes from the instrument as a one-line message shows them.
#pragma once

#include <cstddef>
#include <string>

// The bytes with line ends, other control bytes, quotes and backslashes
// escaped (\n, \r, \", \\, \xHH), so a reply shown in a message keeps it to
// one line.
std::string shown_text(const char *bytes, std::size_t count);
