// zrvview's messages keep a file's text from acting on the terminal:
// control characters are shown escaped, other text as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shown.h"
#include "view_fixture.h"

namespace
{

using view_test::binary_file;
using view_test::bytes_of;
using view_test::Ran;
using view_test::run_zrvview;
using view_test::ViewTest;
using view_test::write_file;

TEST(Shown, EscapesControlCharactersOnly)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        { "hlv1-1-.isf: preamble lacks YMULT", "hlv1-1-.isf: preamble lacks YMULT" },
        { "\"quoted\" and back\\slash", "\"quoted\" and back\\slash" },
        { "Messk\xc3\xb6pfe \xe2\x80\x94 \xf0\x9f\x93\x88",
          "Messk\xc3\xb6pfe \xe2\x80\x94 \xf0\x9f\x93\x88" },
        { "a\x1b]0;title\x07z", "a\\x1B]0;title\\x07z" },
        { "line\rover", "line\\rover" },
        { "two\nlines\tand tab", "two\\nlines\\tand tab" },
        { std::string("nul\0byte", 8), "nul\\x00byte" },
        { "del\x7f", "del\\x7F" },
        { "csi \xc2\x9b"
          "2J, next line \xc2\x85",
          "csi \\xC2\\x9B2J, next line \\xC2\\x85" },
        { "nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok" },
        { "lone \x9b"
          "2J and \xff",
          "lone \\x9B2J and \\xFF" },
        { "cut \xe2\x80", "cut \\xE2\\x80" },
        { "overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xC0\\xAF, surrogate \\xED\\xA0\\x80" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(view::shown(c.text), c.shown) << c.shown;
}

// Text of a file that a message quotes, and a file's name: escaped, each
// message one line.
TEST_F(ViewTest, MessagesShowAFilesControlCharactersEscaped)
{
    auto preamble = [](const std::string &field) {
        return ":WFMPRE:BYT_NR 1;" + field + ";XINCR 1.0E-5;PT_OFF 0;YMULT 4.0E-3;YOFF 0;YZERO 0";
    };
    const struct {
        std::string name, bytes; // bytes empty: no such file
        std::string line;
    } cases[] = {
        { "title.isf", binary_file(preamble("ENCDG \"BIN\x1b]0;owned\x07\""), bytes_of({ 1, 2 })),
          "zrvview: title.isf: curve encoding ENCDG BIN\\x1B]0;owned\\x07 is not binary" },
        { "over.isf", binary_file(preamble("BYT_OR \"LSB\r\x1b[2Kfine\""), bytes_of({ 1, 2 })),
          "zrvview: over.isf: byte order BYT_OR LSB\\r\\x1B[2Kfine is neither LSB nor MSB" },
        { "scale.isf",
          binary_file(":WFMPRE:BYT_NR 1;XINCR \"1\x9b"
                      "2J\";PT_OFF 0;YMULT 4.0E-3;YOFF 0",
                      bytes_of({ 1, 2 })),
          "zrvview: scale.isf: preamble's XINCR is not a number: \"1\\x9B2J\"" },
        { "gone\x1b[2J\r.isf", "", "zrvview: gone\\x1B[2J\\r.isf: cannot open: No such file or directory" },
    };
    std::vector<std::string> args = { "--csv", "-o", "-" };
    std::string expected;
    for (const auto &c : cases) {
        if (!c.bytes.empty())
            write_file(c.name, c.bytes);
        args.push_back(c.name);
        expected += c.line + "\n";
    }
    const Ran ran = run_zrvview(args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, expected);
}

// The measurements' table, for a terminal, shows a curve's name from a
// file (an HDF5 group's, here named after its file) escaped too.
TEST_F(ViewTest, MeasurementsShowANameFromAFileEscaped)
{
    write_file("a\x1b]0;x\x07.dat", "-1.000e-005,4.000e-003\n0.000e+000,-5.120e-001\n");
    Ran ran = run_zrvview({ "--hdf5", "run.h5", "a\x1b]0;x\x07.dat" });
    ASSERT_EQ(ran.status, 0) << ran.err;
    ran = run_zrvview({ "--measure", "run.h5" });
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("\nrun.h5:a\\x1B]0;x\\x07.dat  -  "), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find('\x1b'), std::string::npos);
}

} // namespace
