// Bytes from the instrument as a message, the terminal or a file's header
// line shows them.
#pragma once

#include <cstddef>
#include <string>

// The bytes with line ends, other control bytes, quotes and backslashes
// escaped (\n, \r, \", \\, \xHH), so a reply shown in a message keeps it to
// one line.
std::string shown_text(const char *bytes, std::size_t count);

// The bytes as the terminal shows them (the identification in the banner):
// control bytes and bytes from 0x7F up escaped as shown_text does, but one
// line feed that ends the text kept as it is, and quotes and backslashes
// unchanged, so a plain reply prints as sent and no reply can move the
// cursor, retitle the window or overwrite a line.
std::string terminal_text(const char *bytes, std::size_t count);

// The bytes as one line of a file's header: those before the first line end
// (\n or \r), with every other control byte (below 0x20, and 0x7F) escaped
// as \xHH and the rest unchanged, so the instrument's text can neither end
// the line nor add one. cut, when given, tells whether a line end was met.
std::string header_line(const char *bytes, std::size_t count, bool *cut = nullptr);
