// Decimal numbers in text from the operator or the instrument. The value
// saturates instead of overflowing, so no reply or answer, however long,
// gives undefined behaviour.
#pragma once

#include <cstdint>

// Value of the decimal digits from p up to end or the first byte that is not
// a digit; 0 when there is none. Saturates at DIGITS_SATURATED, which is
// larger than any 32-bit value.
int64_t leading_digits(const char *p, const char *end);

constexpr int64_t DIGITS_SATURATED = int64_t { 1 } << 40;

// "%d"-like conversion of a whole word: an optional sign, then digits;
// anything else converts to 0. Clamped to the int32 range.
int32_t word_to_number(const char *word);
