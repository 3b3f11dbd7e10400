// The "%e" numbers of the ASCII waveform files: like printf's "%.*e" (the
// same, correctly rounded digits), but the exponent always carries its sign
// and exactly three digits: 1.250e+000, -4.00e-002, 0.000e+000.
#pragma once

#include <cstddef>

// Longest text format_e3 writes, with precision up to 17 digits, plus room.
constexpr std::size_t FORMAT_E3_MAX = 40;

// Writes v with the given precision (digits after the point, 0 to 17) to
// out, which holds at least FORMAT_E3_MAX bytes. Returns the number of
// characters written; no NUL is added.
std::size_t format_e3(char *out, double v, int precision);
