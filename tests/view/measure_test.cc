/*
 * Checks view::measure on computed signals whose readings are known beforehand, and
 * view::print_measurements on the same kind of record. The record template samples a function of
 * time into a waveform, so a test picks the number of periods through the point count: 100 points
 * are 1 ms. Readings that a record can't supply come back as NaN, print as a dash in the table and
 * are left empty in the CSV.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "agreement.h"
#include "measure.h"
#include "view_fixture.h"

namespace
{

// A record of n points 10 us apart, value(t) at each.
template <typename F> view::Waveform record(const std::string &path, int n, F value)
{
    view::Waveform w;
    w.path = path;
    w.xunit = "s";
    w.yunit = "V";
    for (int i = 0; i < n; ++i) {
        w.x.push_back(i * 1e-5);
        w.y.push_back(value(i * 1e-5));
    }
    return w;
}

TEST(Measure, ReadingsOfKnownSignals)
{
    // 2.5 periods of a 1 kHz sine of 1 V amplitude on 0.5 V.
    const view::Measurements sine =
        view::measure(record("sine", 250, [](double t) { return 0.5 + std::sin(2 * M_PI * 1000 * t); }));
    EXPECT_NEAR(sine.minimum, -0.5, 1e-3);
    EXPECT_NEAR(sine.maximum, 1.5, 1e-3);
    EXPECT_NEAR(sine.peak_to_peak, 2, 2e-3);
    EXPECT_NEAR(sine.frequency, 1000, 1);
    EXPECT_NEAR(sine.period, 1e-3, 1e-6);
    // 10 % to 90 % of a sine: from asin(-0.8) to asin(0.8).
    const double edge = 2 * std::asin(0.8) / (2 * M_PI * 1000);
    // The edge lasts about 295 us and the tolerance is about 3 us, finer than the 10 us between
    // points. A single difference of whole samples, 290 or 300 us, would miss it, so the crossings
    // have to be placed between points.
    EXPECT_NEAR(sine.rise_time, edge, edge / 100);
    EXPECT_NEAR(sine.fall_time, edge, edge / 100);

    // A square wave with noise around its levels: the hysteresis ignores it.
    const view::Measurements square = view::measure(record("square", 1000, [](double t) {
        const double noise = 0.05 * std::sin(2 * M_PI * 37000 * t);
        // High for 1 ms and low for 1 ms, so 500 Hz; the 1000 points hold five periods.
        return (std::fmod(t, 2e-3) < 1e-3 ? 1.0 : 0.0) + noise;
    }));
    EXPECT_NEAR(square.frequency, 500, 0.5);
    EXPECT_NEAR(square.mean, 0.5, 0.01);
    // The square wave's mean square is 0.5 and the noise adds half its squared amplitude: the root
    // of 0.50125, about 0.708.
    EXPECT_NEAR(square.rms, std::sqrt(0.5 + 0.05 * 0.05 / 2), 0.01);
}

// What the record cannot tell is unknown, never a made-up number: less
// than one period, a flat line.
TEST(Measure, UnknownWithoutAWholePeriodOrAnEdge)
{
    // 50 points cover 0.5 ms, half a period. The peak at 0.25 ms is still inside, so the maximum
    // stays known while frequency and period don't.
    const view::Measurements half =
        view::measure(record("half", 50, [](double t) { return std::sin(2 * M_PI * 1000 * t); }));
    EXPECT_TRUE(std::isnan(half.frequency));
    EXPECT_TRUE(std::isnan(half.period));
    EXPECT_NEAR(half.maximum, 1, 1e-3);
    const view::Measurements flat = view::measure(record("flat", 100, [](double) { return 0.25; }));
    EXPECT_EQ(flat.peak_to_peak, 0);
    EXPECT_TRUE(std::isnan(flat.frequency));
    EXPECT_TRUE(std::isnan(flat.rise_time));
    EXPECT_TRUE(std::isnan(flat.fall_time));
}

std::string printed(const std::vector<view::Waveform> &waves, bool csv)
{
    FILE *f = std::tmpfile();
    EXPECT_TRUE(view::print_measurements(waves, csv, f));
    return view_test::text_of(f);
}

TEST(Measure, TableAndCsv)
{
    // Four whole periods against half of one, so that one row has every reading and the other
    // lacks frequency and period.
    const std::vector<view::Waveform> waves = {
        record("hlv1-1-.isf", 400, [](double t) { return 0.2 * std::sin(2 * M_PI * 1000 * t); }),
        record("hlv1-2-.isf", 50, [](double t) { return 0.2 * std::sin(2 * M_PI * 1000 * t); }),
    };
    const std::vector<std::string> table = view_test::lines_of(printed(waves, false));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].substr(0, 25), "file         channel     ");
    EXPECT_NE(table[1].find("1.000 kHz  1.000 ms"), std::string::npos) << table[1];
    EXPECT_NE(table[1].find("200.0 mV"), std::string::npos) << table[1];
    EXPECT_NE(table[2].find("  -         -"), std::string::npos) << table[2];
    // Skips UTF-8 continuation bytes, whose top two bits are 10: of the two bytes of µ, C2 counts
    // and B5 doesn't.
    auto width = [](const std::string &line) { // characters, not bytes (µ is two)
        std::size_t n = 0;
        for (unsigned char c : line)
            n += (c & 0xC0) != 0x80;
        return n;
    };
    EXPECT_EQ(width(table[1]), width(table[0])) << "aligned";
    EXPECT_EQ(width(table[2]), width(table[0])) << "aligned";

    const std::vector<std::string> csv = view_test::lines_of(printed(waves, true));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0], "file,channel,min (V),max (V),pk-pk (V),mean (V),RMS (V),frequency (Hz),period (s),"
                      "rise (s),fall (s)");
    EXPECT_EQ(csv[2].substr(0, 16), "hlv1-2-.isf,CH2,");
    std::vector<std::string> fields;
    std::stringstream in(csv[2]);
    // getline yields no final field when the line ends in a comma, so the count of 11 also
    // requires a fall time. There is one, as the half sine ends at about 6 % of its peak, below
    // the 10 % level.
    for (std::string f; std::getline(in, f, ',');)
        fields.push_back(f);
    ASSERT_EQ(fields.size(), 11u);
    EXPECT_EQ(fields[7], "") << "unknown: empty, which readers take for missing";
    EXPECT_EQ(fields[8], "");
    EXPECT_NE(fields[9], "") << "a whole rising edge";
}

} // namespace
