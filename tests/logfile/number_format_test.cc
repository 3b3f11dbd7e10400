#include "numtext/number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "logfile_fixture.h"

namespace
{

using logfile_test::c_library_e3;

std::string e3(double v, int precision)
{
    char out[FORMAT_E3_MAX + 8];
    std::memset(out, '#', sizeof out);
    const std::size_t n = format_e3(out, v, precision);
    EXPECT_LE(n, FORMAT_E3_MAX);
    return std::string(out, n);
}

double from_bits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(FormatE3, FileExamples)
{
    struct Case {
        double v;
        int precision;
        const char *text;
    } cases[] = {
        { 1.25, 3, "1.250e+000" },
        { -0.04, 2, "-4.00e-002" },
        { 0.0, 3, "0.000e+000" },
        { -0.0, 3, "-0.000e+000" },
        { 150.0, 6, "1.500000e+002" },
        { 0.5, 3, "5.000e-001" },
        { -2.25, 3, "-2.250e+000" },
        { 1e100, 3, "1.000e+100" },
        { 1e-100, 5, "1.00000e-100" },
        { DBL_MAX, 3, "1.798e+308" },
        { -DBL_MAX, 6, "-1.797693e+308" },
        { 5e-324, 3, "4.941e-324" },
        { DBL_MIN, 2, "2.23e-308" },
        { 9.9996, 3, "1.000e+001" },
        { 999.96, 2, "1.00e+003" },
        { 9.5, 0, "1e+001" },
        { 7.0, 0, "7e+000" },
        { 1e-5, 3, "1.000e-005" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(e3(c.v, c.precision), c.text) << c.v << " at " << c.precision;
}

// Infinities as the C library writes them; NaN always as "nan", whatever its
// sign bit holds.
TEST(FormatE3, NotNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(e3(inf, 3), "inf");
    EXPECT_EQ(e3(-inf, 6), "-inf");
    EXPECT_EQ(e3(nan, 3), "nan");
    EXPECT_EQ(e3(-nan, 3), "nan");
    EXPECT_EQ(e3(inf - inf, 2), "nan");
}

// Random bit patterns cover every exponent from the subnormals to DBL_MAX.
TEST(FormatE3, MatchesTheCLibraryOnRandomDoubles)
{
    std::mt19937_64 random(20240611);
    int compared = 0;
    while (compared < 300000) {
        const double v = from_bits(random());
        if (!std::isfinite(v))
            continue;
        const int precision = static_cast<int>(random() % 18);
        ASSERT_EQ(e3(v, precision), c_library_e3(v, precision)) << std::hexfloat << v << " at " << precision;
        ++compared;
    }
}

// The quick path's whole range (magnitudes 1e-14 to 1e15, up to 7 digits
// after the point): random bits of every binary exponent there, each sign,
// every precision, the digits and the exponent both written as words.
TEST(FormatE3, MatchesTheCLibraryInTheQuickRange)
{
    std::mt19937_64 random(5);
    for (int i = 0; i < 2000000; ++i) {
        const uint64_t exponent = 1023 - 48 + random() % 100; // 2^-48 to 2^51
        const uint64_t bits =
            (random() & ((uint64_t { 1 } << 52) - 1)) | exponent << 52 | (random() % 2) << 63;
        const double v = from_bits(bits);
        const int precision = i % 8;
        ASSERT_EQ(e3(v, precision), c_library_e3(v, precision)) << std::hexfloat << v << " at " << precision;
    }
}

// Values of the size the files hold, at the files' precisions.
TEST(FormatE3, MatchesTheCLibraryOnScaledSamples)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-12, 12);
    for (int i = 0; i < 100000; ++i) {
        const double v = (random() % 65536 - 32768.0) * std::pow(10.0, exponent(random));
        for (int precision : { 2, 3, 5, 6 })
            ASSERT_EQ(e3(v, precision), c_library_e3(v, precision))
                << std::hexfloat << v << " at " << precision;
    }
}

// Exact halfway cases round to even, as the C library does; near-halfway
// ones round to nearest; a round-up may carry into the next power of ten.
TEST(FormatE3, HalfwayAndCarryCases)
{
    std::vector<double> values = { 0.125,  0.375,  0.625,  2.5,    3.5,     1.5,    0.5,
                                   1.0625, 1.1875, 9.9995, 9.9985, 99.5,    9.5,    8.5,
                                   1e23,   5e22,   2.5e-5, 0.0625, 0.03125, 9999.5, 99999.5 };
    std::mt19937_64 random(99);
    // Integers below 2^53 whose last digit is a 5 are exact ties at one
    // digit fewer than they have.
    for (int i = 0; i < 5000; ++i) {
        const uint64_t n = (random() % (uint64_t { 1 } << 49)) * 10 + 5;
        values.push_back(static_cast<double>(n));
        values.push_back(-static_cast<double>(n));
        // Multiples of 1/8 with a five at the end are exact too.
        values.push_back(static_cast<double>(random() % 100000) + 0.125 * (random() % 8));
        // Nines that round up into the next power of ten.
        values.push_back(std::nextafter(std::pow(10.0, static_cast<int>(random() % 40) - 20), 0.0));
    }
    for (double v : values)
        for (int precision = 0; precision <= 17; ++precision)
            ASSERT_EQ(e3(v, precision), c_library_e3(v, precision))
                << std::hexfloat << v << " at " << precision;
}

// Decimal halves (n + 0.5) / 10^d are never exact in binary: the digits
// depend on which side of the half the double lies, however close, across
// the magnitudes where numbers take the quick way and just beyond.
TEST(FormatE3, NearHalvesOnBothSidesOfTheQuickRange)
{
    std::mt19937_64 random(31);
    for (int i = 0; i < 200000; ++i) {
        const int precision = static_cast<int>(random() % 9);
        const double n = static_cast<double>(random() % 100000000) + 0.5;
        const int d = static_cast<int>(random() % 36) - 10;
        double v = n / std::pow(10.0, d);
        if (random() % 2)
            v = std::nextafter(v, random() % 2 ? 0.0 : 1e300);
        if (random() % 2)
            v = -v;
        ASSERT_EQ(e3(v, precision), c_library_e3(v, precision)) << std::hexfloat << v << " at " << precision;
    }
}

// Many values into slots give each value's own text and separator, however
// the values follow one another: columns of scaled samples and times (the
// exponent mostly kept from one to the next), then values whose exponent,
// sign or kind changes from each to the next.
TEST(FormatE3Slots, EachSlotHoldsTheValuesOwnText)
{
    std::mt19937_64 random(12);
    std::vector<std::vector<double>> runs;
    for (int r = 0; r < 60; ++r) {
        // (code - offset) * multiplier + zero, as a column's scale values give.
        const double multiplier = std::ldexp(static_cast<double>(random() % 100000 + 1) / 1e5,
                                             static_cast<int>(random() % 70) - 50) *
                                  (random() % 2 ? -1 : 1);
        const double offset = static_cast<double>(static_cast<int>(random() % 2001) - 1000) / (r % 2 ? 1 : 7);
        const double zero = r % 3 == 0 ? static_cast<double>(random() % 1000) / 997 : 0.0;
        std::vector<double> run;
        for (int code = -32768; code < 32768; code += 1 + static_cast<int>(random() % 8))
            run.push_back((code - offset) * multiplier + zero);
        runs.push_back(run);
    }
    std::vector<double> jumps = { 0.0,
                                  -0.0,
                                  1e-300,
                                  -1e300,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  9.9999995,
                                  9.99999949999,
                                  0.5,
                                  2.5,
                                  1e15,
                                  1e-14,
                                  9.99999999e14,
                                  5e-324,
                                  DBL_MAX,
                                  99999.5,
                                  1.0 };
    for (int i = 0; i < 20000; ++i)
        jumps.push_back(from_bits(random()));
    runs.push_back(jumps);
    for (const std::vector<double> &run : runs)
        for (int precision = 0; precision <= 7; ++precision) {
            const char separator = precision % 2 ? ',' : '\n';
            std::vector<unsigned char> slots(run.size() * SLOT_BYTES);
            format_e3_slots(run.data(), run.size(), precision, separator, slots.data());
            for (std::size_t i = 0; i < run.size(); ++i) {
                std::string text = e3(run[i], precision) + separator;
                const unsigned char *slot = &slots[i * SLOT_BYTES];
                ASSERT_EQ(slot[SLOT_TEXT_BYTES], text.size())
                    << std::hexfloat << run[i] << " at " << precision;
                text.resize(std::min(text.size(), SLOT_TEXT_BYTES));
                ASSERT_EQ(std::string(reinterpret_cast<const char *>(slot), text.size()), text)
                    << std::hexfloat << run[i] << " at " << precision;
            }
        }
}

} // namespace
