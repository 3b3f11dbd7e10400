// Streams (--stream) against the virtual instrument: the files are those a
// normal run writes, the index has a true line for each acquisition whose
// files are all saved, names grow past 100, and however a stream ends (a
// signal, a failed acquisition, a full folder) what it says is saved is
// whole. Paced runs (--every) start each acquisition on its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <vector>

#include "e2e/beside_gpib.h"
#include "e2e/e2e.h"

namespace
{

namespace fs = std::filesystem;

std::vector<std::string> args_of(const char *source, const char *width, const char *save, const char *header,
                                 const std::string &count)
{
    std::vector<std::string> a = { "--source", source, "--width", width, "--count", count, "--save", save };
    if (header)
        a.insert(a.end(), { "--header", header });
    a.push_back("--no-wait");
    return a;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string> &more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct IndexLine {
    int acquisition = 0;
    std::string time;
    std::vector<std::string> files;
};

// The index's lines after its column names; a line of another shape fails
// the test.
std::vector<IndexLine> index_of(const std::string &path)
{
    const std::string text = e2e::read_file(path);
    std::vector<IndexLine> lines;
    if (text.empty()) {
        ADD_FAILURE() << "no index at " << path;
        return lines;
    }
    EXPECT_EQ(text.back(), '\n') << "the index ends in a whole line";
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "acquisition,time,files");
    static const std::regex shape(
        "([0-9]+),([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}),"
        "([^ ,]+( [^ ,]+)*)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, shape)) {
            ADD_FAILURE() << "index line: " << line;
            continue;
        }
        IndexLine l;
        l.acquisition = std::stoi(m[1]);
        l.time = m[2];
        std::istringstream names(m[3].str());
        for (std::string name; names >> name;)
            l.files.push_back(name);
        lines.push_back(l);
    }
    return lines;
}

// The index's whole lines so far, column names left out.
std::size_t index_of_size(const std::string &dir)
{
    const std::string text = e2e::read_file(dir + "/hlv-index.csv");
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return lines > 0 ? lines - 1 : 0;
}

// Milliseconds of the day of an index time (the tests' runs stay within one
// day but for a run across midnight, which these short ones never are).
long ms_of(const std::string &time)
{
    return ((std::stol(time.substr(11, 2)) * 60 + std::stol(time.substr(14, 2))) * 60 +
            std::stol(time.substr(17, 2))) *
               1000 +
           std::stol(time.substr(20, 3));
}

std::string name_of(const std::string &prefix, int acquisition, int channel, bool ascii)
{
    return prefix + "hlv" + std::to_string(acquisition) + "-" + std::to_string(channel) +
           (ascii ? ".dat" : "-.isf");
}

// Every acquisition from 1 has its line, in order, naming its files, and
// each of them is in the folder; nothing else is but the index (and what
// the test put there).
void expect_index_true(const e2e::Result &r, const std::string &prefix, int acquisitions, int channels,
                       bool ascii)
{
    const std::vector<IndexLine> lines = index_of(r.dir + "/" + prefix + "hlv-index.csv");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(acquisitions));
    for (int a = 1; a <= acquisitions; ++a) {
        const IndexLine &l = lines[static_cast<std::size_t>(a - 1)];
        EXPECT_EQ(l.acquisition, a);
        std::vector<std::string> names;
        for (int c = 1; c <= channels; ++c)
            names.push_back(name_of(prefix, a, c, ascii));
        EXPECT_EQ(l.files, names);
        for (const std::string &name : names)
            EXPECT_TRUE(fs::is_regular_file(r.dir + "/" + name)) << name;
        if (a > 1) {
            EXPECT_GE(ms_of(l.time), ms_of(lines[static_cast<std::size_t>(a - 2)].time));
        }
    }
    for (const std::string &name : e2e::list_files(r.dir))
        EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
}

std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct SameCase {
    const char *source;
    const char *width;
    const char *save;
    const char *header;
    const char *count; // curves: 100, the most a normal run takes
};

const SameCase SAME_CASES[] = {
    { "1", "1", "binary", nullptr, "100" },
    { "8", "2", "binary", nullptr, "25" },
    { "1", "2", "ascii", "no", "100" },
    { "8", "1", "ascii", "yes", "25" },
};

TEST(StreamEndToEnd, FilesAreThoseOfANormalRun)
{
    for (const SameCase &c : SAME_CASES) {
        SCOPED_TRACE(std::string(c.save) + " source " + c.source + " width " + c.width);
        const std::vector<std::string> args = args_of(c.source, c.width, c.save, c.header, c.count);
        const e2e::Result normal = e2e::over_gpib("", args);
        const e2e::Result stream = e2e::over_gpib("", with(args, { "--stream" }));
        ASSERT_EQ(normal.status, 0) << normal.err;
        ASSERT_EQ(stream.status, 0) << stream.err;
        std::vector<std::string> names = e2e::list_files(normal.dir);
        names.push_back("hlv-index.csv");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(e2e::list_files(stream.dir), names);
        for (const std::string &name : e2e::list_files(normal.dir))
            EXPECT_TRUE(e2e::without_date_time(e2e::read_file(stream.dir + "/" + name)) ==
                        e2e::without_date_time(e2e::read_file(normal.dir + "/" + name)))
                << name << " differs";
        // The same lines; the files' come as they are saved, before the
        // rate report.
        EXPECT_EQ(sorted_lines(e2e::without_clock(stream.out)), sorted_lines(e2e::without_clock(normal.out)));
        const int channels = std::string(c.source) == "8" ? 4 : 1;
        expect_index_true(stream, "", std::stoi(c.count), channels, std::string(c.save) == "ascii");
    }
}

// Past the normal run's 100, with a prefix: the names simply grow, and an
// earlier run's files of another prefix are not this run's.
TEST(StreamEndToEnd, LongStreamWithPrefix)
{
    e2e::Options o;
    o.args = with(args_of("1", "1", "binary", nullptr, "300"), { "--stream", "--prefix", "bench3-" });
    o.trace = false;
    o.prepare = [](const std::string &dir) { std::ofstream(dir + "/hlv400-1-.isf") << "another run's\n"; };
    const e2e::Result r = e2e::run("acquire_time 1ms\n", "", o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::count_of(r.out, "Waveforms saved in bench3-hlv"), 300u);
    EXPECT_NE(r.out.find("Waveforms saved in bench3-hlv101-1-.isf file\n"), std::string::npos);
    EXPECT_NE(r.out.find("300 waveforms were xfered in "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("earlier run"), std::string::npos) << r.err;
    EXPECT_EQ(fs::file_size(r.dir + "/bench3-hlv300-1-.isf"), fs::file_size(r.dir + "/bench3-hlv1-1-.isf"));
    expect_index_true(r, "bench3-", 300, 1, false);
    EXPECT_EQ(e2e::list_files(r.dir).size(), 302u);
}

struct StopCase {
    int signal;
    int status;
    const char *name;
};

// A signal finishes the acquisition under way, saves every file and the
// index, reports and ends with the signal's status.
TEST(StreamEndToEnd, SignalStopsAfterTheAcquisitionUnderWay)
{
    for (const StopCase &c : { StopCase { SIGINT, 130, "SIGINT" }, StopCase { SIGTERM, 143, "SIGTERM" } }) {
        SCOPED_TRACE(c.name);
        e2e::Options o;
        o.args = with(args_of("8", "2", "ascii", "yes", "forever"), { "--stream", "--quiet" });
        o.trace = false;
        std::string dir;
        o.while_running = [&](e2e::Running &running) {
            dir = running.dir;
            running.wait_until([&] { return index_of_size(running.dir) >= 6; });
            running.signal(c.signal);
        };
        const e2e::Result r = e2e::run("acquire_time 5ms\n", "", o);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::vector<IndexLine> lines = index_of(r.dir + "/hlv-index.csv");
        ASSERT_GE(lines.size(), 5u);
        const std::string done = std::to_string(lines.size());
        EXPECT_EQ(r.err, "zrvlog: " + std::string(c.name) + ": the stream stopped after acquisition " + done +
                             "; its files are saved\n");
        EXPECT_NE(r.out.find(std::to_string(lines.size() * 4) + " waveforms were xfered"), std::string::npos)
            << "rate report: " << r.out;
        expect_index_true(r, "", static_cast<int>(lines.size()), 4, true);
        EXPECT_EQ(e2e::list_files(r.dir).size(), lines.size() * 4 + 1);
    }
}

// Writers that cannot keep up (one worker on a disk where each file takes
// 5 ms to be named) make the loop wait for them, said once; every file is
// saved all the same.
TEST(StreamEndToEnd, LoopWaitsForFilesFarBehindAndSaysSoOnce)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "under AddressSanitizer its runtime must be loaded first, before any preloaded library";
#endif
    e2e::Options o;
    o.args = with(args_of("1", "1", "binary", nullptr, "60"), { "--stream" });
    o.trace = false;
    o.env = { { "ZRV_WRITER_THREADS", "1" },
              { "ZRV_TEST_SLOW_NAMING_MS", "5" },
              { "LD_PRELOAD", SLOW_NAMING_SHIM } };
    const e2e::Result r = e2e::run("acquire_time 0\nbus_rate unlimited\n", "", o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::count_of(r.err, "curves behind the instrument"), 1u) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("zrvlog: the files are more than 32 curves behind the "
                                                    "instrument: the acquisitions wait for them from "
                                                    "acquisition (3[4-9]|[45][0-9]|60) on\n")))
        << r.err;
    expect_index_true(r, "", 60, 1, false);
}

// A stream that saves nothing (its first acquisition fails) leaves an
// earlier run's index as it was.
TEST(StreamEndToEnd, NothingSavedLeavesTheEarlierIndex)
{
    e2e::Options o;
    o.args = with(args_of("1", "1", "binary", nullptr, "5"), { "--stream" });
    o.trace = false;
    o.prepare = [](const std::string &dir) { std::ofstream(dir + "/hlv-index.csv") << "an earlier run's\n"; };
    const e2e::Result r = e2e::run("fail ibwrt 1 text=\"ACQUIRE:STATE ON\"\n", "", o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("none was done, so nothing is saved"), std::string::npos) << r.err;
    EXPECT_EQ(e2e::read_file(r.dir + "/hlv-index.csv"), "an earlier run's\n");
    EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> { "hlv-index.csv" });
}

// A failed acquisition keeps those before it, and the index says which.
TEST(StreamEndToEnd, FailureKeepsTheAcquisitionsBefore)
{
    const e2e::Result r = e2e::over_gpib("fail ibwrt 7 text=\"ACQUIRE:STATE ON\"\n",
                                         with(args_of("1", "1", "binary", nullptr, "20"), { "--stream" }));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("acquisition 7 of 20 failed; saving the 6 done before it"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the run failed at acquisition 7 of 20; acquisitions 1 to 6 are saved"),
              std::string::npos)
        << r.err;
    expect_index_true(r, "", 6, 1, false);
    EXPECT_EQ(e2e::list_files(r.dir).size(), 7u);
}

// A folder that fills stops the stream: every file it names is whole, the
// index's lines are whole and true, nothing is left half-written.
TEST(StreamEndToEnd, FullFolderStopsWithTheIndexTrue)
{
    e2e::Options o;
    o.args = with(args_of("1", "2", "binary", nullptr, "forever"), { "--stream", "--quiet" });
    o.trace = false;
    bool mounted = false;
    o.prepare = [&](const std::string &dir) {
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=200k") == 0;
    };
    const e2e::Result r = e2e::run("acquire_time 1ms\n", "", o);
    if (!mounted)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    const std::vector<IndexLine> lines = index_of(r.dir + "/hlv-index.csv");
    ASSERT_GT(lines.size(), 10u);
    EXPECT_NE(r.err.find("zrvlog: the stream ends; acquisitions 1 to " + std::to_string(lines.size()) +
                         " are saved, as the index lists\n"),
              std::string::npos)
        << r.err;
    const auto whole = fs::file_size(r.dir + "/hlv1-1-.isf");
    for (const IndexLine &l : lines)
        EXPECT_EQ(fs::file_size(r.dir + "/" + l.files[0]), whole) << l.files[0];
    for (const std::string &name : e2e::list_files(r.dir))
        EXPECT_NE(name[0], '.') << "a temporary file is left: " << name;
    umount(r.dir.c_str());
}

// Paced: each acquisition starts at the start plus its share of intervals,
// so a late one does not delay the next; one that cannot start in time is
// counted.
TEST(PacedEndToEnd, EachAcquisitionOnItsTime)
{
    const e2e::Result r = e2e::over_gpib(
        "acquire_time 20ms\n", with(args_of("1", "1", "binary", nullptr, "5"), { "--every", "150ms" }));
    ASSERT_EQ(r.status, 0) << r.err;
    expect_index_true(r, "", 5, 1, false);
    const std::vector<IndexLine> lines = index_of(r.dir + "/hlv-index.csv");
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const long since = ms_of(lines[k].time) - ms_of(lines[0].time);
        // The times are the wall clock's, the deadlines the monotonic
        // clock's, each cut to the millisecond.
        EXPECT_GE(since, static_cast<long>(150 * k) - 2) << "acquisition " << k + 1;
        EXPECT_LT(since, static_cast<long>(150 * k + 100)) << "acquisition " << k + 1;
    }
    EXPECT_EQ(r.err.find("late"), std::string::npos) << r.err;

    const e2e::Result late =
        e2e::over_gpib("acquire_time 30ms\n",
                       with(args_of("1", "1", "binary", nullptr, "4"), { "--every", "10ms", "--stream" }));
    ASSERT_EQ(late.status, 0) << late.err;
    EXPECT_NE(late.err.find("zrvlog: 3 of 4 acquisitions started late"), std::string::npos) << late.err;
}

} // namespace
