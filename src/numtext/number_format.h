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

// A slot of a column of texts: the text and its separator in the first
// SLOT_TEXT_BYTES bytes (beyond the text's end, anything), its length with
// the separator in the last.
constexpr std::size_t SLOT_BYTES = 16;
constexpr std::size_t SLOT_TEXT_BYTES = SLOT_BYTES - 1;

// Writes each of count values as format_e3 does, then the separator, into
// its slot (slots holds count of them). Texts longer than a slot's text
// bytes are cut there (precision up to 6 always fits). Quicker than a call
// a value where neighbouring values mostly share their decimal exponent, as
// the scaled samples or times of a column do.
void format_e3_slots(const double *values, std::size_t count, int precision, char separator,
                     unsigned char *slots);
