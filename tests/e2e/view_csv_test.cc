// zrvview on the files of real runs: the virtual instrument's curves saved by
// zrvlog as binary files and, in a second run of the same scenario, as
// ASCII files; zrvview's CSV of each binary file agrees with the ASCII file
// of the same curve, and it plots the four channels of one acquisition.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "view/agreement.h"
#include "view/view_fixture.h"

namespace
{

// zrvview is built beside zrvlog.
std::string zrvview_bin() { return (std::filesystem::path(ZRVLOG_BIN).parent_path() / "zrvview").string(); }

view_test::Ran run_zrvview(const std::string &dir, const std::vector<std::string> &args)
{
    return view_test::run_program_in(dir, zrvview_bin(), args);
}

struct ViewRun {
    const char *scenario;
    int source, width, acquisitions, channels;
};

TEST(ViewEndToEnd, CsvOfTheBinaryFilesAgreesWithTheAsciiFilesOfTheSameRun)
{
    if (!std::filesystem::exists(zrvview_bin()))
        GTEST_SKIP() << "zrvview is not built";
    // Each binary file carries its own curve's preamble, whatever the
    // source: CH3 (1 V/div, shown below the centre) and MATH1 read in their
    // own volts.
    const ViewRun setups[] = {
        { "model generic\n", 3, 1, 2, 1 },
        { "model generic\n", 5, 2, 1, 1 },
        { "model generic\n", 8, 1, 2, 4 },                      // four channels, one byte
        { "model generic\nrecord_length 20000\n", 8, 2, 1, 4 }, // four channels, two bytes, long x format
        { "model zrv2\n", 1, 1, 2, 1 },                         // first point's time in XZERO
        { "model zrv2\nrecord_length 10000\n", 1, 2, 1, 1 },
        { "model zrv3\nrecord_length 20000\n", 1, 1, 1, 1 },
        { "model zrv8\n", 1, 2, 2, 1 },
    };
    for (const ViewRun &s : setups) {
        SCOPED_TRACE(std::string(s.scenario) + "source " + std::to_string(s.source) + ", width " +
                     std::to_string(s.width));
        const std::string dialog = "\n" + std::to_string(s.source) + "\n" + std::to_string(s.width) + "\n" +
                                   std::to_string(s.acquisitions) + "\n\ny\n";
        const int files = s.acquisitions * s.channels;
        std::string headers; // the header on every other file
        for (int i = 0; i < files; ++i)
            headers += i % 2 ? "n\n" : "y\n";
        const e2e::Result binary = e2e::run(s.scenario, dialog + "b\n");
        const e2e::Result ascii = e2e::run(s.scenario, dialog + "a\n" + headers);
        ASSERT_EQ(binary.status, 0) << binary.out << binary.err;
        ASSERT_EQ(ascii.status, 0) << ascii.out << ascii.err;

        std::vector<std::string> args = { "--csv" };
        for (int i = 0; i < files; ++i)
            args.push_back("hlv" + std::to_string(i / s.channels + 1) + "-" +
                           std::to_string(i % s.channels + 1) + "-.isf");
        const view_test::Ran converted = run_zrvview(binary.dir, args);
        ASSERT_EQ(converted.status, 0) << converted.err;
        for (int i = 0; i < files; ++i) {
            const std::string name = args[std::size_t(i) + 1];
            SCOPED_TRACE(name);
            std::vector<std::string> lines = view_test::lines_of(
                e2e::read_file(ascii.dir + "/" + name.substr(0, name.size() - 5) + ".dat"));
            if (i % 2 == 0) { // the header ends with the curve line (the identification may take two)
                auto curve = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string &l) { return l.rfind(":;CURVE #", 0) == 0; });
                ASSERT_NE(curve, lines.end());
                lines.erase(lines.begin(), curve + 1);
            }
            const std::vector<std::string> csv =
                view_test::csv_points(e2e::read_file(binary.dir + "/" + name + ".csv"));
            std::string report;
            EXPECT_EQ(view_test::disagreements(csv, lines, report), 0) << report;
            EXPECT_GT(csv.size(), 0u);
        }
        if (s.channels == 4) {
            std::vector<std::string> plot(args.begin() + 1, args.begin() + 5);
            plot.insert(plot.end(), { "-o", "plot.png" });
            EXPECT_EQ(run_zrvview(binary.dir, plot).status, 0);
            EXPECT_EQ(e2e::read_file(binary.dir + "/plot.png").substr(0, 4), "\x89PNG");
        }
    }
}

} // namespace
