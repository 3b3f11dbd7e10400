#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "view_fixture.h"
#include "waveform.h"

namespace
{

using view::Waveform;
using view_test::binary_file;
using view_test::bytes_of;
using view_test::instrument_preamble;
using view_test::ViewTest;

// Unit scale: y is the sample itself; x = (i - 2) * 0.5 + 0.25.
std::string unit_preamble(const std::string &format)
{
    return ":WFMPRE:" + format + ";XINCR 5.0E-1;PT_OFF 2;XZERO 2.5E-1;YMULT 1;YOFF 0;YZERO 0";
}

std::vector<double> xs(const Waveform &w)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < view::point_count(w); ++i)
        v.push_back(view::x_at(w, i));
    return v;
}

std::vector<double> ys(const Waveform &w)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < view::point_count(w); ++i)
        v.push_back(view::y_at(w, i));
    return v;
}

Waveform parsed(const std::string &bytes)
{
    Waveform w;
    std::string error;
    EXPECT_TRUE(view::parse_waveform(bytes, w, error)) << error;
    return w;
}

// Every byte layout the preamble can describe, with the edge samples.
TEST(BinaryFile, DecodesSamplesAsThePreambleDescribes)
{
    const struct {
        const char *format;
        std::string data;
        std::vector<double> samples;
    } cases[] = {
        { "BYT_NR 1;BN_FMT RI", std::string("\x80\x7f\xff\x00", 4), { -128, 127, -1, 0 } },
        { "BYT_NR 1;BN_FMT RP", std::string("\x80\x7f\xff\x00", 4), { 128, 127, 255, 0 } },
        { "BYT_NR 2;BN_FMT RI;BYT_OR LSB",
          std::string("\xff\xff\x00\x80\xff\x7f\x80\x00\x2c\x01", 10),
          { -1, -32768, 32767, 128, 300 } },
        { "BYT_NR 2;BN_FMT RI;BYT_OR MSB",
          std::string("\xff\xff\x80\x00\x7f\xff\x00\x80\x01\x2c", 10),
          { -1, -32768, 32767, 128, 300 } },
        { "BYT_NR 2;BN_FMT RP;BYT_OR LSB", std::string("\xff\xff\x00\x80\x00\x00", 6), { 65535, 32768, 0 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        Waveform w = parsed(binary_file(unit_preamble(c.format), c.data));
        EXPECT_EQ(w.kind, view::FileKind::binary);
        EXPECT_EQ(ys(w), c.samples);
        ASSERT_EQ(view::point_count(w), c.samples.size());
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            EXPECT_EQ(view::x_at(w, i), (double(i) - 2) * 0.5 + 0.25);
    }
}

// The logger's worked example: sample 3 at point 4 is 1.0, 1.25; sample -4
// at point 0 is -1.0, -2.25 (the second family's version adds XZERO).
TEST(BinaryFile, ScalesWithTheLoggersFormulas)
{
    Waveform w =
        parsed(binary_file(":WFMPRE:BYT_NR 1;XINCR 0.5;PT_OFF 2;XZERO 0.0E0;YMULT 0.5;YOFF 1;YZERO 0.25",
                           bytes_of({ -4, 0, 0, 0, 3 })));
    EXPECT_EQ(xs(w)[0], -1.0);
    EXPECT_EQ(ys(w)[0], -2.25);
    EXPECT_EQ(xs(w)[4], 1.0);
    EXPECT_EQ(ys(w)[4], 1.25);
    // Family 2 form: pair 2C 01 at byte 6 (point 3), XINCR 0.5, XZERO -1.
    Waveform f2 = parsed(binary_file(":WFMPRE:BYT_NR 2;XINCR 0.5;PT_OFF 0;XZERO -1;YMULT 0.5;YOFF 0",
                                     std::string(6, '\0') + "\x2c\x01"));
    EXPECT_EQ(xs(f2)[3], 0.5);
    EXPECT_EQ(ys(f2)[3], 150.0);
}

TEST(BinaryFile, TakesTitleUnitsAndFacts)
{
    Waveform w =
        parsed(binary_file(instrument_preamble(1, 3, "1", "0.0E0", "4.0E-3", "0.0E0", "0.0E0", "Ch2; x, y"),
                           bytes_of({ 1, 2, 3 }), ","));
    EXPECT_EQ(w.title, "Ch2; x, y");
    EXPECT_EQ(w.xunit, "s");
    EXPECT_EQ(w.yunit, "V");
    ASSERT_EQ(w.facts.size(), 16u);
    EXPECT_EQ(w.facts[0], std::make_pair(std::string("BYT_NR"), std::string("1")));
    EXPECT_EQ(w.facts[6], std::make_pair(std::string("WFID"), std::string("Ch2; x, y")));
    EXPECT_EQ(view::channel_of(w), 2);
}

// Bytes a binary file may hold around its block that are no fault.
TEST(BinaryFile, ToleratesAMissingTrailingByteAndFindsTheRealCurveHeader)
{
    EXPECT_EQ(ys(parsed(binary_file(unit_preamble("BYT_NR 1"), bytes_of({ 5, 6 }), ""))),
              (std::vector<double> { 5, 6 }));
    std::string quoted = ":WFMPRE:WFID \"a;:CURVE #15xxxxx\";" + unit_preamble("BYT_NR 1").substr(8);
    EXPECT_EQ(ys(parsed(binary_file(quoted, bytes_of({ 7 })))), (std::vector<double> { 7 }));
}

// Precision of the CSV numbers: every digit the sample grid has, at most 7
// significant ones.
TEST(BinaryFile, DigitsFollowTheSampleGrid)
{
    Waveform w1 = parsed(binary_file(instrument_preamble(1, 500, "250", "0.0E0", "4.0E-3", "0.0E0"),
                                     bytes_of(std::vector<int>(500, 127))));
    EXPECT_EQ(w1.x_digits, 2); // -2.50e-003 ... 2.49e-003, steps of 1e-5
    EXPECT_EQ(w1.y_digits, 2); // 5.08e-001, steps of 4e-3
    Waveform w2 = parsed(binary_file(instrument_preamble(2, 2, "0", "-2.5E-3", "1.5625E-5", "1.0E0"),
                                     std::string("\x00\x40\xff\xff", 4)));
    EXPECT_EQ(w2.x_digits, 2);
    EXPECT_EQ(w2.y_digits, 6); // 16384 * 1.5625E-5 needs more than 7 digits
}

// y's digits follow from the lowest and highest sample, read as the format
// says (sign, byte order): each case's largest magnitude is another one
// when read the wrong way. With YMULT 1.0E-5 the digits are those of the
// largest magnitude before its point, less one (at least 1).
TEST(BinaryFile, DigitsFollowTheSampleRangeOfEveryFormat)
{
    const struct {
        const char *format;
        std::string data;
        int y_digits;
    } cases[] = {
        { "BYT_NR 1;BN_FMT RI", std::string("\xff\x05", 2), 1 },                    // -1, 5
        { "BYT_NR 1;BN_FMT RI", std::string("\x05\x80", 2), 2 },                    // 5, -128
        { "BYT_NR 1;BN_FMT RP", std::string("\x05\xff", 2), 2 },                    // 5, 255
        { "BYT_NR 2;BN_FMT RI;BYT_OR LSB", std::string("\xff\xff\x05\x00", 4), 1 }, // -1, 5
        { "BYT_NR 2;BN_FMT RI;BYT_OR LSB", std::string("\x05\x00\x00\x80", 4), 4 }, // 5, -32768
        { "BYT_NR 2;BN_FMT RP;BYT_OR LSB", std::string("\x0b\x00\xff\xff", 4), 4 }, // 11, 65535
        { "BYT_NR 2;BN_FMT RI;BYT_OR MSB", std::string("\x00\x05\xff\xff", 4), 1 }, // 5, -1
        { "BYT_NR 2;BN_FMT RP;BYT_OR MSB", std::string("\x05\xdc\x00\x0b", 4), 3 }, // 1500, 11
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + ", " + std::to_string(c.y_digits) + " digits");
        Waveform w = parsed(binary_file(":WFMPRE:" + std::string(c.format) +
                                            ";XINCR 5.0E-1;PT_OFF 2;XZERO 2.5E-1;YMULT 1.0E-5;YOFF 0;YZERO 0",
                                        c.data));
        EXPECT_EQ(w.y_digits, c.y_digits);
    }
}

struct BadFile {
    const char *what;
    std::string bytes;
    std::string error;
};

template <std::size_t N> void expect_errors(const BadFile (&cases)[N])
{
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.what);
        Waveform w;
        std::string error;
        EXPECT_FALSE(view::parse_waveform(c.bytes, w, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(BinaryFile, SaysWhatIsWrong)
{
    const std::string p = unit_preamble("BYT_NR 1");
    const std::string p2 = unit_preamble("BYT_NR 2");
    const BadFile cases[] = {
        { "ends after the curve header", p + ";:CURVE #",
          "truncated curve block: the file ends after \";:CURVE #\"" },
        { "ends inside the count", p + ";:CURVE #35",
          "truncated curve block: the file ends inside the byte count" },
        { "data cut short", p + ";:CURVE #3500" + std::string(100, 'a'),
          "truncated curve block: 500 data bytes announced, 100 present" },
        { "indefinite-length block", p + ";:CURVE #0abc\n",
          "curve block is not a definite-length block (no digit 1 to 9 after '#')" },
        { "count with a letter", p + ";:CURVE #25x" + std::string(60, 'a'),
          "curve block's byte count holds a character that is no digit" },
        { "empty block", p + ";:CURVE #10\n", "curve block holds no data" },
        { "odd block for two-byte points", p2 + ";:CURVE #13abc\n",
          "curve block of 3 bytes does not hold whole 2-byte points" },
        { "empty preamble", ";:CURVE #13abc\n", "preamble lacks BYT_NR" },
        { "no scale values", ":WFMPRE:BYT_NR 1;;:CURVE #13abc\n",
          "preamble lacks YMULT, YOFF, XINCR, PT_OFF or XZERO" },
        { "empty file", "", "empty file, neither a binary nor an ASCII waveform file" },
        { "text", "hello\nworld\n", "neither a binary nor an ASCII waveform file" },
        { "curve header after a line feed", "x\n;:CURVE #11a\n",
          "neither a binary nor an ASCII waveform file" },
    };
    expect_errors(cases);
}

const std::string ASCII_PREAMBLE = instrument_preamble(1, 3, "1", "0.0E0", "4.0E-3", "0.0E0");
const std::string POINTS = "-1.000e-005,4.000e-003\n0.000e+000,-5.120e-001\n1.000e-005,5.080e-001\n";

// With a header (whose identification line may end in its own line feed)
// or without one.
TEST(AsciiFile, ReadsPointsAfterAnyHeader)
{
    const struct {
        const char *what;
        std::string bytes;
        std::string instrument, date, title;
    } cases[] = {
        { "no header", POINTS, "", "", "" },
        { "header", "ZRV 3 OSCILLOSCOPE\n03-14-24,10:20:30\n" + ASCII_PREAMBLE + "\n:;CURVE #13\n" + POINTS,
          "ZRV 3 OSCILLOSCOPE", "03-14-24",
          "Ch1, DC coupling, 100mV/div, 500us/div, 500 points, Sample mode" },
        { "identification ending in a line feed",
          "ID ZRV\n\n03-14-24,10:20:30\n" + ASCII_PREAMBLE + "\n:;CURVE #13\n" + POINTS, "ID ZRV", "03-14-24",
          "Ch1, DC coupling, 100mV/div, 500us/div, 500 points, Sample mode" },
        { "line ends with carriage returns, blank lines at the end",
          "1.0e+000,2.0e+000\r\n2.0e+000,3.0e+000\r\n\n\n", "", "", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Waveform w = parsed(c.bytes);
        EXPECT_EQ(w.kind, view::FileKind::ascii);
        EXPECT_EQ(w.title, c.title);
        auto fact = [&](const char *name) {
            for (const auto &[n, v] : w.facts)
                if (n == name)
                    return v;
            return std::string();
        };
        EXPECT_EQ(fact("instrument"), c.instrument);
        EXPECT_EQ(fact("date"), c.date);
        if (c.bytes == POINTS || !c.instrument.empty()) {
            EXPECT_EQ(w.x, (std::vector<double> { -1e-5, 0, 1e-5 }));
            EXPECT_EQ(w.y, (std::vector<double> { 4e-3, -0.512, 0.508 }));
            EXPECT_EQ(w.x_digits, 3);
            EXPECT_EQ(w.y_digits, 3);
        } else {
            EXPECT_EQ(w.y, (std::vector<double> { 2, 3 }));
        }
        if (!c.instrument.empty()) {
            EXPECT_EQ(w.yunit, "V");
        }
    }
}

TEST(AsciiFile, SaysWhatIsWrong)
{
    const std::string header = "ID ZRV\n03-14-24,10:20:30\n" + ASCII_PREAMBLE + "\n:;CURVE #13\n";
    const BadFile cases[] = {
        { "a line that is no point", "1.0e+000,2.0e+000\n1.0e+000;2.0e+000\n", "line 2 is not an x,y point" },
        { "a blank line between points", "1.0e+000,2.0e+000\n\n1.0e+000,2.0e+000\n",
          "line 2 is not an x,y point" },
        { "a cut last line", "1.0e+000,2.0e+000\n1.0e+000,2.0e", "line 2 is not an x,y point" },
        { "not a number", "1.0e+000,nan\n", "neither a binary nor an ASCII waveform file" },
        { "header without points", header, "holds a header but no points" },
        { "fewer points than the header announces", header + "1.0e+000,2.0e+000\n",
          "truncated: holds 1 of the 3 points its header announces" },
        { "header whose first point is bad", header + "x,y\n", "line 5 is not an x,y point" },
    };
    expect_errors(cases);
}

TEST(Waveform, ChannelAndAcquisitionFromTitleOrName)
{
    Waveform w;
    w.path = "run/hlv12-3-.isf";
    EXPECT_EQ(view::channel_of(w), 3);
    EXPECT_EQ(view::acquisition_of(w), 12);
    w.title = "Ch4, DC coupling";
    EXPECT_EQ(view::channel_of(w), 4);
    w.title = "Math1";
    w.path = "hlv2-1.dat";
    EXPECT_EQ(view::channel_of(w), 0);
    EXPECT_EQ(view::acquisition_of(w), 2);
    w.path = "other.isf";
    EXPECT_EQ(view::channel_of(w), 0);
    EXPECT_EQ(view::acquisition_of(w), 0);
}

TEST(Waveform, NamesTheReasonAFileCannotBeRead)
{
    Waveform w;
    std::string error;
    EXPECT_FALSE(view::load_waveform("/nonexistent/hlv1-1-.isf", w, error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
}

// What is no waveform file is refused before a byte is read: a FIFO with
// no writer (a read would wait for ever), an endless device, a folder, and
// files larger than any the logger writes (sparse, so nothing is written).
TEST_F(ViewTest, RefusesWhatIsNoWaveformFileBeforeReading)
{
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    std::filesystem::create_directory("folder");
    const std::string binary_start =
        binary_file(instrument_preamble(1, 4, "2", "0.0E0", "4.0E-3", "0.0E0"), "");
    view_test::write_file("huge.isf", binary_start);
    std::filesystem::resize_file("huge.isf", 2147484200); // beyond the largest binary file
    view_test::write_file("huge.dat", "1.0e+000,2.0e+000\n");
    std::filesystem::resize_file("huge.dat", 56000000000); // beyond the largest ASCII file
    const struct {
        const char *path, *error;
    } cases[] = {
        { "pipe", "not a waveform file: is a FIFO (named pipe)" },
        { "/dev/zero", "not a waveform file: is a device" },
        { "folder", "not a waveform file: is a directory" },
        { "huge.isf", "not a waveform file: 2147484200 bytes, larger than any binary waveform file zrvlog "
                      "writes (2147484167 bytes)" },
        { "huge.dat", "not a waveform file: 56000000000 bytes, larger than any waveform file zrvlog writes "
                      "(55834575496 bytes)" },
    };
    for (const auto &c : cases) {
        Waveform w;
        std::string error;
        EXPECT_FALSE(view::load_waveform(c.path, w, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
}

// A file cut while it was written is not taken for a shorter curve: a
// headed file whose last line lacks its line feed, a headerless one that
// ends inside a number ("8.000e-0" would read as 8 V).
TEST(AsciiFile, ReportsACutFileTruncated)
{
    const std::string header = "ID ZRV\n03-14-24,10:20:30\n" + ASCII_PREAMBLE + "\n:;CURVE #13\n";
    const BadFile cases[] = {
        { "headed, the last number whole", header + POINTS.substr(0, POINTS.size() - 1),
          "truncated: its last line (line 7) has no line feed" },
        { "headed, cut inside the exponent", header + POINTS.substr(0, POINTS.size() - 3),
          "truncated: its last line (line 7) has no line feed" },
        { "headerless, cut inside the exponent", "1.000e+000,8.000e+000\n2.000e+000,8.000e-0",
          "truncated: the file ends inside a number (line 2)" },
        { "headerless, cut after the point", "1.000e+000,8.000e+000\n2.000e+000,8.",
          "truncated: the file ends inside a number (line 2)" },
    };
    expect_errors(cases);
    // A headerless file whose last line is whole but lacks its line feed is
    // read.
    Waveform w = parsed("1.000e+000,8.000e+000\n2.000e+000,7.000e+000");
    EXPECT_EQ(w.y, (std::vector<double> { 8, 7 }));
}

} // namespace
