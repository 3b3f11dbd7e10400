// The file pool as a save that hands files over as it goes uses it: ASCII
// and binary files of long names, with workers or none, reported in order
// as they are done or as asked, and point lines from texts prepared without
// the curves, byte for byte the plain writer's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "logfile/file_pool.h"
#include "logfile/logfile.h"
#include "logfile/point_lines.h"
#include "logfile_fixture.h"
#include "numtext/helpers.h"
#include "reference_lines.h"

namespace
{

using logfile_test::LogfileTest;
using logfile_test::read_file;
using logfile_test::write_file;

// ZRV_WRITER_THREADS set for as long as it lives (null: as it was).
class ThreadsGiven
{
  public:
    explicit ThreadsGiven(const char *count)
    {
        const char *was = std::getenv("ZRV_WRITER_THREADS");
        had_ = was != nullptr;
        if (had_)
            before_ = was;
        if (count)
            setenv("ZRV_WRITER_THREADS", count, 1);
    }
    ~ThreadsGiven()
    {
        if (had_)
            setenv("ZRV_WRITER_THREADS", before_.c_str(), 1);
        else
            unsetenv("ZRV_WRITER_THREADS");
    }
    ThreadsGiven(const ThreadsGiven &) = delete;
    ThreadsGiven &operator=(const ThreadsGiven &) = delete;

  private:
    bool had_ = false;
    std::string before_;
};

std::string saved_line(const std::string &name) { return "Waveforms saved in " + name + " file\n"; }

// A name as long as a stream's: a prefix of 64 characters, then the
// longest binary name of a run.
std::string long_name(int i)
{
    return std::string(64 - std::to_string(i).size(), 'p') + std::to_string(i) + "hlv1000000-4-.isf";
}

class FilePoolTest : public LogfileTest
{
};

// Binary files (head, then the bytes as they are: none, a few, more than a
// worker's block) and ASCII ones between them, under long names, some over
// an older file of their name; with the workers the run has and with none
// (then each is written and reported before pool_write returns). The
// reports come in the order the files were handed over, also when taken
// as they are done, and the counts follow them.
TEST_F(FilePoolTest, BinaryAndAsciiFilesReportedInOrder)
{
    for (const char *threads : { static_cast<const char *>(nullptr), "0" }) {
        SCOPED_TRACE(threads ? "no workers" : "the run's workers");
        TearDown();
        SetUp();
        const ThreadsGiven given(threads);
        make_curves(1, 1, 3000);
        for (int p = 0; p < 3000; ++p)
            curves[0][p] = static_cast<unsigned char>(p * 13);
        run.xincr[0] = 1e-6f;
        run.ymult[0] = 0.5f;
        std::vector<unsigned char> bytes(600000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
        struct Case {
            PoolKind kind;
            std::size_t count;
            bool older; // an older file has the name
        } cases[] = {
            { PoolKind::binary, 0, false },    { PoolKind::binary, 17, true },
            { PoolKind::ascii, 3000, false },  { PoolKind::binary, 600000, false },
            { PoolKind::ascii, 3000, true },   { PoolKind::binary, 600000, true },
            { PoolKind::binary, 1, false },    { PoolKind::ascii, 3000, false },
            { PoolKind::binary, 4095, false }, { PoolKind::binary, 262144, false },
            { PoolKind::ascii, 3000, false },  { PoolKind::binary, 99, true },
        };
        const std::string lines = reference::points(run, 0, run.curves[0]);
        ChannelTexts texts[MAX_CHANNELS];
        std::vector<std::string> expected;
        std::string out;
        const harness::Outcome outcome = harness::run("", [&] {
            Writer writer;
            ASSERT_TRUE(prepare_stream_texts(writer, run, texts, 1));
            const bool workers = file_pool_workers(writer) > 0;
            EXPECT_EQ(workers, threads == nullptr && writer_threads() > 0);
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const Case &c = cases[i];
                PoolFile file;
                file.kind = c.kind;
                file.name = long_name(static_cast<int>(i));
                file.head = "HEAD " + std::to_string(i) + ";";
                if (c.kind == PoolKind::binary) {
                    file.data = bytes.data();
                    file.count = static_cast<int64_t>(c.count);
                    expected.push_back(file.head + std::string(bytes.begin(), bytes.begin() + c.count));
                } else {
                    file.texts = point_line_texts(0, texts);
                    file.samples = run.curves[0];
                    file.width = 1;
                    file.count = point_lines_count(run);
                    expected.push_back(file.head + lines);
                }
                if (c.older)
                    write_file(file.name, "an older file\n");
                pool_write(writer, run, file);
                EXPECT_EQ(pool_submitted(writer), i + 1);
                if (!workers) {
                    EXPECT_EQ(pool_reported(writer), i + 1)
                        << "written and reported before pool_write returns";
                }
                pool_report_done(writer, run);
                EXPECT_LE(pool_reported(writer), pool_submitted(writer));
            }
            // Taken as they are done, without waiting: each comes in its turn.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (pool_reported(writer) < std::size(cases) && std::chrono::steady_clock::now() < until) {
                pool_report_done(writer, run);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(pool_reported(writer), std::size(cases));
            pool_finish(writer, run);
        });
        EXPECT_FALSE(outcome.ended) << outcome.out;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            out += saved_line(long_name(static_cast<int>(i)));
            EXPECT_TRUE(read_file(long_name(static_cast<int>(i))) == expected[i]) << "file " << i;
        }
        EXPECT_EQ(outcome.out, out);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}),
                  static_cast<long>(std::size(cases)))
            << "a temporary file left";
    }
}

// pool_wait_reported reports up to the file asked for, in order, and a file
// that fails among those it waits for ends the run there: the files before
// it reported, it and every later one taken back.
TEST_F(FilePoolTest, WaitReportedStopsAtTheFirstFailure)
{
    for (const char *threads : { static_cast<const char *>(nullptr), "0" }) {
        SCOPED_TRACE(threads ? "no workers" : "the run's workers");
        TearDown();
        SetUp();
        const ThreadsGiven given(threads);
        make_curves(1, 1, 500);
        std::filesystem::create_directory(long_name(5)); // in the way of the sixth
        const std::string bytes(1000, 'b');
        uint64_t reported_at_three = 0;
        const harness::Outcome outcome = harness::run("", [&] {
            Writer writer;
            auto hand_over = [&](int i) {
                PoolFile file;
                file.kind = PoolKind::binary;
                file.name = long_name(i);
                file.head = "H";
                file.data = reinterpret_cast<const unsigned char *>(bytes.data());
                file.count = static_cast<int64_t>(bytes.size());
                pool_write(writer, run, file);
            };
            for (int i = 0; i < 4; ++i)
                hand_over(i);
            pool_wait_reported(writer, run, 3);
            reported_at_three = pool_reported(writer);
            for (int i = 4; i < 8; ++i)
                hand_over(i);
            pool_wait_reported(writer, run, 8);
            ADD_FAILURE() << "the run goes on after a failed file";
        });
        EXPECT_GE(reported_at_three, 3u);
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        std::string out;
        for (int i = 0; i < 5; ++i)
            out += saved_line(long_name(i));
        EXPECT_EQ(outcome.out, out + "unable to open " + long_name(5) + "\n");
        EXPECT_EQ(outcome.err, "zrvlog: " + long_name(5) + ": Is a directory\n");
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(read_file(long_name(i)), "H" + bytes) << i;
        for (int i = 6; i < 8; ++i)
            EXPECT_FALSE(std::filesystem::exists(long_name(i))) << i;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 6);
    }
}

// A stream's files: texts prepared before any curve is known (no curve in
// the run yet), then each acquisition's files handed over as it comes, its
// buffers reused only once their files are reported; every file is the
// plain writer's, for every width, channel count, record length (lines
// few and many, y texts per line or made at once) and header.
TEST_F(FilePoolTest, StreamTextsGiveThePlainWritersLines)
{
    struct Case {
        int family, width, points, channels, acquisitions;
        bool alike; // the channel positions' x and y columns shared
    } cases[] = {
        { FAMILY_GENERIC, 1, 1, 1, 2, false },    { FAMILY_GENERIC, 1, 500, 4, 3, false },
        { FAMILY_3, 1, 15001, 2, 2, true },       { FAMILY_2, 1, 20000, 4, 2, false },
        { FAMILY_GENERIC, 2, 1, 1, 1, false },    { FAMILY_GENERIC, 2, 500, 4, 3, true },
        { FAMILY_2, 2, 7501, 4, 2, false },       { FAMILY_3, 2, 100000, 1, 3, false },
        { FAMILY_GENERIC, 2, 20000, 4, 4, true },
    };
    std::mt19937 random(29);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " points " << c.points << " channels "
                                        << c.channels << " acquisitions " << c.acquisitions);
        TearDown();
        SetUp();
        run.family = c.family;
        run.width = c.width;
        run.channels = c.channels;
        run.record_bytes = c.points * c.width;
        run.curve_count = 0; // none known ahead
        for (int ch = 0; ch < c.channels; ++ch) {
            const int k = c.alike ? 0 : ch;
            run.yoff[ch] = c.alike ? static_cast<float>(3 - ch) : 2.5f + static_cast<float>(k);
            run.ymult[ch] = 1.5625e-5f * static_cast<float>(k + 1);
            run.yzero[ch] = -0.5f;
            run.xincr[ch] = 2e-7f * static_cast<float>(k + 1);
            run.xzero[ch] = 0.0f;
            run.pt_off[ch] = c.points / 2 - 3 * ch;
            set_preamble(ch, "PRE" + std::to_string(ch + 1));
        }
        // Two sets of buffers, taking turns.
        std::vector<std::vector<unsigned char>> buffers(2 * static_cast<std::size_t>(c.channels),
                                                        std::vector<unsigned char>(run.record_bytes + 1u));
        std::vector<std::string> names, expected;
        const harness::Outcome outcome = harness::run("", [&] {
            Writer writer;
            ChannelTexts texts[MAX_CHANNELS];
            ASSERT_TRUE(prepare_stream_texts(writer, run, texts, c.acquisitions));
            for (int a = 0; a < c.acquisitions; ++a) {
                // This set's files, of the acquisition before the last, reported first.
                if (a >= 2)
                    pool_wait_reported(writer, run, static_cast<uint64_t>((a - 1) * c.channels));
                for (int ch = 0; ch < c.channels; ++ch) {
                    unsigned char *curve =
                        buffers[static_cast<std::size_t>((a % 2) * c.channels + ch)].data();
                    for (int p = 0; p < run.record_bytes; ++p)
                        curve[p] = static_cast<unsigned char>(random());
                    run.curves[run.curve_count++] = curve;
                    PoolFile file;
                    file.name = "s" + std::string(40, 'x') + "hlv" + std::to_string(a + 1) + "-" +
                                std::to_string(ch + 1) + ".dat";
                    file.head = (a + ch) % 2 ? ascii_file_head(run, ch) : std::string();
                    file.texts = point_line_texts(ch, texts);
                    file.samples = curve;
                    file.width = c.width;
                    file.count = point_lines_count(run);
                    names.push_back(file.name);
                    expected.push_back(file.head + reference::points(run, ch, curve));
                    pool_write(writer, run, file);
                }
                pool_report_done(writer, run);
            }
            pool_finish(writer, run);
        });
        EXPECT_FALSE(outcome.ended) << outcome.out;
        std::string out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            out += saved_line(names[i]);
            EXPECT_TRUE(read_file(names[i]) == expected[i]) << names[i];
        }
        EXPECT_EQ(outcome.out, out);
    }
}

} // namespace
