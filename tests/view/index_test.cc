// The index of a streaming run, <prefix>hlv-index.csv beside its files,
// gives each acquisition's start in the HDF5 file, read back with h5py and
// checked against Python's own reading of the index's times. A bad index
// line is one line naming the index and the line, and no HDF5 file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace
{

using view_test::Ran;
using view_test::read_file;
using view_test::run_zrvview;
using view_test::tiny_curve;
using view_test::ViewTest;
using view_test::write_file;

using IndexTest = ViewTest;

// Acquisitions 1 to n of channels 1 and 2 in folder dir.
void write_run(const std::string &dir, const std::string &prefix, int n)
{
    std::filesystem::create_directories(dir);
    for (int a = 1; a <= n; ++a)
        for (int c : { 1, 2 })
            write_file(dir + "/" + prefix + "hlv" + std::to_string(a) + "-" + std::to_string(c) + "-.isf",
                       tiny_curve(1, c));
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A start 10.001 s after the one before from 2026-12-31T23:59:00.000+01:00,
// so that the run crosses into a new year: as the index writes it.
std::string start_of(int a)
{
    const long ms = 59L * 60000 + long(a - 1) * 10001;
    const long s = ms / 1000;
    if (ms < 60L * 60000)
        return "2026-12-31T23:" + two(int(s / 60)) + ":" + two(int(s % 60)) + "." +
               std::to_string(1000 + ms % 1000).substr(1) + "+01:00";
    const long after = ms - 60L * 60000;
    return "2027-01-01T00:" + two(int(after / 60000)) + ":" + two(int(after / 1000 % 60)) + "." +
           std::to_string(1000 + after % 1000).substr(1) + "+01:00";
}

std::string index_line(const std::string &prefix, int a, const std::vector<int> &channels)
{
    std::string line = std::to_string(a) + "," + start_of(a) + ",";
    for (std::size_t i = 0; i < channels.size(); ++i)
        line +=
            (i ? " " : "") + prefix + "hlv" + std::to_string(a) + "-" + std::to_string(channels[i]) + "-.isf";
    return line + "\n";
}

// What h5py reads, compared with what Python makes of the index itself:
// every acquisition whose line lists a file has its time and the seconds
// since the index's first; the others none; acquisition_times their rows in
// acquisition order.
const char *const CHECK = R"(import datetime, h5py, sys
run, index, last = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = open(index).read().split("\n")[1:-1]  # the header, and a last line without its line feed
times = {int(l.split(",")[0]): l.split(",")[1] for l in lines}
first = datetime.datetime.fromisoformat(times[min(times)])
h5 = h5py.File(run, "r")
problems = []
for a in range(1, last + 1):
    attrs = h5[f"acquisition_{a}"].attrs
    if a not in times:
        if "time" in attrs or "elapsed" in attrs:
            problems.append(f"{a}: a time not in the index")
        continue
    elapsed = (datetime.datetime.fromisoformat(times[a]) - first).total_seconds()
    if attrs.get("time") != times[a] or abs(attrs.get("elapsed", -1) - elapsed) > 1e-9:
        problems.append(f"{a}: {attrs.get('time')!r} {attrs.get('elapsed')!r}, the index {times[a]} {elapsed}")
rows = h5["acquisition_times"][:]
if [int(r) for r in rows["acquisition"]] != sorted(times):
    problems.append(f"rows {list(rows['acquisition'])}")
print("\n".join(problems[:10]) or "ok")
)";

TEST_F(IndexTest, TimesOfTheAcquisitionsTheIndexLists)
{
    constexpr int FILES = 120, LISTED = 110;
    const std::string prefix = "bench3-";
    write_run("run", prefix, FILES);
    std::string index = "acquisition,time,files\n";
    for (int a = 1; a <= LISTED; ++a) {
        if (a == 60)
            continue; // a line the index lacks: acquisition 60 keeps no time
        index += index_line(prefix, a, a == 50 ? std::vector<int> { 2 } : std::vector<int> { 1, 2 });
    }
    // The line being written when the run stopped, and the files after it.
    std::string cut = index_line(prefix, LISTED + 1, { 1, 2 });
    index += cut.substr(0, cut.size() - 9);
    write_file("run/" + prefix + "hlv-index.csv", index);
    // Another run's index beside it is not this run's.
    write_file("run/hlv-index.csv", "acquisition,time,files\n1,2026-01-01T00:00:00.000+00:00,x\n");

    Ran ran = run_zrvview({ "--hdf5", "run.h5", "run" });
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    write_file("check.py", CHECK);
    const std::string command = std::string(PYTHON3) + " check.py run.h5 run/" + prefix + "hlv-index.csv " +
                                std::to_string(FILES) + " > check.txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file("check.txt");
    EXPECT_EQ(read_file("check.txt"), "ok\n");

    // Files named one by one, in any order, find their index as well; the
    // curves read back are those of the files.
    std::vector<std::string> named { "--hdf5", "named.h5" };
    for (int a = FILES; a >= 1; --a)
        named.push_back("run/" + prefix + "hlv" + std::to_string(a) + "-2-.isf");
    ASSERT_EQ(run_zrvview(named).status, 0);
    const std::string again = std::string(PYTHON3) + " check.py named.h5 run/" + prefix + "hlv-index.csv " +
                              std::to_string(FILES) + " > check.txt 2>&1";
    EXPECT_EQ(std::system(again.c_str()), 0) << read_file("check.txt");
    EXPECT_EQ(read_file("check.txt"), "ok\n");
    ran = run_zrvview({ "--csv", "--merge", "-o", "-", "run.h5" });
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("# file: run.h5:acquisition_120/CH2"), std::string::npos);
}

TEST_F(IndexTest, ABadLineIsToldWithTheIndexAndTheLine)
{
    const std::string header = "acquisition,time,files\n";
    const std::string good = index_line("", 1, { 1, 2 }) + index_line("", 2, { 1, 2 });
    const struct {
        const char *what;
        std::string index;
        std::string said; // after "zrvview: run.h5: not written: dir/hlv-index.csv: "; empty: written
    } cases[] = {
        { "another first line", "acquisition;time;files\n" + good,
          "line 1: not the index's first line, acquisition,time,files" },
        { "a month 13", header + good + "3,2027-13-01T00:00:00.000+01:00,hlv3-1-.isf\n",
          "line 4: the time \"2027-13-01T00:00:00.000+01:00\" is not a local date and time as "
          "2026-12-31T21:30:00.123+01:00" },
        { "no zone offset", header + "1,2026-12-31T23:59:00.000,hlv1-1-.isf\n",
          "line 2: the time \"2026-12-31T23:59:00.000\" is not a local date and time as "
          "2026-12-31T21:30:00.123+01:00" },
        { "February 29 of a common year", header + "1,2027-02-29T00:00:00.000+01:00,hlv1-1-.isf\n",
          "line 2: the time \"2027-02-29T00:00:00.000+01:00\" is not a local date and time as "
          "2026-12-31T21:30:00.123+01:00" },
        { "a fourth field", header + "1,2026-12-31T23:59:00.000+01:00,hlv1-1-.isf,x\n",
          "line 2: not three fields (acquisition,time,files)" },
        { "no number", header + "one,2026-12-31T23:59:00.000+01:00,hlv1-1-.isf\n",
          "line 2: the acquisition \"one\" is not a number 1 to 999999999" },
        { "two spaces", header + "1,2026-12-31T23:59:00.000+01:00,hlv1-1-.isf  hlv1-2-.isf\n",
          "line 2: the files \"hlv1-1-.isf  hlv1-2-.isf\" are not names apart by single spaces" },
        { "back in order", header + index_line("", 2, { 1 }) + index_line("", 1, { 1 }),
          "line 3: acquisition 1 after acquisition 2" },
        // Past the last acquisition converted: the index is read to its end.
        { "a bad line after the files' acquisitions", header + good + "9,yesterday,hlv9-1-.isf\n",
          "line 4: the time \"yesterday\" is not a local date and time as 2026-12-31T21:30:00.123+01:00" },
        // The line being written is not read, whatever it holds so far.
        { "an incomplete last line", header + good + "3,2027-13", "" },
        { "an empty index", "", "" },
    };
    write_run("dir", "", 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("run.h5");
        write_file("dir/hlv-index.csv", c.index);
        const Ran ran = run_zrvview({ "--hdf5", "run.h5", "dir" });
        if (c.said.empty()) {
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_TRUE(std::filesystem::exists("run.h5"));
            continue;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.err, "zrvview: run.h5: not written: dir/hlv-index.csv: " + c.said + "\n");
        EXPECT_FALSE(std::filesystem::exists("run.h5"));
    }
}

} // namespace
