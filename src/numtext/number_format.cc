#include "numtext/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

// Powers of ten that doubles hold exactly.
constexpr double POW10[] = { 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// a times ten to the power p (|p| <= 22), correctly rounded: one exact
// power and one rounding step.
double times_power_of_ten(double a, int p) { return p >= 0 ? a * POW10[p] : a / POW10[-p]; }

// Writes digit_count digits of d (right-aligned) at out.
void put_digits(char *out, uint64_t d, int digit_count)
{
    char *at = out + digit_count;
    while (digit_count >= 2) {
        at -= 2;
        std::memcpy(at, DIGIT_PAIRS + 2 * (d % 100), 2);
        d /= 100;
        digit_count -= 2;
    }
    if (digit_count)
        *--at = static_cast<char>('0' + d % 10);
}

// The quick way for the numbers the files mostly hold: up to 7 digits after
// the point, magnitudes from 1e-14 to 1e15. The digits are the value scaled
// by an exact power of ten in one rounding step, so the scaled value is off
// by at most 2^-53 of itself (under 1.2e-8 here); unless its fraction lies
// that close to one half, rounding it gives the digits that correct rounding
// of the exact value gives. Returns 0 where it cannot tell (the caller then
// takes the exact way).
std::size_t quick_e3(char *out, double v, int precision)
{
    const double a = std::fabs(v);
    if (precision > 7 || !(a >= 1e-14 && a < 1e15))
        return 0;
    // floor(log10 a), or one less: a lies in [2^(e-1), 2^e), and 78913 / 2^18
    // is log10(2) to 7e-8, too close to shift the floor for |e| < 64.
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e = static_cast<int>(bits >> 52) - 1022;
    int k = ((e - 1) * 78913) >> 18;
    const double high = POW10[precision + 1];
    double scaled = times_power_of_ten(a, precision - k);
    if (scaled >= high) {
        ++k;
        scaled = times_power_of_ten(a, precision - k);
    }
    // Below 1e8: the integer part converts exactly, the fraction is exact.
    const uint64_t whole = static_cast<uint64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-6)
        return 0;
    uint64_t digits = whole + (fraction > 0.5 ? 1 : 0);
    if (digits >= static_cast<uint64_t>(high)) { // 9.99...95 rounded up
        digits /= 10;
        ++k;
    }
    if (digits < static_cast<uint64_t>(POW10[precision]) || digits >= static_cast<uint64_t>(high))
        return 0;
    char *at = out;
    if (std::signbit(v))
        *at++ = '-';
    const uint64_t unit = static_cast<uint64_t>(POW10[precision]);
    *at++ = static_cast<char>('0' + digits / unit);
    if (precision > 0) {
        *at++ = '.';
        put_digits(at, digits % unit, precision);
        at += precision;
    }
    *at++ = 'e';
    *at++ = k < 0 ? '-' : '+';
    put_digits(at, static_cast<uint64_t>(k < 0 ? -k : k), 3);
    at += 3;
    return static_cast<std::size_t>(at - out);
}

} // namespace

// The exact way: the digits come from std::to_chars, which rounds the exact
// binary value to the precision the way printf does (to nearest, exact ties
// to even). It writes a two-digit exponent below 100; we widen that to three
// digits in place.
std::size_t format_e3(char *out, double v, int precision)
{
    if (precision < 0)
        precision = 0;
    if (precision > 17)
        precision = 17;
    if (const std::size_t n = quick_e3(out, v, precision))
        return n;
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
