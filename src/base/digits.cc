#include "base/digits.h"

#include <cstring>

int64_t leading_digits(const char *p, const char *end)
{
    int64_t value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > DIGITS_SATURATED)
            value = DIGITS_SATURATED;
    }
    return value;
}

int32_t word_to_number(const char *word)
{
    const char *p = word;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    int64_t value = leading_digits(p, word + std::strlen(word));
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
