// The zrvview program itself: what it prints and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "view_fixture.h"
#include "waveform.h"

namespace
{

using view_test::binary_file;
using view_test::bytes_of;
using view_test::instrument_preamble;
using view_test::Ran;
using view_test::read_file;
using view_test::run_zrvview;
using view_test::ViewTest;
using view_test::write_file;

const std::string GOOD_BINARY =
    binary_file(instrument_preamble(1, 4, "2", "0.0E0", "4.0E-3", "0.0E0"), bytes_of({ -50, -50, 50, 50 }));
const std::string GOOD_ASCII = "-1.000e-005,4.000e-003\n0.000e+000,-5.120e-001\n";

class CommandTest : public ViewTest
{
  protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        write_file("hlv1-1-.isf", GOOD_BINARY);
        write_file("hlv1-2.dat", GOOD_ASCII);
    }
};

struct Bad {
    const char *name;
    std::string bytes; // empty: the file is not made
    std::string line;
};

const Bad BAD_FILES[] = {
    { "missing.isf", "", "zrvview: missing.isf: cannot open: No such file or directory" },
    { "notes.txt", "some notes\n", "zrvview: notes.txt: neither a binary nor an ASCII waveform file" },
    { "cut-.isf", GOOD_BINARY.substr(0, GOOD_BINARY.size() - 3),
      "zrvview: cut-.isf: truncated curve block: 4 data bytes announced, 2 present" },
    { "noscale-.isf", ":WFMPRE:BYT_NR 1;XINCR 1.0E-5;PT_OFF 0;;:CURVE #11a\n",
      "zrvview: noscale-.isf: preamble lacks YMULT, YOFF" },
    { "bad.dat", "1.0e+000,2.0e+000\n1.0e+000 2.0e+000\n", "zrvview: bad.dat: line 2 is not an x,y point" },
};

std::vector<std::string> arguments_with_bad_files(std::vector<std::string> args)
{
    for (const Bad &b : BAD_FILES) {
        if (!b.bytes.empty())
            write_file(b.name, b.bytes);
        args.push_back(b.name);
    }
    return args;
}

std::string expected_lines()
{
    std::string lines;
    for (const Bad &b : BAD_FILES)
        lines += b.line + "\n";
    return lines;
}

TEST_F(CommandTest, CsvOfEveryGoodFileOneLineForEachBadOneStatus1)
{
    Ran ran = run_zrvview(arguments_with_bad_files({ "--csv", "hlv1-1-.isf" }));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, expected_lines());
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(read_file("hlv1-1-.isf.csv").find("\n-2.0e-005,-2.00e-001\n"), std::string::npos);
    for (const Bad &b : BAD_FILES)
        EXPECT_FALSE(std::filesystem::exists(std::string(b.name) + ".csv")) << b.name;

    ran = run_zrvview({ "--csv", "hlv1-1-.isf", "hlv1-2.dat" });
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(read_file("hlv1-2.dat.csv"),
              "time (s),CH2 (V)\n# file: hlv1-2.dat (ASCII waveform file)\n" + GOOD_ASCII);
}

TEST_F(CommandTest, PlotOfTheGoodFilesOneLineForEachBadOneStatus1)
{
    Ran ran = run_zrvview(arguments_with_bad_files({ "hlv1-1-.isf", "-o", "plot.png", "hlv1-2.dat" }));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, expected_lines());
    EXPECT_EQ(read_file("plot.png").substr(0, 4), "\x89PNG");

    std::filesystem::remove("plot.png");
    ran = run_zrvview(arguments_with_bad_files({ "-o", "plot.png" }));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, expected_lines() + "zrvview: plot.png: not written: no waveform to plot\n");
    EXPECT_FALSE(std::filesystem::exists("plot.png"));

    ran = run_zrvview({ "hlv1-1-.isf", "-o", "/nonexistent/plot.png" });
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zrvview: /nonexistent/plot.png: cannot create: No such file or directory\n");

    ran = run_zrvview({ "hlv1-1-.isf", "hlv1-2.dat", "-o", "plot.png", "--stack", "--width", "400",
                        "--height", "500", "--title", "two files" });
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(std::filesystem::exists("plot.png"));
}

TEST_F(CommandTest, CsvToStandardOutput)
{
    Ran ran = run_zrvview({ "--csv", "-o", "-", "hlv1-1-.isf", "hlv1-2.dat" });
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    std::size_t second =
        ran.out.find("\n\ntime (s),CH2 (V)\n# file: hlv1-2.dat (ASCII waveform file)\n" + GOOD_ASCII);
    EXPECT_NE(second, std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.rfind("time (s),CH1 (V)\n# file: hlv1-1-.isf (binary waveform file)\n", 0), 0u);
    ASSERT_GE(ran.out.size(), GOOD_ASCII.size());
    EXPECT_EQ(ran.out.substr(ran.out.size() - GOOD_ASCII.size()), GOOD_ASCII)
        << "nothing after the second CSV";
    EXPECT_FALSE(std::filesystem::exists("hlv1-1-.isf.csv"));

    ran = run_zrvview({ "--csv", "-o", "one.csv", "hlv1-2.dat" });
    EXPECT_EQ(ran.status, 0);
    EXPECT_NE(read_file("one.csv").find(GOOD_ASCII), std::string::npos);
}

// Several files, converted several at once into files of their own, give
// what one after another to standard output gives: the same texts in each,
// whatever thread made them, with scales, widths and lengths that differ
// from file to file (and a bad file among them, told in its place).
TEST_F(CommandTest, FilesSideBySideMatchOneAfterAnother)
{
    std::vector<std::string> args { "--csv" };
    for (int i = 0; i < 12; ++i) {
        const int width = 1 + i % 2;
        const long points = 1 + 700 * (i % 5);
        std::string data;
        for (long p = 0; p < points; ++p) {
            const int s = int((p * 7919 + i * 104729) % 65536) - 32768;
            data += width == 1 ? std::string(1, char(s & 0xff))
                               : std::string { char(s & 0xff), char(s >> 8 & 0xff) };
        }
        const std::string name = "run" + std::to_string(i) + "-.isf";
        write_file(name,
                   binary_file(instrument_preamble(width, points, std::to_string(i * 3), "0.0E0",
                                                   i % 3 ? "4.0E-3" : "1.5625E-5", std::to_string(i % 4)),
                               data));
        args.push_back(name);
        if (i == 2 || i == 9)
            args.push_back("missing" + std::to_string(i) + ".isf");
    }
    std::vector<std::string> to_stdout = args;
    to_stdout.insert(to_stdout.begin() + 1, { "-o", "-" });
    const Ran one_after_another = run_zrvview(to_stdout);
    const Ran side_by_side = run_zrvview(args);
    const std::string missing = "zrvview: missing2.isf: cannot open: No such file or directory\n"
                                "zrvview: missing9.isf: cannot open: No such file or directory\n";
    EXPECT_EQ(one_after_another.status, 1);
    EXPECT_EQ(side_by_side.status, 1);
    EXPECT_EQ(one_after_another.err, missing);
    EXPECT_EQ(side_by_side.err, missing);
    std::string joined;
    for (std::size_t a = 1; a < args.size(); ++a)
        if (args[a].rfind("missing", 0) != 0)
            joined += (joined.empty() ? "" : "\n") + read_file(args[a] + ".csv");
    EXPECT_TRUE(joined == one_after_another.out);
}

// Converted several at once, files read the texts made for the first one
// where their scale is its own shifted by a little (a smaller PT_OFF, a
// smaller whole YOFF) and make their own otherwise: either way each file is
// what one after another to standard output gives. Two-byte files of enough
// points that every y text is made at once, the codes spanning the range.
TEST_F(CommandTest, FilesSideBySideShareTheFirstFilesTexts)
{
    constexpr long POINTS = 20000;
    const struct {
        const char *pt_off, *yoff, *ymult;
        int width;
    } files[] = {
        { "10500", "40", "1.5625E-5", 2 },   // the first: its texts are shared
        { "10500", "40", "1.5625E-5", 2 },   // its very scale
        { "10100", "37", "1.5625E-5", 2 },   // shifted within the room made for shifts
        { "9250", "-4056", "1.5625E-5", 2 }, // at the edge of that room
        { "9249", "-4057", "1.5625E-5", 2 }, // one beyond it: texts of its own
        { "10507", "42", "1.5625E-5", 2 },   // larger: texts of its own
        { "10100", "37.5", "1.5625E-5", 2 }, // a YOFF that is not whole
        { "10100", "37", "4.0E-3", 2 },      // another YMULT
        { "10100", "37", "4.0E-3", 1 },      // one-byte samples
    };
    std::vector<std::string> args { "--csv" };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        std::string data;
        for (long p = 0; p < POINTS * files[i].width; ++p)
            data += char((p * 7919 + long(i) * 104729) >> 3 & 0xff);
        const std::string name = "share" + std::to_string(i) + "-.isf";
        write_file(name, binary_file(instrument_preamble(files[i].width, POINTS, files[i].pt_off, "0.0E0",
                                                         files[i].ymult, files[i].yoff),
                                     data));
        args.push_back(name);
    }
    std::vector<std::string> to_stdout = args;
    to_stdout.insert(to_stdout.begin() + 1, { "-o", "-" });
    const Ran one_after_another = run_zrvview(to_stdout);
    const Ran side_by_side = run_zrvview(args);
    ASSERT_EQ(one_after_another.status, 0) << one_after_another.err;
    ASSERT_EQ(side_by_side.status, 0) << side_by_side.err;
    std::string joined;
    for (std::size_t a = 1; a < args.size(); ++a)
        joined += (joined.empty() ? "" : "\n") + read_file(args[a] + ".csv");
    EXPECT_TRUE(joined == one_after_another.out);
}

// An output replaces what has its name, a link itself and never what it
// points to, whether the files go one after another or several at once;
// no temporary file is left.
TEST_F(CommandTest, OutputsReplaceOlderFilesAndLinks)
{
    for (const bool side_by_side : { false, true }) {
        SCOPED_TRACE(side_by_side ? "several at once" : "one file");
        write_file("hlv1-1-.isf.csv", "an older file\n");
        write_file("target.txt", "the link's target\n");
        std::filesystem::remove("hlv1-2.dat.csv");
        std::filesystem::create_symlink("target.txt", "hlv1-2.dat.csv");
        const Ran ran = side_by_side ? run_zrvview({ "--csv", "hlv1-1-.isf", "hlv1-2.dat" })
                                     : run_zrvview({ "--csv", "-o", "hlv1-2.dat.csv", "hlv1-2.dat" });
        EXPECT_EQ(ran.status, 0) << ran.err;
        if (side_by_side) {
            EXPECT_EQ(read_file("hlv1-1-.isf.csv").rfind("time (s),CH1 (V)\n", 0), 0u);
        }
        EXPECT_EQ(std::filesystem::symlink_status("hlv1-2.dat.csv").type(),
                  std::filesystem::file_type::regular);
        EXPECT_NE(read_file("hlv1-2.dat.csv").find(GOOD_ASCII), std::string::npos);
        EXPECT_EQ(read_file("target.txt"), "the link's target\n");
        for (const auto &entry : std::filesystem::directory_iterator("."))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

// No output replaces an input, under its own name or another (a link to
// it, a hard link, a path through another folder): status 1, the input
// unchanged, nothing written in its place.
TEST_F(CommandTest, RefusesToWriteOverAnInput)
{
    std::filesystem::create_symlink("hlv1-1-.isf", "link.png");
    std::filesystem::create_hard_link("hlv1-1-.isf", "hard.csv");
    std::filesystem::create_directory("sub");
    write_file("hlv1-1-.isf.csv", "kept");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        { { "hlv1-1-.isf", "-o", "hlv1-1-.isf" },
          "zrvview: hlv1-1-.isf: not written: name the picture .png, .svg or .pdf\n" },
        { { "--csv", "hlv1-1-.isf", "-o", "hlv1-1-.isf" },
          "zrvview: hlv1-1-.isf: not written: it is an input file\n" },
        { { "hlv1-1-.isf", "-o", "link.png" },
          "zrvview: link.png: not written: it is the input file hlv1-1-.isf under another name\n" },
        { { "--csv", "hlv1-1-.isf", "-o", "hard.csv" },
          "zrvview: hard.csv: not written: it is the input file hlv1-1-.isf under another name\n" },
        { { "--csv", "hlv1-1-.isf", "-o", "sub/../hlv1-1-.isf" },
          "zrvview: sub/../hlv1-1-.isf: not written: it is the input file hlv1-1-.isf under another name\n" },
        { { "--csv", "hlv1-1-.isf", "hlv1-1-.isf.csv" },
          "zrvview: hlv1-1-.isf.csv: not written: it is an input file\n"
          "zrvview: hlv1-1-.isf.csv: neither a binary nor an ASCII waveform file\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        Ran ran = run_zrvview(c.args);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, c.err);
        EXPECT_EQ(read_file("hlv1-1-.isf"), GOOD_BINARY);
        EXPECT_EQ(read_file("hlv1-1-.isf.csv"), "kept");
        EXPECT_TRUE(std::filesystem::is_symlink("link.png"));
    }
    for (const auto &entry : std::filesystem::directory_iterator("."))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left: " << entry.path();
}

// Pictures in the format their names ask for, and a stack too high for one
// picture split into several, their names printed.
TEST_F(CommandTest, PictureFormatsAndSplitStacks)
{
    const struct {
        const char *name, *magic;
    } formats[] = { { "p.png", "\x89PNG" }, { "p.SVG", "<?xml" }, { "p.pdf", "%PDF" } };
    for (const auto &f : formats) {
        Ran ran = run_zrvview({ "hlv1-1-.isf", "-o", f.name });
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(read_file(f.name).substr(0, std::string(f.magic).size()), f.magic) << f.name;
    }
    std::vector<std::string> args = { "--stack", "-o", "run.png", "--width", "1000" };
    for (int a = 1; a <= 25; ++a) {
        write_file("hlv" + std::to_string(a) + "-1-.isf", GOOD_BINARY);
        args.push_back("hlv" + std::to_string(a) + "-1-.isf");
    }
    Ran ran = run_zrvview(args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "run-1.png\nrun-2.png\n");
    for (const char *name : { "run-1.png", "run-2.png" })
        EXPECT_EQ(read_file(name).substr(0, 4), "\x89PNG") << name;
    EXPECT_FALSE(std::filesystem::exists("run.png"));
    // A picture of the split that would be an input: none is written.
    std::filesystem::remove("run-1.png");
    std::vector<std::string> with_picture = args;
    with_picture.push_back("run-2.png");
    ran = run_zrvview(with_picture);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("zrvview: run-2.png: not written: it is an input file\n"), std::string::npos)
        << ran.err;
    EXPECT_FALSE(std::filesystem::exists("run-1.png"));
    args.insert(args.end(), { "--height", "17000" });
    ran = run_zrvview(args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err,
              "zrvview: run.png: a picture 17000 pixels high does not open in common viewers (at most "
              "16384); give --height 16384 or less, or --max-height 17000 to allow it\n");
}

TEST(Order, LoggerFilesByAcquisitionAndChannelNumbers)
{
    using List = std::vector<std::string>;
    const struct {
        List given, ordered;
    } cases[] = {
        { { "hlv1-1-.isf", "hlv10-1-.isf", "hlv100-1-.isf", "hlv11-1-.isf", "hlv2-1-.isf" },
          { "hlv1-1-.isf", "hlv2-1-.isf", "hlv10-1-.isf", "hlv11-1-.isf", "hlv100-1-.isf" } },
        { { "hlv2-4.dat", "hlv2-10.dat", "hlv1-3.dat", "hlv2-1.dat" },
          { "hlv1-3.dat", "hlv2-1.dat", "hlv2-4.dat", "hlv2-10.dat" } },
        // Other files keep their places; the logger's files fill theirs in order.
        { { "hlv3-1-.isf", "notes.dat", "hlv1-1-.isf" }, { "hlv1-1-.isf", "notes.dat", "hlv3-1-.isf" } },
        // Folders keep the order they first appear in.
        { { "b/hlv2-1-.isf", "a/hlv1-1-.isf", "b/hlv1-1-.isf", "a/hlv10-1-.isf" },
          { "b/hlv1-1-.isf", "b/hlv2-1-.isf", "a/hlv1-1-.isf", "a/hlv10-1-.isf" } },
        // The same curve in both kinds, and a table of an acquisition.
        { { "hlv2-1.dat", "hlv1.csv", "hlv2-1-.isf", "hlv1-2-.isf" },
          { "hlv1.csv", "hlv1-2-.isf", "hlv2-1.dat", "hlv2-1-.isf" } },
        { { "hlvx-1.dat", "hlv-1-1.dat", "hlv0-1.dat" }, { "hlvx-1.dat", "hlv-1-1.dat", "hlv0-1.dat" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(view::ordered_inputs(c.given), c.ordered);
}

// A command line zrvview cannot take is one line and status 2; a picture
// name it cannot write is a refused output, status 1.
TEST_F(CommandTest, UsageMistakesEndWithOneLineAndStatus2)
{
    const struct {
        std::vector<std::string> args;
        std::string err; // the start of standard error
        int status = 2;
    } cases[] = {
        { { "hlv1-1-.isf" },
          "zrvview: nothing to do: give -o PLOT.png to plot, --csv to convert, --hdf5 RUN.h5 "
          "or --measure (zrvview --help lists the options)\n" },
        { { "hlv1-1-.isf", "--merge", "-o", "p.png" }, "zrvview: --merge needs --csv (zrvview --help" },
        { { "--hdf5", "r.h5", "hlv1-1-.isf", "-o", "x" }, "zrvview: -o does not apply to --hdf5 (zrvview" },
        { { "--hdf5", "r.h5", "hlv1-1-.isf", "--csv" }, "zrvview: --csv does not apply to --hdf5 (zrvview" },
        { { "--measure", "hlv1-1-.isf", "--stack" },
          "zrvview: --stack does not apply to --measure (zrvview" },
        { { "--measure", "hlv1-1-.isf", "--hdf5", "r.h5" }, "zrvview: --hdf5 does not apply to --measure" },
        { { "--csv", "-o", "x.csv", "hlv1-1-.isf", "hlv1-2.dat" },
          "zrvview: -o names one CSV file; for several inputs leave it out (each FILE gets FILE.csv) or give "
          "-o - for standard output (zrvview --help lists the options)\n" },
        { {}, "zrvview: no waveform file given (zrvview --help lists the options)\n" },
        { { "hlv1-1-.isf", "-o", "p.png", "--width", "50" }, "zrvview: --width: Value 50 not in range" },
        { { "hlv1-1-.isf", "--frobnicate" },
          "zrvview: The following argument was not expected: --frobnicate" },
        { { "--frobnicate" }, "zrvview: The following argument was not expected: --frobnicate" },
        { { "hlv1-1-.isf", "-o", "p.jpg" },
          "zrvview: p.jpg: not written: name the picture .png, .svg or .pdf\n",
          1 },
        { { "hlv1-1-.isf", "-o", "p" }, "zrvview: p: not written: name the picture .png, .svg or .pdf\n", 1 },
        { { "--csv", "hlv1-1-.isf", "--stack" },
          "zrvview: --stack does not apply to --csv (zrvview --help lists the options)\n" },
        { { "--csv", "hlv1-1-.isf", "--width", "300" },
          "zrvview: --width does not apply to --csv (zrvview --help lists the options)\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        Ran ran = run_zrvview(c.args);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << "one line";
        EXPECT_EQ(ran.out, "");
    }
    Ran help = run_zrvview({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("zrvview --csv [--merge] FILE..."), std::string::npos);
}

} // namespace
