// What zrvview's outputs may replace: never a saved waveform file, a file
// of a waveform file's name only when told to, a FIFO only when read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "view_fixture.h"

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

const std::string SAVED_BINARY =
    binary_file(instrument_preamble(1, 4, "2", "0.0E0", "4.0E-3", "0.0E0"), bytes_of({ -50, -50, 50, 50 }));
const std::string SAVED_ASCII = "-1.000e-005,4.000e-003\n0.000e+000,-5.120e-001\n";
// An ASCII file with its header: identification, date and time, preamble,
// curve line, then the points.
const std::string SAVED_ASCII_HEADED = "ZRV,MODEL 1,0,CF:91.1CT FV:v1.0\n12/31/2026,19:00:00\n" +
                                       instrument_preamble(1, 2, "1", "0.0E0", "4.0E-3", "0.0E0") +
                                       "\n:;CURVE #12\n" + SAVED_ASCII;

class OutputTest : public ViewTest
{
  protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        write_file("hlv1-1-.isf", SAVED_BINARY);
        write_file("hlv1-2-.isf", SAVED_BINARY);
        write_file("hlv1-2.dat", SAVED_ASCII);
    }
};

const char *const BINARY_REFUSED = "not written: it is a binary waveform file, which zrvview never replaces";
const char *const ASCII_REFUSED = "not written: it is an ASCII waveform file, which zrvview never replaces";
const char *const NAME_REFUSED = "not written: it has a waveform file's name (--force replaces it)";

// A saved waveform file is never replaced, whatever its name and with
// --force too; an existing file of a waveform file's name (the logger's,
// or an input's ending) only with --force. Refused: status 1, one line,
// the file as it was.
TEST_F(OutputTest, ReplacesNoSavedWaveformFile)
{
    const struct {
        const char *what;
        std::string existing, bytes; // the output already there
        std::vector<std::string> args;
        std::string refused; // empty: written
    } cases[] = {
        { "--hdf5 hlv* takes the first file as the output",
          "hlv1-1-.isf",
          SAVED_BINARY,
          { "--hdf5", "hlv1-1-.isf", "hlv1-2-.isf", "hlv1-2.dat" },
          BINARY_REFUSED },
        { "--csv -o hlv* takes the first file as the output",
          "hlv1-1-.isf",
          SAVED_BINARY,
          { "--csv", "-o", "hlv1-1-.isf", "hlv1-2-.isf" },
          BINARY_REFUSED },
        { "a binary file under a picture's name",
          "old.png",
          SAVED_BINARY,
          { "hlv1-2-.isf", "-o", "old.png" },
          BINARY_REFUSED },
        { "an ASCII file under a CSV name",
          "old.csv",
          SAVED_ASCII,
          { "--csv", "-o", "old.csv", "hlv1-2-.isf" },
          ASCII_REFUSED },
        { "a headed ASCII file under an HDF5 name",
          "old.h5",
          SAVED_ASCII_HEADED,
          { "--hdf5", "old.h5", "hlv1-2-.isf" },
          ASCII_REFUSED },
        { "--force replaces no waveform file",
          "hlv1-1-.isf",
          SAVED_BINARY,
          { "--force", "--csv", "-o", "hlv1-1-.isf", "hlv1-2-.isf" },
          BINARY_REFUSED },
        { "--csv --merge onto a waveform file",
          "hlv1-1-.isf",
          SAVED_BINARY,
          { "--csv", "--merge", "-o", "hlv1-1-.isf", "hlv1-2-.isf" },
          BINARY_REFUSED },
        { "an empty file of the logger's name",
          "hlv3-1-.isf",
          "",
          { "--csv", "-o", "hlv3-1-.isf", "hlv1-2-.isf" },
          NAME_REFUSED },
        { "a damaged file of the logger's ASCII name",
          "hlv3-1.dat",
          "garbage",
          { "--hdf5", "hlv3-1.dat", "hlv1-2.dat" },
          NAME_REFUSED },
        { "an empty file ending as an input does",
          "other.dat",
          "",
          { "--csv", "-o", "other.dat", "hlv1-2.dat" },
          NAME_REFUSED },
        { "the same with --force",
          "hlv3-1-.isf",
          "",
          { "--force", "--csv", "-o", "hlv3-1-.isf", "hlv1-2-.isf" },
          "" },
        { "--force for a picture",
          "empty.isf",
          "",
          { "--force", "hlv1-2-.isf", "-o", "empty.isf" },
          "not written: name the picture .png, .svg or .pdf" },
        { "an older picture of another ending",
          "old.png",
          "an older picture",
          { "hlv1-2-.isf", "-o", "old.png" },
          "" },
        { "an older CSV of an input's name",
          "hlv1-2.dat.csv",
          "time (s),CH1 (V)\n",
          { "--csv", "hlv1-2.dat" },
          "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(c.existing, c.bytes);
        const Ran ran = run_zrvview(c.args);
        if (c.refused.empty()) {
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(ran.err, "");
            EXPECT_NE(read_file(c.existing), c.bytes);
        } else {
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.err, "zrvview: " + c.existing + ": " + c.refused + "\n");
            EXPECT_EQ(read_file(c.existing), c.bytes);
        }
        EXPECT_EQ(read_file("hlv1-2-.isf"), SAVED_BINARY);
        for (const auto &entry : std::filesystem::directory_iterator("."))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left: " << entry.path();
        std::filesystem::remove(c.existing);
        write_file("hlv1-1-.isf", SAVED_BINARY);
    }
}

// A split stack writes none of its pictures when one of their names is
// refused.
TEST_F(OutputTest, ASplitStackWritesNothingWhenOnePictureIsRefused)
{
    std::vector<std::string> args = { "--stack", "-o", "run.png", "--width", "1000" };
    for (int a = 1; a <= 25; ++a) {
        const std::string name = "hlv" + std::to_string(a) + "-1-.isf";
        write_file(name, SAVED_BINARY);
        args.push_back(name);
    }
    write_file("run-2.png", SAVED_BINARY);
    const Ran ran = run_zrvview(args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, std::string("zrvview: run-2.png: ") + BINARY_REFUSED + "\n");
    EXPECT_FALSE(std::filesystem::exists("run-1.png"));
    EXPECT_EQ(read_file("run-2.png"), SAVED_BINARY);
}

// What a FIFO's reader gets, read without waiting until stop is set (and
// the writer gone); with delay, the reader comes only then, unless stop
// comes first.
class FifoReader
{
  public:
    FifoReader(const std::string &name, std::chrono::seconds delay = std::chrono::seconds(0))
        : reading([this, name, delay] { read_all(name, delay); })
    {
        if (delay.count() == 0)
            while (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Everything read, the reader ended.
    std::string finish()
    {
        stop = true;
        reading.join();
        return bytes;
    }
    bool came() const { return opened; }

  private:
    void read_all(const std::string &name, std::chrono::seconds delay)
    {
        const auto until = std::chrono::steady_clock::now() + delay;
        while (!stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop)
            return;
        const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
        opened = fd >= 0;
        if (fd < 0)
            return;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n > 0) {
                bytes.append(chunk, std::size_t(n));
                continue;
            }
            if (n == 0 && stop)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fd);
    }
    std::atomic<bool> stop { false }, opened { false };
    std::string bytes;
    std::thread reading;
};

// An existing FIFO as the output: written when a program reads it, refused
// at once (not waited on) when none does; never the HDF5 file's place. A
// device is written.
TEST_F(OutputTest, AFifoIsWrittenOnlyWhenRead)
{
    ASSERT_EQ(::mkfifo("out.png", 0600), 0);
    {
        // Should zrvview wait for a reader, one comes after a while, so a
        // fault fails here rather than hanging the test.
        FifoReader late("out.png", std::chrono::seconds(20));
        const Ran ran = run_zrvview({ "hlv1-2-.isf", "-o", "out.png" });
        EXPECT_FALSE(late.came()) << "zrvview waited for a reader";
        late.finish();
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "zrvview: out.png: not written: it is a FIFO that no program reads\n");
    }
    {
        FifoReader reader("out.png");
        const Ran ran = run_zrvview({ "hlv1-2-.isf", "-o", "out.png" });
        const std::string got = reader.finish();
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(got.substr(0, 4), "\x89PNG");
        EXPECT_GT(got.size(), 1000u);
    }
    {
        FifoReader reader("out.png");
        const Ran ran = run_zrvview({ "--hdf5", "out.png", "hlv1-2-.isf" });
        reader.finish();
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "zrvview: out.png: not written: it is a FIFO or socket; an HDF5 file goes to a "
                           "regular file\n");
    }
    const Ran ran = run_zrvview({ "--csv", "-o", "/dev/null", "hlv1-2-.isf" });
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(std::filesystem::is_fifo("out.png"));
}

} // namespace
