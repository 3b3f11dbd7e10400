#include "numtext/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{

// Ten to the powers -22 to 22: exact from 1 up, each rounded once below.
constexpr double POWERS_OF_TEN[] = { 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
                                     1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
                                     1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
                                     1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                                     1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22 };
constexpr const double *POW10 = POWERS_OF_TEN + 22;

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

uint64_t digit_pair(uint32_t d)
{
    uint16_t pair;
    std::memcpy(&pair, DIGIT_PAIRS + 2 * d, 2);
    return pair;
}

// The four digits of each number below 10000, the first in the lowest
// byte: a number's digits are two loads from it rather than divisions.
struct FourDigits {
    uint32_t of[10000];
};

constexpr FourDigits make_four_digits()
{
    FourDigits table {};
    for (uint32_t i = 0; i < 10000; ++i)
        table.of[i] = (0x30 + i / 1000) | (0x30 + i / 100 % 10) << 8 | (0x30 + i / 10 % 10) << 16 |
                      (0x30 + i % 10) << 24;
    return table;
}

constexpr FourDigits FOUR_DIGITS = make_four_digits();

// The eight decimal digits of d (below 10^8), leading zeros kept, as the
// bytes of one word in the order they are stored (the first digit lowest):
// built in a register, so that no part of it is stored and loaded back
// (a wide load of narrow stores waits for them to reach the cache). Two
// table loads: some 40 % quicker than splitting d by multiplications on
// lanes of one word, the table staying in the core's nearest cache.
uint64_t eight_digits(uint32_t d)
{
    const uint32_t high = d / 10000;
    return FOUR_DIGITS.of[high] | uint64_t { FOUR_DIGITS.of[d - high * 10000] } << 32;
}

// The bytes of word in storage order, little-endian (every machine the
// program is built for).
void store_word(char *at, uint64_t word)
{
    static_assert(std::endian::native == std::endian::little, "the digit words are little-endian");
    std::memcpy(at, &word, sizeof word);
}

// Ten to the powers 0 to 8.
constexpr uint32_t UNITS[] = { 1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000 };

// floor(log10 a), or one less, for a in the quick ways' range: a lies in
// [2^(e-1), 2^e), and 78913 / 2^18 is log10(2) to 7e-8, too close to shift
// the floor for |e| < 64.
int exponent_estimate(double a)
{
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e = static_cast<int>(bits >> 52) - 1022;
    return ((e - 1) * 78913) >> 18;
}

// The text of decimal exponent k (|k| below 100) as the low five bytes of
// a word: 'e', its sign and three digits.
uint64_t exponent_word(int k)
{
    const int magnitude = k < 0 ? -k : k;
    return uint64_t { 'e' } | uint64_t { static_cast<unsigned char>(k < 0 ? '-' : '+') } << 8 |
           uint64_t { '0' } << 16 | digit_pair(static_cast<uint32_t>(magnitude)) << 24;
}

// The quick way for the numbers the files mostly hold: up to 7 digits after
// the point, magnitudes from 1e-14 to 1e15. The digits are the value scaled
// by a power of ten in one multiplication, so the scaled value (below 1e8)
// is off by at most about 2^-52 of itself, under 3e-8; unless its fraction
// lies within 1e-6 of one half, rounding it gives the digits that correct
// rounding of the exact value gives. Returns 0 where it cannot tell (the
// caller then takes the exact way). One copy for each precision, which a
// file's column keeps for all its numbers, so that what follows from the
// precision is settled when it is compiled.
template <int PRECISION> std::size_t quick_e3(char *out, double v)
{
    static_assert(PRECISION >= 0 && PRECISION <= 7, "the digits fit in one word");
    const double a = std::fabs(v);
    if (!(a >= 1e-14 && a < 1e15))
        return 0;
    int k = exponent_estimate(a);
    constexpr double HIGH = static_cast<double>(UNITS[PRECISION + 1]);
    double scaled = a * POW10[PRECISION - k];
    if (scaled >= HIGH) {
        ++k;
        scaled = a * POW10[PRECISION - k];
    }
    // Below 1e8: the integer part converts exactly, the fraction is exact.
    const int64_t whole = static_cast<int64_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-6)
        return 0;
    uint32_t digits = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
    if (digits >= UNITS[PRECISION + 1]) { // 9.99...95 rounded up
        digits /= 10;
        ++k;
    }
    if (digits < UNITS[PRECISION] || digits >= UNITS[PRECISION + 1])
        return 0;
    // digits has PRECISION + 1 digits: the first before the point. The
    // signs go in without branches (random signs would defeat the branch
    // predictor), and the digits and the exponent as whole words: out holds
    // FORMAT_E3_MAX bytes, so a store may reach past the text's end, and the
    // next store or the caller's length covers the rest.
    const uint64_t text = eight_digits(digits);
    constexpr int SKIPPED = 8 * (7 - PRECISION); // the leading zeros' bits
    char *at = out;
    *at = '-';
    at += std::signbit(v) ? 1 : 0;
    const uint64_t first = (text >> SKIPPED) & 0xFF;
    const uint64_t after_point = text >> SKIPPED >> 8;
    const uint64_t head = first | uint64_t { '.' } << 8;
    store_word(at, head);
    store_word(at + 2, after_point);
    at += PRECISION > 0 ? PRECISION + 2 : 1;
    store_word(at, exponent_word(k)); // |k| at most 15
    return static_cast<std::size_t>(at + 5 - out);
}

// Calls f with precision (0 to MOST) as a constant of its type, so that
// each precision has a copy of f's work settled when it is compiled; false
// for any other precision.
template <int MOST, class F> bool with_precision(int precision, F f)
{
    static_assert(MOST <= 7, "the quick ways have up to 7 digits after the point");
    switch (precision) {
    case 0:
        f(std::integral_constant<int, 0> {});
        return true;
    case 1:
        f(std::integral_constant<int, 1> {});
        return true;
    case 2:
        f(std::integral_constant<int, 2> {});
        return true;
    case 3:
        f(std::integral_constant<int, 3> {});
        return true;
    case 4:
        f(std::integral_constant<int, 4> {});
        return true;
    case 5:
        f(std::integral_constant<int, 5> {});
        return true;
    case 6:
        f(std::integral_constant<int, 6> {});
        return true;
    case 7:
        if constexpr (MOST >= 7) {
            f(std::integral_constant<int, 7> {});
            return true;
        }
        return false;
    default:
        return false;
    }
}

std::size_t quick_e3(char *out, double v, int precision)
{
    std::size_t n = 0;
    with_precision<7>(precision, [&](auto p) { n = quick_e3<p()>(out, v); });
    return n;
}

// A text as format_e3 and make_text give it, into a slot.
void slot_the_exact_way(unsigned char *slot, double v, int precision, char separator)
{
    char text[FORMAT_E3_MAX + 1];
    std::size_t n = format_e3(text, v, precision);
    text[n++] = separator;
    std::memcpy(slot, text, SLOT_TEXT_BYTES);
    slot[SLOT_TEXT_BYTES] = static_cast<unsigned char>(n);
}

// The decimal exponent quick_e3 starts from for a (in its range): that of
// a's first digit, before any rounding up into the next power of ten.
template <int PRECISION> int first_exponent(double a)
{
    const int k = exponent_estimate(a);
    return a * POW10[PRECISION - k] >= static_cast<double>(UNITS[PRECISION + 1]) ? k + 1 : k;
}

// quick_e3 for many values, the exponent kept from one value to the next:
// neighbours in a column mostly share it, and then a value's text needs
// only its digits. A value is scaled by the power of ten its predecessor
// had; its digits are taken only where the scaled value has PRECISION + 1
// digits before the point, its fraction is clear of a tie and rounding does
// not carry into the next power of ten (then that exponent is its own, as
// in quick_e3), else it takes the single value's way and its exponent is
// found afresh. The text is built in two words, the slot's two halves, and
// its length goes in the last byte.
template <int PRECISION>
void slots_e3(const double *values, std::size_t count, char separator, unsigned char *slots)
{
    constexpr double LOW = static_cast<double>(UNITS[PRECISION]);
    constexpr double HIGH = static_cast<double>(UNITS[PRECISION + 1]);
    constexpr int SKIPPED = 8 * (7 - PRECISION);                  // the leading zeros' bits
    constexpr int HEAD = PRECISION > 0 ? 8 * (PRECISION + 2) : 8; // the digits and the point
    double scale = 0;                     // none yet: every value fails the range test
    uint64_t tail_low = 0, tail_high = 0; // the exponent and the separator, after the head
    for (std::size_t i = 0; i < count; ++i, slots += SLOT_BYTES) {
        const double v = values[i];
        const double a = std::fabs(v);
        double scaled = a * scale;
        if (!(scaled >= LOW && scaled < HIGH)) {
            if (!(a >= 1e-14 && a < 1e15)) {
                slot_the_exact_way(slots, v, PRECISION, separator);
                continue;
            }
            const int k = first_exponent<PRECISION>(a);
            scale = POW10[PRECISION - k];
            scaled = a * scale;
            const uint64_t tail = exponent_word(k) | uint64_t { static_cast<unsigned char>(separator) } << 40;
            if constexpr (HEAD < 64) {
                tail_low = tail << HEAD;
                tail_high = tail >> (64 - HEAD);
            } else {
                tail_low = 0;
                tail_high = tail;
            }
        }
        // Below HIGH: the integer part converts exactly, the fraction is exact.
        const auto whole = static_cast<int64_t>(scaled);
        const double fraction = scaled - static_cast<double>(whole);
        const uint32_t digits = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
        if (std::fabs(fraction - 0.5) < 1e-6 || digits < UNITS[PRECISION] || digits >= UNITS[PRECISION + 1]) {
            slot_the_exact_way(slots, v, PRECISION, separator);
            scale = 0;
            continue;
        }
        const uint64_t text = eight_digits(digits) >> SKIPPED;
        const uint64_t head =
            PRECISION > 0 ? (text & 0xFF) | uint64_t { '.' } << 8 | (text >> 8) << 16 : text;
        uint64_t low = head | tail_low, high = tail_high;
        // The minus sign in front: the text one byte further on, without
        // branches (signs may come at random).
        const uint64_t negative = std::signbit(v) ? 1 : 0;
        const uint64_t mask = 0 - negative;
        high = high << (8 * negative) | ((low >> 56) & mask);
        low = low << (8 * negative) | (uint64_t { '-' } & mask);
        const uint64_t length = (PRECISION > 0 ? PRECISION + 8 : 7) + negative;
        high = (high & 0x00FFFFFFFFFFFFFFULL) | length << 56;
        store_word(reinterpret_cast<char *>(slots), low);
        store_word(reinterpret_cast<char *>(slots) + 8, high);
    }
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

void format_e3_slots(const double *values, std::size_t count, int precision, char separator,
                     unsigned char *slots)
{
    // Up to 6 digits after the point a text fits its slot whole.
    if (with_precision<6>(precision, [&](auto p) { slots_e3<p()>(values, count, separator, slots); }))
        return;
    for (std::size_t i = 0; i < count; ++i)
        slot_the_exact_way(slots + i * SLOT_BYTES, values[i], precision, separator);
}
