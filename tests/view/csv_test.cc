/*
 * Checks the CSV text made from waveforms: heading line, "#" lines, digits, units and quoting. A
 * test writes a waveform file or parses one from memory, and csv_of sends the result through
 * view::write_csv into a temporary file whose text is then compared. A view::CsvTexts object holds
 * number texts from one call to the next, so tests pass it on to show that reuse changes nothing.
 * The last test has the logger write the same curves as binary and ASCII files and holds the two
 * CSV results against each other.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "agreement.h"
#include "base/log_run.h"
#include "csv.h"
#include "logfile/logfile.h"
#include "support/run_harness.h"
#include "view_fixture.h"

namespace
{

using view_test::binary_file;
using view_test::bytes_of;
using view_test::csv_points;
using view_test::instrument_preamble;
using view_test::lines_of;
using view_test::read_file;
using view_test::ViewTest;

std::string csv_of(const view::Waveform &w, view::CsvTexts &texts)
{
    FILE *f = std::tmpfile();
    Writer writer;
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, so they do not compile
    // in a function that returns a string.
    EXPECT_TRUE(view::write_csv(w, f, texts, writer));
    return view_test::text_of(f);
}

// Starts with empty texts, so the result cannot depend on any file written before.
std::string csv_of(const view::Waveform &w)
{
    view::CsvTexts texts;
    return csv_of(w, texts);
}

// A failed load is recorded with its message, but the test goes on with whatever w then holds, so
// later mismatches may only follow from it.
view::Waveform load(const std::string &name)
{
    view::Waveform w;
    std::string error;
    EXPECT_TRUE(view::load_waveform(name, w, error)) << name << ": " << error;
    return w;
}

TEST_F(ViewTest, CsvLayout)
{
    view_test::write_file(
        "hlv1-1-.isf",
        binary_file(instrument_preamble(1, 3, "1", "0.0E0", "4.0E-3", "0.0E0"), bytes_of({ -128, 0, 127 })));
    // Each sample is multiplied by YMULT 4.0E-3: -128 gives -0.512 and 127 gives 0.508. PT_OFF 1
    // puts time zero at the second sample, so the first lies one XINCR before it, at -1.0e-005.
    EXPECT_EQ(csv_of(load("hlv1-1-.isf")),
              "time (s),CH1 (V)\n"
              "# file: hlv1-1-.isf (binary waveform file)\n"
              "# BYT_NR: 1\n# BIT_NR: 8\n# ENCDG: BIN\n# BN_FMT: RI\n# BYT_OR: LSB\n# NR_PT: 3\n"
              "# WFID: Ch1, DC coupling, 100mV/div, 500us/div, 500 points, Sample mode\n"
              "# PT_FMT: Y\n# XINCR: 1.0E-5\n# PT_OFF: 1\n# XZERO: 0.0E0\n# XUNIT: s\n"
              "# YMULT: 4.0E-3\n# YZERO: 0.0E0\n# YOFF: 0.0E0\n# YUNIT: V\n"
              "-1.0e-005,-5.12e-001\n"
              "0.0e+000,0.00e+000\n"
              "1.0e-005,5.08e-001\n");
    EXPECT_EQ(view::csv_name_for("run/hlv1-1-.isf"), "run/hlv1-1-.isf.csv");
}

// Seconds and volts: the units of every file the logger writes. Without a
// header nothing tells the source of the first curve of an acquisition.
TEST_F(ViewTest, CsvOfAnAsciiFileWithoutHeaderKeepsItsDigitsInSecondsAndVolts)
{
    view_test::write_file("hlv1-1.dat", "-1.00000e-005,4.000e-003\n2.50000e-001,-5.120e-001\n");
    EXPECT_EQ(csv_of(load("hlv1-1.dat")), "time (s),value (V)\n# file: hlv1-1.dat (ASCII waveform file)\n"
                                          "-1.00000e-005,4.000e-003\n2.50000e-001,-5.120e-001\n");
}

TEST_F(ViewTest, CsvQuotesAUnitHoldingACommaAndDropsControlCharacters)
{
    // In the file the YUNIT value is V followed by a doubled quote, which stands for one quote
    // inside a quoted string. WFID holds a real tab.
    view_test::write_file("a.isf",
                          binary_file(":WFMPRE:BYT_NR 1;WFID \"a\tb\";XINCR 1;PT_OFF 0;XUNIT \"s,x\";"
                                      "YMULT 1;YOFF 0;YUNIT \"V\"\"\"",
                                      bytes_of({ 1 })));
    std::vector<std::string> lines = lines_of(csv_of(load("a.isf")));
    // The tab comes out as a space, so the text stays on one line and its words stay apart.
    EXPECT_EQ(lines[3], "# WFID: a b");
    // Both headings need quoting, one for its comma and one for its quote, which is doubled again.
    EXPECT_EQ(lines[0], "\"time (s,x)\",\"value (V\"\")\"");
}

// Texts kept from one file are used for the next only where its scale
// makes the same numbers.
TEST_F(ViewTest, CsvTextsFollowEachFilesScale)
{
    // Every sample is 100, so y depends on YMULT alone: 0.4 at 4.0E-3 and 0.8 at 8.0E-3.
    auto file = [](const std::string &pt_off, const std::string &ymult, int points) {
        view::Waveform w;
        std::string error;
        EXPECT_TRUE(
            view::parse_waveform(binary_file(instrument_preamble(1, points, pt_off, "0.0E0", ymult, "0.0E0"),
                                             bytes_of(std::vector<int>(std::size_t(points), 100))),
                                 w, error));
        return w;
    };
    view::CsvTexts texts;
    // The order matters: the second file has the first one's scale but one more point, the third
    // changes both x and y, and the fourth is shorter than the texts kept by then.
    std::vector<view::Waveform> files = { file("0", "4.0E-3", 2), file("0", "4.0E-3", 3),
                                          file("1", "8.0E-3", 3), file("1", "8.0E-3", 2) };
    const std::vector<std::vector<std::string>> expected = {
        { "0.0e+000,4.00e-001", "1.0e-005,4.00e-001" },
        { "0.0e+000,4.00e-001", "1.0e-005,4.00e-001", "2.0e-005,4.00e-001" },
        { "-1.0e-005,8.00e-001", "0.0e+000,8.00e-001", "1.0e-005,8.00e-001" },
        { "-1.0e-005,8.00e-001", "0.0e+000,8.00e-001" },
    };
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(csv_points(csv_of(files[i], texts)), expected[i]);
}

std::string text(const char *format, double v)
{
    char t[64];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

struct RunCase {
    // record_bytes counts the bytes of one curve, not its points: 40000 at width 2 are 20000
    // points.
    int family, width, channels, record_bytes;
    bool one_scale = false; // every channel at the first one's volts per division
};

// The logger saves one run both ways; zrvview's CSV of each binary file
// agrees with the logger's ASCII file of the same curve, and its CSV of
// that ASCII file repeats the file's own lines.
TEST_F(ViewTest, CsvOfBinaryFilesAgreesWithTheLoggersAsciiFiles)
{
    // Each family meets both widths with one channel and with four.
    const RunCase cases[] = {
        { FAMILY_GENERIC, 1, 1, 20000 },
        { FAMILY_GENERIC, 2, 4, 1000 },
        { FAMILY_GENERIC, 1, 4, 500 },
        { FAMILY_GENERIC, 2, 1, 40000 },
        { FAMILY_2, 1, 4, 1000 },
        { FAMILY_2, 2, 1, 20000 },
        { FAMILY_2, 1, 1, 20000 },
        { FAMILY_2, 2, 4, 1000 },
        { FAMILY_3, 1, 4, 16000 },
        { FAMILY_3, 2, 1, 30002 },
        { FAMILY_3, 1, 1, 15000 },
        { FAMILY_3, 2, 4, 500 },
        // Two-byte channels of many points whose YOFFs alone differ: y
        // columns shared by a shift.
        { FAMILY_GENERIC, 2, 4, 40000, true },
    };
    const double volts_per_div[] = { 0.1, 0.2, 1.0, 0.05 };
    const int offset_levels[] = { 0, 12, -20, 5 };
    // A fixed seed gives the same samples on every run. The generator is shared by the cases, so
    // adding or moving one changes the data of those after it.
    std::mt19937 random(8);
    for (const RunCase &rc : cases) {
        SCOPED_TRACE("family " + std::to_string(rc.family) + ", width " + std::to_string(rc.width) + ", " +
                     std::to_string(rc.channels) + " channel(s), " + std::to_string(rc.record_bytes) +
                     " bytes");
        LogRun run;
        init_log_run(run);
        run.family = rc.family;
        run.width = rc.width;
        run.channels = rc.channels;
        // Two acquisitions: curve i is channel i % channels + 1 of acquisition i / channels + 1.
        run.curve_count = 2 * rc.channels;
        run.record_bytes = rc.record_bytes;
        std::strcpy(run.id_text, "ZRV OSCILLOSCOPE");
        std::strcpy(run.date_text, "03-14-24");
        std::strcpy(run.time_text, "10:20:30");
        std::vector<std::vector<unsigned char>> curves(std::size_t(run.curve_count));
        for (int i = 0; i < run.curve_count; ++i) {
            for (int b = 0; b < rc.record_bytes; ++b)
                curves[i].push_back((unsigned char)random());
            // One byte beyond the record: a comma between the channels of an acquisition, a line
            // feed after its last.
            curves[i].push_back(i % rc.channels == rc.channels - 1 ? '\n' : ',');
            // The run keeps a bare pointer, taken only after the last push_back, which could move
            // the bytes. curves must outlive both writes below.
            run.curves[i] = curves[i].data();
        }
        const long points = rc.record_bytes / rc.width;
        // Two-byte samples have 256 steps for each one-byte step. YMULT is divided and YOFF
        // multiplied by this, so the voltages stay in the same range: 0.1 V per division gives
        // 4E-3 or 1.5625E-5 V a step.
        const double levels = rc.width == 2 ? 256 : 1;
        for (int c = 0; c < rc.channels; ++c) {
            // Scale values as the virtual instrument gives them; the logger
            // holds what it parses from the same texts.
            const double xincr_v = 5e-4 * 10 / double(points);
            std::string xincr = text("%.6E", xincr_v);
            std::string ymult = text("%.6E", volts_per_div[rc.one_scale ? 0 : c] / (25 * levels));
            std::string yoff = text("%.1f", offset_levels[c] * levels);
            // This family's one-byte lines leave YZERO out; its instruments
            // (and the virtual one) report 0 there.
            std::string yzero = rc.family == FAMILY_2 && rc.width == 1 ? "0.0E0" : "5.0E-2";
            // Channels at different horizontal positions: higher and lower
            // PT_OFFs in turn, so that x columns are shared by a shift, made
            // anew, and met again exactly.
            std::string pt_off =
                rc.family == FAMILY_2 ? "0" : std::to_string(points / 2 + (c % 2 ? 9 : -5 * c));
            // With PT_OFF 0, this family's time zero is set by XZERO instead: 1000 points of 5E-6
            // s start at -2.5E-3 s.
            std::string xzero =
                rc.family == FAMILY_2
                    ? text("%.6E", -double(points / 2) * double(std::strtof(xincr.c_str(), nullptr)))
                    : "0.0E0";
            std::string preamble = ":WFMPRE:BYT_NR " + std::to_string(rc.width) +
                                   ";BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT " +
                                   std::to_string(points) + ";WFID \"Ch" + std::to_string(c + 1) +
                                   ", DC coupling\";PT_FMT Y;XINCR " + xincr + ";PT_OFF " + pt_off +
                                   ";XZERO " + xzero + ";XUNIT \"s\";YMULT " + ymult + ";YZERO " + yzero +
                                   ";YOFF " + yoff + ";YUNIT \"V\"";
            std::strcpy(run.preambles[c], preamble.c_str());
            run.preamble_length[c] = int32_t(preamble.size());
            run.xincr[c] = std::strtof(xincr.c_str(), nullptr);
            run.ymult[c] = std::strtof(ymult.c_str(), nullptr);
            run.yoff[c] = std::strtof(yoff.c_str(), nullptr);
            run.yzero[c] = std::strtof(yzero.c_str(), nullptr);
            run.xzero[c] = std::strtof(xzero.c_str(), nullptr);
            // With 500 points and a family other than FAMILY_2, the four channels get 250, 259,
            // 240 and 259.
            run.pt_off[c] = std::atoi(pt_off.c_str());
        }
        harness::Outcome saved = harness::run("", [&] { write_binary_files(run); });
        ASSERT_FALSE(saved.ended) << saved.out;
        std::string answers; // the header on every other file
        for (int i = 0; i < run.curve_count; ++i)
            answers += i % 2 ? "n\n" : "y\n";
        saved = harness::run(answers, [&] { write_ascii_files(run); });
        ASSERT_FALSE(saved.ended) << saved.out;

        view::CsvTexts texts; // shared across the run's files, as the command does
        for (int i = 0; i < run.curve_count; ++i) {
            // These must be the names the logger gives: with four channels, curve 5 is hlv2-2.
            const std::string name =
                "hlv" + std::to_string(i / rc.channels + 1) + "-" + std::to_string(i % rc.channels + 1);
            SCOPED_TRACE(name);
            std::vector<std::string> ascii = lines_of(read_file(name + ".dat"));
            // Curves with even i were answered "y", so four header lines come before their points.
            if (i % 2 == 0)
                ascii.erase(ascii.begin(), ascii.begin() + 4);
            std::vector<std::string> csv = csv_points(csv_of(load(name + "-.isf"), texts));
            ASSERT_EQ(csv.size(), std::size_t(points));
            ASSERT_EQ(ascii.size(), std::size_t(points));
            std::string report;
            EXPECT_EQ(view_test::disagreements(csv, ascii, report), 0) << report;
            // Here the lines must match exactly, while the binary file's are judged by
            // disagreements. Fresh texts keep the binary files' numbers out of it.
            EXPECT_EQ(csv_points(csv_of(load(name + ".dat"))), ascii);
        }
        std::error_code ignored;
        // The next case uses the same file names, so nothing of this one may be left to be read in
        // its place.
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry, ignored);
    }
}

} // namespace
