#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logfile/logfile.h"
#include "logfile_fixture.h"

namespace
{

using logfile_test::LogfileTest;
using logfile_test::read_file;
using logfile_test::write_file;

class BinaryFilesTest : public LogfileTest
{
  protected:
    harness::Outcome write_files()
    {
        return harness::run("", [&] { write_binary_files(run); });
    }

    std::string curve_bytes(int i) const { return std::string(curves[i].begin(), curves[i].end()); }
};

std::string saved(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &name : names)
        out += "Waveforms saved in " + name + " file\n";
    return out;
}

// Each file is the channel position's preamble, the block header and the
// curve's record_bytes + 1 bytes; curve a * channels + c goes to hlv<a+1>-<c+1>-.isf.
TEST_F(BinaryFilesTest, NamesAndContents)
{
    struct Case {
        int curve_count;
        int channels;
        std::vector<std::string> names;
    } cases[] = {
        { 3, 1, { "hlv1-1-.isf", "hlv2-1-.isf", "hlv3-1-.isf" } },
        { 8,
          4,
          { "hlv1-1-.isf", "hlv1-2-.isf", "hlv1-3-.isf", "hlv1-4-.isf", "hlv2-1-.isf", "hlv2-2-.isf",
            "hlv2-3-.isf", "hlv2-4-.isf" } },
        { 0, 4, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.curve_count << " curves on " << c.channels);
        TearDown();
        SetUp();
        make_curves(c.curve_count, c.channels, 500);
        run.block_digits = 3;
        for (int ch = 0; ch < c.channels; ++ch)
            set_preamble(ch, "PRE" + std::to_string(ch + 1));
        for (int i = 0; i < c.curve_count; ++i) {
            for (int p = 0; p <= 500; ++p)
                curves[i][p] = static_cast<unsigned char>(i * 31 + p);
            curves[i][500] = i % c.channels == c.channels - 1 ? '\n' : ',';
        }
        const harness::Outcome outcome = write_files();
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(outcome.out, saved(c.names));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), c.curve_count);
        for (int i = 0; i < c.curve_count; ++i)
            EXPECT_EQ(read_file(c.names[i]),
                      "PRE" + std::to_string(i % c.channels + 1) + ";:CURVE #3500" + curve_bytes(i))
                << c.names[i];
    }
}

TEST_F(BinaryFilesTest, SizeExampleAndSpecialBytes)
{
    make_curves(1, 1, 500);
    run.block_digits = 3;
    set_preamble(0, std::string(300, 'P'));
    curves[0][0] = 0;
    curves[0][1] = 10;
    curves[0][2] = 13;
    curves[0][500] = '\n';
    write_files();
    const std::string file = read_file("hlv1-1-.isf");
    ASSERT_EQ(file.size(), 814u);
    EXPECT_EQ(file.substr(300, 13), ";:CURVE #3500");
    EXPECT_EQ(file.substr(313, 3), std::string("\0\n\r", 3));
    EXPECT_EQ(file.back(), '\n');
}

// The header announces the bytes that follow: the digit count is that of
// record_bytes, also when the instrument padded its length with zeros.
TEST_F(BinaryFilesTest, BlockHeader)
{
    struct Case {
        int record_bytes;
        int block_digits;
        std::string header;
    } cases[] = {
        { 500, 3, ";:CURVE #3500" }, { 500, 6, ";:CURVE #3500" },       { 5000, 4, ";:CURVE #45000" },
        { 15, 9, ";:CURVE #215" },   { 100000, 6, ";:CURVE #6100000" }, { 0, 0, ";:CURVE #10" },
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        make_curves(1, 1, c.record_bytes);
        run.block_digits = c.block_digits;
        write_files();
        EXPECT_EQ(read_file("hlv1-1-.isf"), c.header + curve_bytes(0)) << c.record_bytes;
    }
}

// An empty preamble, and preamble bytes that a format would act on, go out
// exactly as held.
TEST_F(BinaryFilesTest, PreambleBytesAsHeld)
{
    for (const std::string &preamble :
         { std::string(), std::string("%n%s%d\0after", 12), std::string(500, 'w') }) {
        TearDown();
        SetUp();
        make_curves(1, 1, 500);
        run.block_digits = 3;
        set_preamble(0, preamble);
        write_files();
        EXPECT_EQ(read_file("hlv1-1-.isf"), preamble + ";:CURVE #3500" + curve_bytes(0));
    }
}

TEST_F(BinaryFilesTest, ReplacesAnOlderFile)
{
    write_file("hlv1-1-.isf", std::string(5000, 'o'));
    make_curves(1, 1, 500);
    run.block_digits = 3;
    write_files();
    EXPECT_EQ(read_file("hlv1-1-.isf"), ";:CURVE #3500" + curve_bytes(0));
}

// A file that cannot be created or written ends the run with status 1; the
// files before it are complete, nothing is taken offline.
TEST_F(BinaryFilesTest, FileFailures)
{
    struct Case {
        const char *what;
        std::function<void()> make_second_fail;
        const char *message;
    } cases[] = {
        { "a directory in the way", [] { std::filesystem::create_directory("hlv1-2-.isf"); },
          "unable to open hlv1-2-.isf\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        make_curves(4, 4, 500);
        run.block_digits = 3;
        c.make_second_fail();
        const harness::Outcome outcome = write_files();
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, saved({ "hlv1-1-.isf" }) + c.message);
        EXPECT_EQ(outcome.err, "zrvlog: hlv1-2-.isf: Is a directory\n");
        EXPECT_EQ(read_file("hlv1-1-.isf"), ";:CURVE #3500" + curve_bytes(0));
        EXPECT_FALSE(std::filesystem::exists("hlv1-3-.isf"));
        EXPECT_TRUE(driver.calls.empty());
        EXPECT_EQ(run.log_file, nullptr);
        // Nothing but the finished file and the obstacle: no temporary file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);
    }
}

// A link at a file's name is replaced by the file; what it pointed to stays
// as it was, a device included.
TEST_F(BinaryFilesTest, LinkAtTheNameIsReplacedNotWrittenThrough)
{
    make_curves(1, 1, 500);
    run.block_digits = 3;
    {
        std::FILE *target = std::fopen("target", "wb");
        std::fputs("older", target);
        std::fclose(target);
    }
    std::filesystem::create_symlink("target", "hlv1-1-.isf");
    const harness::Outcome outcome = write_files();
    EXPECT_FALSE(outcome.ended);
    EXPECT_FALSE(std::filesystem::is_symlink("hlv1-1-.isf"));
    EXPECT_EQ(read_file("hlv1-1-.isf"), ";:CURVE #3500" + curve_bytes(0));
    EXPECT_EQ(read_file("target"), "older");
}

} // namespace
