// zrvview on whole runs of the virtual instrument: a four-channel run saved
// by zrvlog both ways, merged into one CSV per acquisition and one HDF5 file
// that zrvview, pandas, numpy and h5py read back with the logger's values;
// and the measurements of the instrument's channels, whose signals are
// known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "view/agreement.h"
#include "view/view_fixture.h"

namespace
{

std::string zrvview_bin() { return (std::filesystem::path(ZRVLOG_BIN).parent_path() / "zrvview").string(); }

view_test::Ran run_zrvview(const std::string &dir, const std::vector<std::string> &args)
{
    return view_test::run_program_in(dir, zrvview_bin(), args);
}

std::vector<std::string> binary_names(int acquisitions, int channels)
{
    std::vector<std::string> names;
    for (int a = 1; a <= acquisitions; ++a)
        for (int c = 1; c <= channels; ++c)
            names.push_back("hlv" + std::to_string(a) + "-" + std::to_string(c) + "-.isf");
    return names;
}

// The tables of a CSV text holding several, one after another with an empty
// line between.
std::vector<std::string> tables_of(const std::string &text)
{
    std::vector<std::string> tables;
    std::size_t start = 0;
    for (std::size_t gap; (gap = text.find("\n\n", start)) != std::string::npos; start = gap + 2)
        tables.push_back(text.substr(start, gap + 1 - start));
    tables.push_back(text.substr(start));
    return tables;
}

TEST(ViewRun, MergedCsvAndHdf5ReadBackByZrvviewPandasNumpyAndH5py)
{
    if (!std::filesystem::exists(zrvview_bin()))
        GTEST_SKIP() << "zrvview is not built";
    struct Setup {
        const char *scenario;
        int width, acquisitions;
    };
    for (const Setup &s :
         { Setup { "model generic\n", 1, 3 }, Setup { "model generic\nrecord_length 1000\n", 2, 2 } }) {
        SCOPED_TRACE(std::string(s.scenario) + "width " + std::to_string(s.width));
        const std::string dialog =
            "\n8\n" + std::to_string(s.width) + "\n" + std::to_string(s.acquisitions) + "\n\ny\n";
        std::string no_headers;
        for (int i = 0; i < 4 * s.acquisitions; ++i)
            no_headers += "n\n";
        const e2e::Result binary = e2e::run(s.scenario, dialog + "b\n");
        const e2e::Result ascii = e2e::run(s.scenario, dialog + "a\n" + no_headers);
        ASSERT_EQ(binary.status, 0) << binary.out;
        ASSERT_EQ(ascii.status, 0) << ascii.out;

        // The shell's order (hlv1-1, hlv1-2, ..., hlv2-1, ...) reversed: zrvview orders them.
        std::vector<std::string> files = binary_names(s.acquisitions, 4);
        std::vector<std::string> reversed(files.rbegin(), files.rend());
        std::vector<std::string> args = { "--csv", "--merge" };
        args.insert(args.end(), reversed.begin(), reversed.end());
        view_test::Ran ran = run_zrvview(binary.dir, args);
        ASSERT_EQ(ran.status, 0) << ran.err;
        args = { "--hdf5", "run.h5" };
        args.insert(args.end(), reversed.begin(), reversed.end());
        ran = run_zrvview(binary.dir, args);
        ASSERT_EQ(ran.status, 0) << ran.err;

        const std::string check = std::string(PYTHON3) + " " + VIEW_READBACK + " " + ascii.dir + " " +
                                  binary.dir + " " + binary.dir + "/run.h5 " +
                                  std::to_string(s.acquisitions) + " 4 > " + binary.dir +
                                  "/readback.txt 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << e2e::read_file(binary.dir + "/readback.txt");

        // zrvview reads both back: the same points, and pictures of them.
        std::vector<std::string> merged;
        for (int a = 1; a <= s.acquisitions; ++a)
            merged.push_back(e2e::read_file(binary.dir + "/hlv" + std::to_string(a) + ".csv"));
        ran = run_zrvview(binary.dir, { "--csv", "--merge", "-o", "-", "run.h5" });
        ASSERT_EQ(ran.status, 0) << ran.err;
        const std::vector<std::string> from_hdf5 = tables_of(ran.out);
        ASSERT_EQ(from_hdf5.size(), merged.size());
        for (std::size_t a = 0; a < merged.size(); ++a) {
            EXPECT_EQ(view_test::csv_points(from_hdf5[a]), view_test::csv_points(merged[a]))
                << "acquisition " << a + 1;
            EXPECT_EQ(view_test::lines_of(from_hdf5[a]).at(0), "time (s),CH1 (V),CH2 (V),CH3 (V),CH4 (V)");
            ran = run_zrvview(binary.dir, { "--csv", "-o", "-", "hlv" + std::to_string(a + 1) + ".csv" });
            ASSERT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(view_test::csv_points(ran.out), view_test::csv_points(merged[a]));
        }
        for (const char *input : { "run.h5", "hlv1.csv" }) {
            ran = run_zrvview(binary.dir, { input, "--stack", "-o", "back.png" });
            EXPECT_EQ(ran.status, 0) << ran.err;
            EXPECT_EQ(e2e::read_file(binary.dir + "/back.png").substr(0, 4), "\x89PNG");
        }
    }
}

// The HDF5 file of a headed ASCII file carries the scale values of its
// preamble, as that of the binary file of the same curve does.
TEST(ViewRun, Hdf5OfAHeadedAsciiFileHasTheBinaryFilesScaleValues)
{
    if (!std::filesystem::exists(zrvview_bin()))
        GTEST_SKIP() << "zrvview is not built";
    const e2e::Result binary = e2e::run("model generic\n", "\n3\n2\n1\n\ny\nb\n");
    const e2e::Result ascii = e2e::run("model generic\n", "\n3\n2\n1\n\ny\na\ny\n");
    ASSERT_EQ(binary.status, 0) << binary.out;
    ASSERT_EQ(ascii.status, 0) << ascii.out;
    ASSERT_EQ(run_zrvview(binary.dir, { "--hdf5", "b.h5", "hlv1-1-.isf" }).status, 0);
    ASSERT_EQ(run_zrvview(ascii.dir, { "--hdf5", "a.h5", "hlv1-1.dat" }).status, 0);
    const std::string script = "import h5py, sys\n"
                               "names = ('YMULT', 'YOFF', 'YZERO', 'XINCR', 'XZERO', 'PT_OFF')\n"
                               "a = h5py.File(sys.argv[1], 'r')['acquisition_1/CH3'].attrs\n"
                               "b = h5py.File(sys.argv[2], 'r')['acquisition_1/CH3'].attrs\n"
                               "for n in names:\n"
                               "    if n not in a or a[n] != b[n] or a[n].dtype != b[n].dtype:\n"
                               "        sys.exit('%s: %r against %r' % (n, a.get(n), b.get(n)))\n";
    std::ofstream(ascii.dir + "/attrs.py") << script;
    const std::string check = std::string(PYTHON3) + " " + ascii.dir + "/attrs.py " + ascii.dir + "/a.h5 " +
                              binary.dir + "/b.h5 > " + ascii.dir + "/attrs.txt 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << e2e::read_file(ascii.dir + "/attrs.txt");
}

// An ASCII file and a binary file of the same acquisition share its time
// axis at the ASCII file's digits: merged into one table.
TEST(ViewRun, AsciiAndBinaryCurvesOfOneAcquisitionMerge)
{
    if (!std::filesystem::exists(zrvview_bin()))
        GTEST_SKIP() << "zrvview is not built";
    const e2e::Result binary = e2e::run("model generic\n", "\n8\n1\n1\n\ny\nb\n");
    const e2e::Result ascii = e2e::run("model generic\n", "\n8\n1\n1\n\ny\na\ny\ny\ny\ny\n");
    ASSERT_EQ(binary.status, 0) << binary.out;
    ASSERT_EQ(ascii.status, 0) << ascii.out;
    std::filesystem::copy_file(ascii.dir + "/hlv1-1.dat", binary.dir + "/hlv1-1.dat");
    const view_test::Ran ran =
        run_zrvview(binary.dir, { "--csv", "--merge", "-o", "-", "hlv1-1.dat", "hlv1-2-.isf" });
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(view_test::lines_of(ran.out).at(0), "time (s),CH1 (V),CH2 (V)");
    EXPECT_EQ(view_test::csv_points(ran.out).size(), 500u);
}

TEST(ViewRun, MergingCurvesOfDifferentTimeAxesIsRefused)
{
    if (!std::filesystem::exists(zrvview_bin()))
        GTEST_SKIP() << "zrvview is not built";
    const e2e::Result small = e2e::run("model generic\n", "\n1\n1\n1\n\ny\nb\n");
    const e2e::Result large = e2e::run("model generic\nrecord_length 1000\n", "\n1\n1\n1\n\ny\nb\n");
    ASSERT_EQ(small.status, 0);
    ASSERT_EQ(large.status, 0);
    std::filesystem::create_directory(small.dir + "/run");
    std::filesystem::copy_file(small.dir + "/hlv1-1-.isf", small.dir + "/run/hlv1-1-.isf");
    std::filesystem::copy_file(large.dir + "/hlv1-1-.isf", small.dir + "/run/hlv1-2-.isf");
    view_test::Ran ran = run_zrvview(small.dir, { "--csv", "--merge", "run/hlv1-1-.isf", "run/hlv1-2-.isf" });
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err,
              "zrvview: run/hlv1.csv: not written: run/hlv1-2-.isf (1000 points from -2.5 ms every 5 "
              "\xC2\xB5s) does not share the time axis of run/hlv1-1-.isf (500 points from -2.5 ms every "
              "10 \xC2\xB5s)\n");
    EXPECT_FALSE(std::filesystem::exists(small.dir + "/run/hlv1.csv"));
}

// The measurement CSV's row of a file: its fields.
std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string f; std::getline(in, f, ',');)
        fields.push_back(f);
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

// The virtual instrument's signals (docs/virtual-instrument.md): CH1 1 kHz
// sine of 3.6 to 4 divisions at 100 mV/div, CH2 2 kHz square of 3.5
// divisions at 200 mV/div, CH3 500 Hz triangle of 3.8 divisions at 1 V/div,
// CH4 1.5 kHz noisy sine of 3 divisions at 50 mV/div. One level of a
// one-byte sample is 1/25 division.
TEST(ViewRun, MeasurementsOfTheInstrumentsChannels)
{
    if (!std::filesystem::exists(zrvview_bin()))
        GTEST_SKIP() << "zrvview is not built";
    const e2e::Result run = e2e::run("model generic\nrecord_length 10000\n", "\n8\n1\n2\n\ny\nb\n");
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> args = { "--measure", "--csv" };
    for (const std::string &f : binary_names(2, 4))
        args.push_back(f);
    const view_test::Ran ran = run_zrvview(run.dir, args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::vector<std::string> lines = view_test::lines_of(ran.out);
    ASSERT_EQ(lines.size(), 9u) << ran.out;
    EXPECT_EQ(lines[0], "file,channel,min (V),max (V),pk-pk (V),mean (V),RMS (V),frequency (Hz),period (s),"
                        "rise (s),fall (s)");
    const struct {
        double frequency, volts_per_div, lowest_amplitude, highest_amplitude; // amplitudes in divisions
    } channels[] = {
        { 1000, 0.1, 3.6, 4.0 }, { 2000, 0.2, 3.5, 3.5 }, { 500, 1.0, 3.8, 3.8 }, { 1500, 0.05, 3.0, 3.8 }
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::vector<std::string> f = fields_of(lines[i]);
        ASSERT_EQ(f.size(), 11u);
        const auto &c = channels[(i - 1) % 4];
        const double level = c.volts_per_div / 25;
        EXPECT_EQ(f[1], "CH" + std::to_string((i - 1) % 4 + 1));
        EXPECT_NEAR(std::stod(f[7]), c.frequency, c.frequency / 100);
        EXPECT_NEAR(std::stod(f[8]), 1 / c.frequency, 1 / c.frequency / 100);
        const double peak_to_peak = std::stod(f[4]);
        EXPECT_GE(peak_to_peak, 2 * c.lowest_amplitude * c.volts_per_div - level * 1.001);
        EXPECT_LE(peak_to_peak, 2 * c.highest_amplitude * c.volts_per_div + level * 1.001);
        EXPECT_NEAR(std::stod(f[4]), std::stod(f[3]) - std::stod(f[2]), 1e-9);
    }
    // The square's edges: 8 sin clamped at 1, so 10 % to 90 % is where sin
    // goes from -0.1 to 0.1.
    const double edge = 2 * std::asin(0.1) / (2 * M_PI * 2000);
    EXPECT_NEAR(std::stod(fields_of(lines[2])[9]), edge, edge / 20);
    EXPECT_NEAR(std::stod(fields_of(lines[2])[10]), edge, edge / 20);

    // CH3's first 3000 points, 1.5 ms of its 2 ms period: no frequency, no
    // period, in the table and in CSV.
    const std::string whole = e2e::read_file(run.dir + "/hlv1-3-.isf");
    const std::size_t block = whole.find(";:CURVE #510000");
    ASSERT_NE(block, std::string::npos);
    view_test::write_file(run.dir + "/short-.isf",
                          whole.substr(0, block) + ";:CURVE #43000" + whole.substr(block + 15, 3000) + "\n");
    const view_test::Ran table = run_zrvview(run.dir, { "--measure", "short-.isf" });
    ASSERT_EQ(table.status, 0) << table.err;
    const std::vector<std::string> shown = view_test::lines_of(table.out);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[1].find(" -  "), std::string::npos) << shown[1];
    const view_test::Ran csv = run_zrvview(run.dir, { "--measure", "--csv", "short-.isf" });
    const std::vector<std::string> f = fields_of(view_test::lines_of(csv.out).at(1));
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[7], "");
    EXPECT_EQ(f[8], "");
    EXPECT_NEAR(std::stod(f[4]), 7.6, 0.04) << "the triangle's peaks are in the record";
}

} // namespace
