#include "numtext/number_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

// The digits come from std::to_chars, which rounds the exact binary value to
// the precision the way printf does (to nearest, exact ties to even). It
// writes a two-digit exponent below 100; we widen that to three digits in
// place. The writers call this only for texts they cannot reuse, so no
// faster digit generation is needed here.
std::size_t format_e3(char *out, double v, int precision)
{
    if (precision < 0)
        precision = 0;
    if (precision > 17)
        precision = 17;
    // Not numbers: the C library's words, but NaN always without a sign (its
    // sign bit carries no meaning and differs between machines).
    if (std::isnan(v)) {
        std::memcpy(out, "nan", 3);
        return 3;
    }
    if (std::isinf(v)) {
        if (v < 0) {
            std::memcpy(out, "-inf", 4);
            return 4;
        }
        std::memcpy(out, "inf", 3);
        return 3;
    }
    const std::to_chars_result r =
        std::to_chars(out, out + FORMAT_E3_MAX, v, std::chars_format::scientific, precision);
    std::size_t n = static_cast<std::size_t>(r.ptr - out);
    // The text ends in e, a sign and two or three digits.
    if (out[n - 4] == 'e') {
        out[n] = out[n - 1];
        out[n - 1] = out[n - 2];
        out[n - 2] = '0';
        ++n;
    }
    return n;
}
