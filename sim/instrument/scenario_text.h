// The words of a scenario line and the values they hold (scenario_text.cc),
// for the reader of the settings.
#pragma once

#include <string>
#include <vector>

namespace sim
{

// Splits a line into words; a word in double quotes may hold blanks and
// escapes, and so may the value of a word name="...". A "#" outside quotes
// starts a comment. False, with error, on a bad quote or escape.
bool split_words(const std::string &line, std::vector<std::string> &words, std::string &error);

// A whole number (decimal, or hexadecimal after 0x), the whole text.
bool whole_long(const std::string &text, long &value);
// A decimal number, the whole text.
bool whole_double(const std::string &text, double &value);
// "5ms", "2.5s", "300us", or "0".
bool duration(const std::string &text, double &seconds);
// "unlimited", "1MB/s", "500kB/s", "2000B/s".
bool rate(const std::string &text, double &bytes_per_second);

} // namespace sim
