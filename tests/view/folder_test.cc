// A streaming run's folder given to the conversions: its waveform files in
// acquisition and channel order (hlv100 after hlv99, a prefix or none),
// and the folders zrvview refuses rather than guess which files are meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "view_fixture.h"
#include "waveform.h"

namespace
{

using view_test::Ran;
using view_test::read_file;
using view_test::run_zrvview;
using view_test::tiny_curve;
using view_test::ViewTest;
using view_test::write_file;

using FolderTest = ViewTest;

// A tiny binary curve of acquisition a, channel c: its first sample tells
// the acquisitions apart.
std::string curve_of(int a, int c) { return tiny_curve(a % 100, c); }

// The "# file:" lines of a CSV text, in order.
std::vector<std::string> files_told(const std::string &csv)
{
    std::vector<std::string> told;
    for (std::size_t at = 0; (at = csv.find("# file: ", at)) != std::string::npos; ++at)
        told.push_back(csv.substr(at + 8, csv.find(' ', at + 8) - at - 8));
    return told;
}

// Files of acquisitions 1 to n, two channels each, and in the same folder
// things that are no curve of the run: its index, zrvview's outputs, a
// folder of a curve's name, the logger's files of another run's kind.
TEST_F(FolderTest, FolderIsItsCurvesInAcquisitionAndChannelOrder)
{
    constexpr int ACQUISITIONS = 130;
    for (const std::string prefix : { "", "bench3-" }) {
        SCOPED_TRACE("prefix \"" + prefix + "\"");
        const std::string dir = prefix.empty() ? "run" : "prefixed";
        std::filesystem::create_directory(dir);
        std::vector<std::string> expected;
        // Written in an order of their own: the folder's listing says none.
        for (int a = ACQUISITIONS; a >= 1; --a)
            for (int c : { 2, 1 })
                write_file(dir + "/" + prefix + "hlv" + std::to_string(a) + "-" + std::to_string(c) + "-.isf",
                           curve_of(a, c));
        for (int a = 1; a <= ACQUISITIONS; ++a)
            for (int c : { 1, 2 })
                expected.push_back(dir + "/" + prefix + "hlv" + std::to_string(a) + "-" + std::to_string(c) +
                                   "-.isf");
        write_file(dir + "/" + prefix + "hlv-index.csv", "acquisition,time,files\n");
        write_file(dir + "/" + prefix + "hlv3.csv", "time (s),CH1 (V)\n");
        write_file(dir + "/notes.txt", "bench 3\n");
        std::filesystem::create_directory(dir + "/" + prefix + "hlv999-1-.isf");

        Ran ran = run_zrvview({ "--csv", "--merge", "-o", "one.csv", dir + "/" });
        EXPECT_EQ(ran.status, 1) << "130 tables to one file";
        EXPECT_FALSE(std::filesystem::exists("one.csv"));
        ran = run_zrvview({ "--csv", "--merge", dir });
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::vector<std::string> told;
        for (int a = 1; a <= ACQUISITIONS; ++a)
            for (const std::string &f :
                 files_told(read_file(dir + "/" + prefix + "hlv" + std::to_string(a) + ".csv")))
                told.push_back(f);
        EXPECT_EQ(told, expected);
        ran = run_zrvview({ "--csv", "--merge", dir, "-o", "-" });
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(files_told(ran.out), expected);
        // The same with the files named.
        ASSERT_EQ(run_zrvview({ "--hdf5", dir + ".h5", dir }).status, 0);
        std::vector<std::string> named { "--hdf5", dir + "-named.h5" };
        named.insert(named.end(), expected.rbegin(), expected.rend());
        ASSERT_EQ(run_zrvview(named).status, 0);
        const Ran from_folder = run_zrvview({ "--csv", "--merge", "-o", "-", dir + ".h5" });
        const Ran from_names = run_zrvview({ "--csv", "--merge", "-o", "-", dir + "-named.h5" });
        EXPECT_EQ(from_folder.status, 0) << from_folder.err;
        std::string renamed = from_names.out; // the same tables, but for the HDF5 file's name
        for (std::size_t at; (at = renamed.find(dir + "-named.h5")) != std::string::npos;)
            renamed.replace(at, dir.size() + 9, dir + ".h5");
        EXPECT_NE(from_folder.out.find("# file: " + dir + ".h5:acquisition_130/CH2"), std::string::npos);
        EXPECT_TRUE(from_folder.out == renamed);
    }
}

// A folder of no curve, of both kinds, or of several runs: refused with
// one line naming what it holds, status 1, nothing written.
TEST_F(FolderTest, RefusesAFolderOfNoneBothKindsOrSeveralRuns)
{
    const struct {
        const char *what;
        std::vector<std::string> files;
        std::string said; // after "zrvview: DIR: "
    } cases[] = {
        { "no curve",
          { "hlv-index.csv", "hlv1.csv", "notes.dat" },
          "not converted: it holds no waveform file (hlv<a>-<c>-.isf or hlv<a>-<c>.dat)" },
        { "both kinds",
          { "hlv1-1-.isf", "hlv1-2-.isf", "hlv2-1.dat" },
          "not converted: it holds both binary (.isf) and ASCII (.dat) waveform files; name the files to "
          "convert" },
        { "two runs",
          { "hlv1-1-.isf", "bench3-hlv1-1-.isf", "bench3-hlv2-1-.isf" },
          "not converted: it holds the files of 2 runs, hlv* and bench3-hlv*; name the files to convert" },
        { "three runs",
          { "a-hlv1-1.dat", "b_2-hlv1-1.dat", "c.d+hlv1-1.dat" },
          "not converted: it holds the files of 3 runs, a-hlv*, b_2-hlv* and c.d+hlv*; name the files to "
          "convert" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("dir");
        std::filesystem::create_directory("dir");
        for (const std::string &name : c.files)
            write_file("dir/" + name, name.find(".dat") != std::string::npos ? "0.0,1.0\n" : curve_of(1, 1));
        for (const std::vector<std::string> &args : { std::vector<std::string> { "--hdf5", "run.h5", "dir" },
                                                      { "--csv", "--merge", "dir" },
                                                      { "--csv", "dir", "-o", "-" } }) {
            const Ran ran = run_zrvview(args);
            EXPECT_EQ(ran.status, 1) << args[0];
            EXPECT_EQ(ran.err, "zrvview: dir: " + c.said + "\n") << args[0];
            EXPECT_EQ(ran.out, "");
        }
        EXPECT_FALSE(std::filesystem::exists("run.h5"));
        EXPECT_FALSE(std::filesystem::exists("dir/hlv1.csv") && c.files[1] != "hlv1.csv");
    }
    // A plot or a measurement still takes no folder.
    const Ran ran = run_zrvview({ "--measure", "dir" });
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "zrvview: dir: not a waveform file: is a directory\n");
}

// The logger's names after a prefix of its run: a run of their own, in
// order, their merged tables named with the prefix.
TEST(Order, PrefixedNamesAreARunOfTheirOwn)
{
    using List = std::vector<std::string>;
    const struct {
        List given, ordered;
    } cases[] = {
        { { "b-hlv10-1-.isf", "hlv2-1-.isf", "b-hlv9-1-.isf", "hlv1-1-.isf" },
          { "b-hlv9-1-.isf", "b-hlv10-1-.isf", "hlv1-1-.isf", "hlv2-1-.isf" } },
        { { "x.y_z+1-hlv101-2.dat", "x.y_z+1-hlv101-1.dat", "x.y_z+1-hlv99-1.dat" },
          { "x.y_z+1-hlv99-1.dat", "x.y_z+1-hlv101-1.dat", "x.y_z+1-hlv101-2.dat" } },
        // Not the logger's: another character before hlv, or a name it
        // does not give after a prefix.
        { { "a b-hlv2-1-.isf", "a-hlv2-1-.isf", "a-hlv2x", "a-hlv1-1-.isf" },
          { "a b-hlv2-1-.isf", "a-hlv1-1-.isf", "a-hlv2x", "a-hlv2-1-.isf" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(view::ordered_inputs(c.given), c.ordered);
}

} // namespace
