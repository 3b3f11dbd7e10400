// Durations on the command line (--every): a number, whole or with a
// fraction, and its unit: "500ms", "10s", "1.5min", "2h".
#pragma once

#include <cstdint>
#include <string>

// The longest interval a run takes.
constexpr int64_t MOST_DURATION_MS = int64_t { 7 } * 24 * 3600 * 1000;

// Milliseconds of text (rounded to the nearest), or 0 when it is no
// duration or lies outside 1 ms to MOST_DURATION_MS.
int64_t duration_ms(const std::string &text);
