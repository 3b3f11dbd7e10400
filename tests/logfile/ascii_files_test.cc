#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "base/signals.h"
#include "logfile/logfile.h"
#include "logfile_fixture.h"
#include "reference_lines.h"

namespace
{

using logfile_test::LogfileTest;
using logfile_test::read_file;
using logfile_test::write_file;

const char HEADER_PROMPT[] = "\nDO YOU WANT WANT THE HEADER INFO ATTACHED TO FILE Y/N?";

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class AsciiFilesTest : public LogfileTest
{
  protected:
    harness::Outcome write_files(const std::string &answers)
    {
        return harness::run(answers, [&] { write_ascii_files(run); });
    }

    void set_scale(int c, float yoff, float ymult, float yzero, float xincr, float xzero, int32_t pt_off)
    {
        run.yoff[c] = yoff;
        run.ymult[c] = ymult;
        run.yzero[c] = yzero;
        run.xincr[c] = xincr;
        run.xzero[c] = xzero;
        run.pt_off[c] = pt_off;
    }

    std::string header(int c) const
    {
        return std::string(run.id_text) + "\n" + run.date_text + "," + run.time_text + "\n" +
               std::string(run.preambles[c], run.preamble_length[c]) + "\n:;CURVE #" +
               std::to_string(std::to_string(run.record_bytes).size()) + std::to_string(run.record_bytes) +
               "\n";
    }
};

// Every family, width and length row of the line formats, against lines the
// C library formats, over several acquisitions (the x column is reused) and
// awkward scale values. Files without a header hold the point lines alone.
TEST_F(AsciiFilesTest, LinesMatchTheCLibrary)
{
    struct Case {
        int family;
        int width;
        int record_bytes;
        const char *format;
        int lines;
    } cases[] = {
        { FAMILY_GENERIC, 1, 500, "%2.3e,%2.3e\n", 500 },
        { FAMILY_GENERIC, 1, 15000, "%2.3e,%2.3e\n", 15000 },
        { FAMILY_3, 1, 15001, "%2.5e,%2.3e\n", 15001 },
        { FAMILY_GENERIC, 2, 500, "%2.3e,%2.6e\n", 250 },
        { FAMILY_3, 2, 15000, "%2.3e,%2.6e\n", 7500 },
        { FAMILY_3, 2, 15002, "%2.5e,%2.6e\n", 7501 },
        { FAMILY_2, 1, 500, "%2.3e,%2.2e\n", 500 },
        { FAMILY_2, 1, 20000, "%2.3e,%2.2e\n", 20000 },
        { FAMILY_2, 2, 500, "%2.3e,%2.6e\n", 250 },
        { FAMILY_2, 2, 20000, "%2.3e,%2.6e\n", 10000 },
        { FAMILY_GENERIC, 2, 501, "%2.3e,%2.6e\n", 251 },
        { FAMILY_3, 2, 100000, "%2.5e,%2.6e\n", 50000 },
    };
    std::mt19937 random(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "family " << c.family << " width " << c.width << " bytes " << c.record_bytes);
        TearDown();
        SetUp();
        run.family = c.family;
        run.width = c.width;
        make_curves(4, 2, c.record_bytes);
        ASSERT_STREQ(reference::line_format(run), c.format);
        set_scale(0, -3.5f, 0.0234375f, 1.7f, 4e-7f, -2.2e-5f, 37);
        set_scale(1, 12.25f, -1.6e-3f, -0.3f, 2.5e-9f, 1e-3f, -2147483647 - 1);
        for (auto &curve : curves)
            for (auto &byte : curve)
                byte = static_cast<unsigned char>(random());
        const harness::Outcome outcome = write_files("n\nn\nn\nn\n");
        EXPECT_FALSE(outcome.ended);
        for (int i = 0; i < 4; ++i) {
            const std::string name =
                "hlv" + std::to_string(i / 2 + 1) + "-" + std::to_string(i % 2 + 1) + ".dat";
            const std::string file = read_file(name);
            EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), c.lines) << name;
            EXPECT_TRUE(file == reference::points(run, i % 2, run.curves[i])) << name;
        }
    }
}

// The block writer against the plain one for every sample width, record
// length and channel count: one acquisition (numbers formatted in place) or
// several (kept texts), records of one line up to several blocks, curves of
// noise that reach most two-byte codes, a header on every other file.
TEST_F(AsciiFilesTest, EveryShapeMatchesThePlainWriter)
{
    // shared: how many channel positions' scale values are alike: none,
    // the x ones (one column of x texts serves them), or x and y.
    enum Shared { none, x_scale, both };
    struct Case {
        int family, width, points, channels, acquisitions;
        Shared shared;
    } cases[] = {
        { FAMILY_GENERIC, 1, 1, 1, 1, none },      { FAMILY_GENERIC, 1, 500, 1, 3, none },
        { FAMILY_2, 1, 500, 4, 2, none },          { FAMILY_3, 1, 15001, 4, 2, x_scale },
        { FAMILY_GENERIC, 1, 100000, 1, 2, none }, { FAMILY_2, 1, 100000, 4, 1, none },
        { FAMILY_GENERIC, 1, 20000, 4, 3, both },  { FAMILY_GENERIC, 2, 1, 1, 2, none },
        { FAMILY_3, 2, 500, 1, 1, none },          { FAMILY_GENERIC, 2, 500, 4, 3, both },
        { FAMILY_2, 2, 7501, 4, 2, x_scale },      { FAMILY_3, 2, 100000, 1, 2, none },
        { FAMILY_GENERIC, 2, 50000, 4, 1, none },  { FAMILY_3, 2, 20000, 4, 2, none },
        { FAMILY_GENERIC, 2, 5000, 4, 4, both },
    };
    std::mt19937 random(17);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "width " << c.width << " points " << c.points << " channels " << c.channels
                     << " acquisitions " << c.acquisitions << " shared " << c.shared);
        TearDown();
        SetUp();
        run.family = c.family;
        run.width = c.width;
        make_curves(c.channels * c.acquisitions, c.channels, c.points * c.width);
        // Channel positions 1, 2 and 3 differ from 0 in one scale value each.
        for (int ch = 0; ch < c.channels; ++ch) {
            const int x = c.shared == none ? ch : 0, y = c.shared == both ? 0 : ch;
            set_scale(ch, y == 1 ? 2.0f : 3.0f, y == 2 ? 3.125e-5f : 1.5625e-5f, y == 3 ? 0.25f : -0.5f,
                      x == 2 ? 4e-7f : 2e-7f, x == 3 ? -1e-4f : 0.0f, c.points / 2 - (x == 1 ? 1 : 0));
        }
        for (auto &curve : curves)
            for (std::size_t p = 0; p + 1 < curve.size(); ++p)
                curve[p] = static_cast<unsigned char>(random());
        // Asked before each file (one after another), then the answer given
        // (unattended: several files at once on the workers).
        for (const char given : { '\0', 'y' }) {
            SCOPED_TRACE(given ? "header given" : "header asked");
            run.given.header = given;
            std::string answers;
            for (int i = 0; i < run.curve_count && !given; ++i)
                answers += i % 2 ? "y\n" : "n\n";
            const harness::Outcome outcome = write_files(answers);
            EXPECT_FALSE(outcome.ended);
            std::string saved;
            for (int i = 0; i < run.curve_count; ++i) {
                const int ch = i % c.channels;
                const std::string name =
                    "hlv" + std::to_string(i / c.channels + 1) + "-" + std::to_string(ch + 1) + ".dat";
                const bool headed = given ? given == 'y' : i % 2 == 1;
                const std::string expected =
                    (headed ? header(ch) : "") + reference::points(run, ch, run.curves[i]);
                EXPECT_TRUE(read_file(name) == expected) << name;
                saved += (given ? "" : HEADER_PROMPT) + std::string("Waveforms saved in ") + name + " file\n";
            }
            EXPECT_EQ(outcome.out, saved);
        }
    }
}

TEST_F(AsciiFilesTest, WorkedExamples)
{
    struct Case {
        int family;
        int width;
        float yoff, ymult, yzero, xincr, xzero;
        int32_t pt_off;
        std::vector<std::pair<int, unsigned char>> bytes; // position, value
        int line;
        const char *text;
    } cases[] = {
        { FAMILY_GENERIC, 1, 1, 0.5f, 0.25f, 0.5f, 0, 2, { { 4, 3 } }, 4, "1.000e+000,1.250e+000" },
        { FAMILY_GENERIC, 1, 1, 0.5f, 0.25f, 0.5f, 0, 2, { { 0, 0xFC } }, 0, "-1.000e+000,-2.250e+000" },
        { FAMILY_2, 2, 0, 0.5f, 0, 0.5f, -1, 0, { { 6, 0x2C }, { 7, 0x01 } }, 3, "5.000e-001,1.500000e+002" },
        // FAMILY_2 with one-byte samples leaves yzero out.
        { FAMILY_2, 1, 1, -0.04f, 100, 1e-3f, 2, 0, { { 1, 2 } }, 1, "2.001e+000,-4.00e-002" },
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        run.family = c.family;
        run.width = c.width;
        make_curves(1, 1, 500);
        set_scale(0, c.yoff, c.ymult, c.yzero, c.xincr, c.xzero, c.pt_off);
        for (const auto &[position, value] : c.bytes)
            curves[0][position] = value;
        write_files("n\n");
        EXPECT_EQ(lines_of(read_file("hlv1-1.dat")).at(c.line), c.text);
    }
}

// Sample decoding: one signed byte, or a signed pair low byte first.
TEST_F(AsciiFilesTest, SampleDecoding)
{
    struct Case {
        int width;
        std::vector<unsigned char> bytes;
        const char *y;
    } cases[] = {
        { 2, { 0xFF, 0xFF }, "-1.000000e+000" }, { 2, { 0x00, 0x80 }, "-3.276800e+004" },
        { 2, { 0xFF, 0x7F }, "3.276700e+004" },  { 2, { 0x80, 0x00 }, "1.280000e+002" },
        { 2, { 0x2C, 0x01 }, "3.000000e+002" },  { 1, { 0x80 }, "-1.280e+002" },
        { 1, { 0x7F }, "1.270e+002" },           { 1, { 0xFF }, "-1.000e+000" },
        { 1, { 0x00 }, "0.000e+000" },
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        run.width = c.width;
        make_curves(1, 1, 500);
        set_scale(0, 0, 1, 0, 1, 0, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), curves[0].begin());
        write_files("n\n");
        const std::string first = lines_of(read_file("hlv1-1.dat")).at(0);
        EXPECT_EQ(first.substr(first.find(',') + 1), c.y);
    }
}

// The header question comes once per file, right after the file is
// created; only y or Y attaches the four header lines.
TEST_F(AsciiFilesTest, HeaderAnsweredPerFile)
{
    make_curves(8, 4, 500);
    run.block_digits = 6; // a padded length: the header still announces 500 bytes as "#3500"
    std::strcpy(run.id_text, "ZRV-3 SCOPE:FV:v2.1 ZRV3034\n");
    std::strcpy(run.date_text, "06/11/24");
    std::strcpy(run.time_text, "13:45:07");
    for (int c = 0; c < 4; ++c) {
        set_preamble(c, ":WFMPRE:WFID \"Ch" + std::to_string(c + 1) + "\";%n%s");
        set_scale(c, 0, 1, 0, 1, 0, 0);
    }
    const harness::Outcome outcome = write_files("y\nn\nY\nyes\n\ny\n n\nN\nx\n");
    std::string expected_out;
    const char *answers = "ynYnynnn";
    for (int i = 0; i < 8; ++i) {
        const std::string name = "hlv" + std::to_string(i / 4 + 1) + "-" + std::to_string(i % 4 + 1) + ".dat";
        expected_out += HEADER_PROMPT + std::string("Waveforms saved in ") + name + " file\n";
        const std::string points = reference::points(run, i % 4, run.curves[i]);
        const bool with_header = answers[i] == 'y' || answers[i] == 'Y';
        EXPECT_EQ(read_file(name), (with_header ? header(i % 4) : "") + points) << name;
    }
    EXPECT_EQ(outcome.out, expected_out);
    EXPECT_EQ(header(1),
              "ZRV-3 SCOPE:FV:v2.1 ZRV3034\n\n06/11/24,13:45:07\n:WFMPRE:WFID \"Ch2\";%n%s\n:;CURVE #3500\n");
}

// An 80-byte identification with no NUL is written as its 80 bytes.
TEST_F(AsciiFilesTest, FullIdentificationText)
{
    make_curves(1, 1, 500);
    std::memset(run.id_text, 'I', sizeof run.id_text);
    write_files("y\n");
    EXPECT_EQ(read_file("hlv1-1.dat").substr(0, 82), std::string(80, 'I') + "\n,");
}

// A scale value outside the float range makes x or y infinite or not a
// number; the lines carry inf, -inf and nan.
TEST_F(AsciiFilesTest, InfinityAndNaN)
{
    make_curves(1, 1, 500);
    set_scale(0, 0, INFINITY, 0, INFINITY, 0, 1);
    curves[0][0] = static_cast<unsigned char>(-1);
    curves[0][1] = 0;
    curves[0][2] = 1;
    write_files("n\n");
    const std::vector<std::string> lines = lines_of(read_file("hlv1-1.dat"));
    EXPECT_EQ(lines.at(0), "-inf,-inf");
    EXPECT_EQ(lines.at(1), "nan,nan");
    EXPECT_EQ(lines.at(2), "inf,inf");
}

// A YOFF that is not finite, the same on every channel position (so they
// share one column of y texts), for each width and for few and many lines:
// the lines are the plain writer's.
TEST_F(AsciiFilesTest, YoffNotFiniteOnEveryChannel)
{
    std::mt19937 random(23);
    for (const float yoff : { NAN, INFINITY, -INFINITY })
        for (const int width : { 1, 2 })
            for (const int acquisitions : { 1, 4 }) {
                SCOPED_TRACE(testing::Message()
                             << "yoff " << yoff << " width " << width << " acquisitions " << acquisitions);
                TearDown();
                SetUp();
                run.width = width;
                make_curves(2 * acquisitions, 2, 5000 * width);
                for (int c = 0; c < 2; ++c)
                    set_scale(c, yoff, 1.5625e-5f, 0.0f, 2e-7f, 0.0f, 100 * c);
                for (auto &curve : curves)
                    for (std::size_t p = 0; p + 1 < curve.size(); ++p)
                        curve[p] = static_cast<unsigned char>(random());
                std::string answers;
                for (int i = 0; i < run.curve_count; ++i)
                    answers += "n\n";
                EXPECT_FALSE(write_files(answers).ended);
                for (int i = 0; i < run.curve_count; ++i) {
                    const std::string name =
                        "hlv" + std::to_string(i / 2 + 1) + "-" + std::to_string(i % 2 + 1) + ".dat";
                    EXPECT_TRUE(read_file(name) == reference::points(run, i % 2, run.curves[i])) << name;
                }
            }
}

TEST_F(AsciiFilesTest, FileFailures)
{
    struct Case {
        const char *what;
        std::function<void()> make_second_fail;
        std::string out;
    } cases[] = {
        { "a directory in the way", [] { std::filesystem::create_directory("hlv1-2.dat"); },
          std::string(HEADER_PROMPT) + "Waveforms saved in hlv1-1.dat file\nunable to open hlv1-2.dat\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        make_curves(4, 4, 500);
        c.make_second_fail();
        const harness::Outcome outcome = write_files("y\ny\ny\ny\n");
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, "zrvlog: hlv1-2.dat: Is a directory\n");
        EXPECT_EQ(read_file("hlv1-1.dat"), header(0) + reference::points(run, 0, run.curves[0]));
        EXPECT_FALSE(std::filesystem::exists("hlv1-3.dat"));
        EXPECT_TRUE(driver.calls.empty());
    }
}

// Holds every descriptor the process could still open but free_left
// (none at all when free_left is negative), under a lowered limit, for as
// long as it lives.
class DescriptorsHeld
{
  public:
    explicit DescriptorsHeld(int free_left)
    {
        if (free_left < 0)
            return;
        getrlimit(RLIMIT_NOFILE, &before_);
        const int lowest = dup(0);
        close(lowest);
        struct rlimit limit = before_;
        limit.rlim_cur = static_cast<rlim_t>(lowest + 32);
        if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ADD_FAILURE() << "cannot lower the descriptor limit";
            return;
        }
        limited_ = true;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
        for (int i = 0; i < free_left && !held_.empty(); ++i) {
            close(held_.back());
            held_.pop_back();
        }
    }
    ~DescriptorsHeld()
    {
        for (int fd : held_)
            close(fd);
        if (limited_)
            setrlimit(RLIMIT_NOFILE, &before_);
    }
    DescriptorsHeld(const DescriptorsHeld &) = delete;
    DescriptorsHeld &operator=(const DescriptorsHeld &) = delete;

  private:
    struct rlimit before_ {
    };
    bool limited_ = false;
    std::vector<int> held_;
};

// The header answer given, so the files go to the workers several at once:
// still reported in order up to the first that fails, with the reason on
// standard error, and every file after it taken back (none left, an older
// one of its name as it was); what has a name already is replaced in
// order, a link itself and not its target. Where descriptors run out, fewer
// files go at once, the same files in the same order; a file that cannot be
// opened alone fails.
TEST_F(AsciiFilesTest, UnattendedFilesInOrder)
{
    struct Case {
        const char *what;
        std::function<void()> prepare;
        long file_size_limit;
        std::string out, err;
        std::vector<std::string> left; // the folder afterwards, beside the files saved
        int free_descriptors = -1;     // descriptors left free during the save (-1: no limit)
    } cases[] = {
        { "a directory in the way of the second",
          [] { std::filesystem::create_directory("hlv2-1.dat"); },
          0,
          "Waveforms saved in hlv1-1.dat file\nunable to open hlv2-1.dat\n",
          "zrvlog: hlv2-1.dat: Is a directory\n",
          { "hlv2-1.dat" } },
        { "an older file after the failing one",
          [] {
              std::filesystem::create_directory("hlv3-1.dat");
              write_file("hlv5-1.dat", "an older file\n");
          },
          0,
          "Waveforms saved in hlv1-1.dat file\nWaveforms saved in hlv2-1.dat file\nunable to open "
          "hlv3-1.dat\n",
          "zrvlog: hlv3-1.dat: Is a directory\n",
          { "hlv3-1.dat", "hlv5-1.dat" } },
        { "every file too large",
          [] {},
          1000,
          "unable to write hlv1-1.dat\n",
          "zrvlog: hlv1-1.dat: File too large\n",
          {} },
        { "older files and links replaced",
          [] {
              write_file("hlv1-1.dat", "an older file\n");
              write_file("target", "the link's target\n");
              std::filesystem::create_symlink("target", "hlv4-1.dat");
          },
          0,
          "",
          "",
          { "target" } },
        { "one descriptor free", [] {}, 0, "", "", {}, 1 },
        { "two descriptors free", [] {}, 0, "", "", {}, 2 },
        { "no descriptor free",
          [] {},
          0,
          "unable to open hlv1-1.dat\n",
          "zrvlog: hlv1-1.dat: Too many open files\n",
          {},
          0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        make_curves(8, 1, 500);
        for (std::size_t i = 0; i < curves.size(); ++i)
            for (int p = 0; p < 500; ++p)
                curves[i][p] = static_cast<unsigned char>(p * 7 + i);
        run.given.header = 'y';
        c.prepare();
        struct rlimit before;
        getrlimit(RLIMIT_FSIZE, &before);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        if (c.file_size_limit) {
            struct rlimit limit = before;
            limit.rlim_cur = static_cast<rlim_t>(c.file_size_limit);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        const harness::Outcome outcome = harness::run("", [&] {
            const DescriptorsHeld held(c.free_descriptors);
            write_ascii_files(run);
        });
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        std::vector<std::string> expected = c.left;
        int saved = 0;
        if (c.out.empty()) {
            EXPECT_FALSE(outcome.ended);
            std::string all;
            for (int i = 1; i <= 8; ++i)
                all += "Waveforms saved in hlv" + std::to_string(i) + "-1.dat file\n";
            EXPECT_EQ(outcome.out, all);
            saved = 8;
        } else {
            EXPECT_TRUE(outcome.ended);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.out, c.out);
            saved = static_cast<int>(std::count(c.out.begin(), c.out.end(), '\n')) - 1;
        }
        EXPECT_EQ(outcome.err, c.err);
        for (int i = 1; i <= saved; ++i) {
            const std::string name = "hlv" + std::to_string(i) + "-1.dat";
            EXPECT_TRUE(read_file(name) == header(0) + reference::points(run, 0, run.curves[i - 1])) << name;
            EXPECT_EQ(std::filesystem::symlink_status(name).type(), std::filesystem::file_type::regular)
                << name;
            expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator("."))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected);
        if (std::filesystem::exists("hlv5-1.dat") && saved < 5) {
            EXPECT_EQ(read_file("hlv5-1.dat"), "an older file\n");
        }
        if (std::filesystem::exists("target")) {
            EXPECT_EQ(read_file("target"), "the link's target\n");
        }
    }
}

// A signal noted while the files are written ends the run at the next file
// to report, before it or any later one is put in place: the signal's
// status, and no file left, named or not. In a process of its own (a noted
// signal stays noted), started afresh (the workers are threads), working in
// this test's folder.
TEST_F(AsciiFilesTest, UnattendedSignalLeavesNoFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again up to the statement: the first
    // setting holds.
    setenv("ZRV_TEST_SAVE_DIR", std::filesystem::current_path().c_str(), 0);
    make_curves(8, 1, 500);
    run.given.header = 'n';
    EXPECT_EXIT(
        {
            std::filesystem::current_path(std::getenv("ZRV_TEST_SAVE_DIR"));
            note_signal(SIGNAL_TERMINATE);
            write_ascii_files(run);
        },
        testing::ExitedWithCode(143), "SIGTERM");
    unsetenv("ZRV_TEST_SAVE_DIR");
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

// Through the save dialog: every scale query comes before the first file
// exists (and so before the first header question); with the source MATH1
// both queries name MATH1 and the header carries its preamble.
TEST_F(AsciiFilesTest, FromTheSaveDialog)
{
    struct Case {
        int channels;
        const char *source;
        std::vector<std::string> scale_sources;
        const char *first_preamble;
    } cases[] = {
        { 4, "CH1,CH2,CH3,CH4", { "CH1", "CH2", "CH3", "CH4" }, "PREAMBLE OF CH1" },
        { 1, "MATH1", { "MATH1" }, "PREAMBLE OF MATH1" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        TearDown();
        SetUp();
        make_curves(2 * c.channels, c.channels, 500);
        std::strcpy(run.source, c.source);
        std::vector<std::string> scale_queries;
        driver.respond = [&](const std::string &m) -> std::string {
            if (m.find("HEADER ON") != std::string::npos)
                return "PREAMBLE OF " + m.substr(12, m.find(';') - 12) + "\n";
            EXPECT_TRUE(std::filesystem::is_empty(".")) << m;
            scale_queries.push_back(m);
            return "0;1;0;1;0\n";
        };
        harness::run("y\na\ny\ny\ny\ny\ny\ny\ny\ny\n", [&] { offer_save(run); });
        ASSERT_EQ(scale_queries.size(), c.scale_sources.size());
        for (std::size_t i = 0; i < scale_queries.size(); ++i)
            EXPECT_EQ(scale_queries[i].substr(0, 12 + c.scale_sources[i].size() + 1),
                      "DATA:SOURCE " + c.scale_sources[i] + ";");
        EXPECT_EQ(lines_of(read_file("hlv2-1.dat")).at(2), c.first_preamble);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2 * c.channels);
    }
}

} // namespace
