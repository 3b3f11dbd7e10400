/*
 * Feeds preamble texts to view::parse_preamble and compares the fields, formats, scale values and
 * error messages that come out. A text first becomes an ordered list of keyword and value pairs;
 * read_sample_format and then read_scale_values pick what they need from that list. Tables of
 * cases drive the tests, with SCOPED_TRACE naming the failing row. The last test checks
 * last_digit_exponent by itself, on number texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "preamble.h"
#include "view_fixture.h"

namespace
{

using view::Preamble;
using view_test::instrument_preamble;

// The scale values are float and compared with EXPECT_EQ, not within a tolerance, so a table entry
// has to be the float nearest to the decimal text. That is why the entries carry the f suffix.
struct Expected {
    int bytes;
    bool is_signed, msb_first;
    float ymult, yoff, yzero, xincr, xzero;
    int pt_off;
    std::string wfid, xunit, yunit;
};

struct PreambleCase {
    const char *what;
    std::string text;
    // Length of the curve block that goes with the preamble. It decides the width only where
    // BYT_NR is absent: 500 bytes over NR_PT 250 gives 2 bytes a point.
    long block_bytes;
    Expected expected;
};

// Preambles as instruments write them, and what the viewer finds in each.
TEST(Preamble, FindsFormatScaleAndTextsInEveryForm)
{
    // Has to stay equal to the default wfid argument of instrument_preamble, which the first two
    // cases rely on.
    const std::string sim_wfid = "Ch1, DC coupling, 100mV/div, 500us/div, 500 points, Sample mode";
    // A field absent from the text is expected at its default: signed, least significant byte
    // first, and 0 for YZERO, XZERO or PT_OFF. The last row shows this, as it names neither BN_FMT
    // nor BYT_OR and still expects true, false.
    const PreambleCase cases[] = {
        { "virtual instrument, width 1, trigger point in PT_OFF",
          instrument_preamble(1, 500, "250", "0.0E0", "4.0E-3", "0.0E0"),
          500,
          { 1, true, false, 4.0E-3f, 0, 0, 1.0E-5f, 0, 250, sim_wfid, "s", "V" } },
        { "virtual instrument, width 2, first point's time in XZERO (family 2)",
          instrument_preamble(2, 500, "0", "-2.5E-3", "1.5625E-5", "6.4E3"),
          1000,
          { 2, true, false, 1.5625E-5f, 6.4E3f, 0, 1.0E-5f, -2.5E-3f, 0, sim_wfid, "s", "V" } },
        { "short keywords without header path, mixed case",
          "BYT_N 2;BIT_N 16;ENC BIN;BN_F RP;BYT_O MSB;NR_P 500;WFI \"Ch3\";PT_F Y;XIN 2.0E-6;"
          "PT_O 0;XZE -1.0E-3;XUN \"s\";YMU 1.5625E-5;YZE 1.0E-1;YOF -2.56E3;YUN \"V\"",
          1000,
          { 2, false, true, 1.5625E-5f, -2.56E3f, 1.0E-1f, 2.0E-6f, -1.0E-3f, 0, "Ch3", "s", "V" } },
        { "lower case with path, values without quotes, some fields absent",
          ":wfmpre:byt_nr 1;bn_fmt ri;byt_or lsb;xincr 1e-5;pt_off 10;ymult 2.5e-3;yoff 5;"
          "yunit V",
          500,
          { 1, true, false, 2.5e-3f, 5, 0, 1e-5f, 0, 10, "", "", "V" } },
        { "a second header path in the middle, quoted string holding ; and ,",
          ":WFMPRE:ENCDG BIN;BN_FMT RI;BYT_OR LSB;BYT_NR 1;BIT_NR 8;:WFMPRE:CH1:WFID "
          "\"Ch1; odd, name\";NR_PT 500;PT_FMT Y;XUNIT \"s\";XINCR 1.0E-5;PT_OFF 250;"
          "YUNIT \"V\";YMULT 4.0E-3;YOFF 0.0E0;YZERO 0.0E0",
          500,
          { 1, true, false, 4.0E-3f, 0, 0, 1.0E-5f, 0, 250, "Ch1; odd, name", "s", "V" } },
        { "doubled quotes inside a string, single-quoted unit, intermediate keyword forms",
          ":WFMPRE:BYT_NR 1;WFID \"say \"\"hi\"\"; ok\";XINC 1.0E-5;PT_OF +3;YMUL 4.0E-3;"
          "YOF 0;XUNI 's'",
          500,
          { 1, true, false, 4.0E-3f, 0, 0, 1.0E-5f, 0, 3, "say \"hi\"; ok", "s", "" } },
        { "no BYT_NR: the block's length over NR_PT",
          ":WFMPRE:NR_PT 250;XINCR 1.0E-5;XZERO 0.0E0;YMULT 4.0E-3;YOFF 0.0E0",
          500,
          { 2, true, false, 4.0E-3f, 0, 0, 1.0E-5f, 0, 0, "", "", "" } },
    };
    for (const PreambleCase &c : cases) {
        SCOPED_TRACE(c.what);
        Preamble p = view::parse_preamble(c.text);
        view::SampleFormat format;
        view::ScaleValues scale;
        std::string error;
        // ASSERT ends the whole test here, because format and scale mean nothing to the
        // comparisons below once a read has failed.
        ASSERT_TRUE(view::read_sample_format(p, c.block_bytes, format, error)) << error;
        ASSERT_TRUE(view::read_scale_values(p, scale, error)) << error;
        const Expected &e = c.expected;
        EXPECT_EQ(format.bytes, e.bytes);
        EXPECT_EQ(format.is_signed, e.is_signed);
        EXPECT_EQ(format.msb_first, e.msb_first);
        EXPECT_EQ(scale.ymult, e.ymult);
        EXPECT_EQ(scale.yoff, e.yoff);
        EXPECT_EQ(scale.yzero, e.yzero);
        EXPECT_EQ(scale.xincr, e.xincr);
        EXPECT_EQ(scale.xzero, e.xzero);
        EXPECT_EQ(scale.pt_off, e.pt_off);
        // An absent field yields an empty string, so the table writes "" for a text that the
        // preamble does not hold.
        auto text = [&](const char *k) {
            const view::PreambleField *f = view::find_field(p, k);
            return f ? f->value : std::string();
        };
        EXPECT_EQ(text("WFID"), e.wfid);
        EXPECT_EQ(text("XUNIT"), e.xunit);
        EXPECT_EQ(text("YUNIT"), e.yunit);
    }
}

TEST(Preamble, KeepsUnknownFieldsInOrder)
{
    // Three fields come out of this text: the empty one between the two semicolons is dropped, the
    // path :WFMPRE:CH2: is cut from ZONK, and the blanks around the last semicolon belong to
    // neither neighbour.
    Preamble p = view::parse_preamble(":WFMPRE:BYT_NR 1;;:WFMPRE:CH2:ZONK \"a;b\" ; BYT 3");
    // The size must be right before p[0] to p[2] are indexed, hence ASSERT.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].keyword, "BYT_NR");
    EXPECT_EQ(p[1].keyword, "ZONK");
    EXPECT_EQ(p[1].value, "a;b");
    EXPECT_EQ(p[2].keyword, "BYT"); // too short to stand for BYT_NR or BYT_OR
}

struct BadCase {
    const char *what;
    std::string text;
    std::string error;
};

// What a preamble lacks or holds that the viewer cannot use, in its words.
TEST(Preamble, SaysWhatIsMissingOrUnusable)
{
    // PT_OFF and XZERO are named together because either one is enough: the second row has only
    // PT_OFF and its message speaks of YMULT and YOFF alone. YZERO is optional, so no message
    // lists it.
    const BadCase cases[] = {
        { "no scale at all", ":WFMPRE:BYT_NR 1;BIT_NR 8",
          "preamble lacks YMULT, YOFF, XINCR, PT_OFF or XZERO" },
        { "no vertical scale", ":WFMPRE:BYT_NR 1;XINCR 1.0E-5;PT_OFF 0;YZERO 0",
          "preamble lacks YMULT, YOFF" },
        { "no horizontal position", ":WFMPRE:BYT_NR 1;XINCR 1.0E-5;YMULT 1;YOFF 0",
          "preamble lacks PT_OFF or XZERO" },
        { "empty", "", "preamble lacks BYT_NR" },
        { "a scale value that is no number", ":WFMPRE:BYT_NR 1;XINCR 1.0E-5;PT_OFF 0;YMULT 4.0E-3x;YOFF 0",
          "preamble's YMULT is not a number: \"4.0E-3x\"" },
        { "ASCII encoding", ":WFMPRE:BYT_NR 1;ENCDG ASC", "curve encoding ENCDG ASC is not binary" },
        { "four bytes a point", ":WFMPRE:BYT_NR 4",
          "BYT_NR 4 is not supported (only 1 or 2 bytes per point)" },
        { "floating-point samples", ":WFMPRE:BYT_NR 2;BN_FMT FP",
          "binary format BN_FMT FP is not supported (only RI or RP)" },
        { "envelope points", ":WFMPRE:BYT_NR 1;PT_FMT ENV",
          "point format PT_FMT ENV is not supported (only Y)" },
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        Preamble p = view::parse_preamble(c.text);
        view::SampleFormat format;
        view::ScaleValues scale;
        std::string error;
        // The format is read first and && stops at its failure, so a row lacking both format and
        // scale gets the format's message. The empty preamble thus reports BYT_NR and not the
        // scale values.
        bool ok = view::read_sample_format(p, 500, format, error) && view::read_scale_values(p, scale, error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
    }
}

TEST(Preamble, LastDigitExponent)
{
    // The exponent is that of the last digit that is not zero. "1.5625E-5" has four decimals, so
    // -5 - 4 = -9; "250" drops its final zero and gives 1. A text without a nonzero digit, or with
    // an unfinished exponent, gives false.
    const struct {
        const char *text;
        bool found;
        int exponent;
    } cases[] = {
        { "4.0E-3", true, -3 },  { "1.5625E-5", true, -9 }, { "250", true, 1 },
        { "-2.5E-3", true, -4 }, { ".5", true, -1 },        { "+1.0e+2", true, 2 },
        { "0.0E0", false, 0 },   { "abc", false, 0 },       { "1.0E", false, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects 99, so a call that returns true without setting e is noticed.
        int e = 99;
        EXPECT_EQ(view::last_digit_exponent(c.text, e), c.found);
        if (c.found) {
            EXPECT_EQ(e, c.exponent);
        }
    }
}

} // namespace
