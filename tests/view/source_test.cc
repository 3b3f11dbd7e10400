// Each curve is named by its own source, as its file tells it, in the
// legend, the CSV column, the HDF5 group and the measurements.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plot.h"
#include "view_fixture.h"
#include "waveform.h"

namespace
{

using view_test::binary_file;
using view_test::bytes_of;
using view_test::instrument_preamble;
using view_test::Ran;
using view_test::run_zrvview;
using view_test::ViewTest;
using view_test::write_file;

std::string binary_of(const std::string &wfid)
{
    return binary_file(instrument_preamble(1, 4, "2", "0.0E0", "4.0E-3", "0.0E0", "0.0E0", wfid),
                       bytes_of({ -50, -50, 50, 50 }));
}

const std::string POINTS = "-1.000e-005,4.000e-003\n0.000e+000,-5.120e-001\n";

std::string headed_ascii_of(const std::string &wfid)
{
    return "ZRV,MODEL 1,0,CF:91.1CT FV:v1.0\n12/31/2026,19:00:00\n" +
           instrument_preamble(1, 2, "1", "0.0E0", "4.0E-3", "0.0E0", "0.0E0", wfid) + "\n:;CURVE #12\n" +
           POINTS;
}

struct File {
    std::string name, bytes;
};

// The lines of a text.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, lf; at < text.size(); at = lf + 1) {
        lf = text.find('\n', at);
        if (lf == std::string::npos)
            lf = text.size();
        lines.push_back(text.substr(at, lf - at));
    }
    return lines;
}

std::string field(const std::string &line, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i)
        at = line.find(',', at) + 1;
    return line.substr(at, line.find(',', at) - at);
}

// The name of each curve (empty: no source known, so its file's name or
// "value"), in the files' order; files of one acquisition and time axis.
TEST_F(ViewTest, ACurveIsNamedByItsOwnSource)
{
    const struct {
        const char *what;
        std::vector<File> files;
        std::vector<std::string> sources;
    } cases[] = {
        { "a binary MATH1 file",
          { { "hlv1-1-.isf", binary_of("Math1, Ch1+Ch2, 100mV/div, 500us/div") } },
          { "MATH1" } },
        { "a binary REF2 file",
          { { "hlv1-1-.isf", binary_of("Ref2, DC coupling, 100mV/div") } },
          { "REF2" } },
        { "a binary CH1 file", { { "hlv1-1-.isf", binary_of("Ch1, DC coupling, 100mV/div") } }, { "CH1" } },
        { "the identification over the name",
          { { "hlv1-3-.isf", binary_of("Ch2, DC coupling") } },
          { "CH2" } },
        { "an identification naming no source",
          { { "hlv1-1-.isf", binary_of("DC coupling, 100mV/div") } },
          { "" } },
        { "a CH3 ASCII file with its header",
          { { "hlv1-1.dat", headed_ascii_of("Ch3, DC coupling") } },
          { "CH3" } },
        { "an ASCII file without a header", { { "hlv1-1.dat", POINTS } }, { "" } },
        { "the third of four channels without a header", { { "hlv1-3.dat", POINTS } }, { "CH3" } },
        { "four channels without a header",
          { { "hlv1-1.dat", POINTS }, { "hlv1-2.dat", POINTS }, { "hlv1-4.dat", POINTS } },
          { "CH1", "CH2", "CH4" } },
        { "a MATH1 file beside a channel's",
          { { "hlv1-1-.isf", binary_of("Math1, Ch1+Ch2") },
            { "hlv1-2-.isf", binary_of("Ch2, DC coupling") } },
          { "MATH1", "CH2" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const File &f : c.files) {
            write_file(f.name, f.bytes);
            names.push_back(f.name);
        }
        const bool several = c.files.size() > 1;
        auto or_file = [&](std::size_t i, const std::string &otherwise) {
            return c.sources[i].empty() ? otherwise : c.sources[i];
        };

        std::vector<std::string> args = { "--csv", "--merge", "-o", "-" };
        args.insert(args.end(), names.begin(), names.end());
        Ran ran = run_zrvview(args);
        ASSERT_EQ(ran.status, 0) << ran.err;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(field(lines_of(ran.out).at(0), i + 1),
                      or_file(i, several ? names[i] : "value") + " (V)");

        args = { "--measure", "--csv" };
        args.insert(args.end(), names.begin(), names.end());
        ran = run_zrvview(args);
        ASSERT_EQ(ran.status, 0) << ran.err;
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(field(lines_of(ran.out).at(i + 1), 1), c.sources[i]);

        // The HDF5 file's groups, and the curves read back from it keep
        // their sources.
        args = { "--hdf5", "run.h5" };
        args.insert(args.end(), names.begin(), names.end());
        ran = run_zrvview(args);
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::vector<view::Waveform> back;
        std::string error;
        ASSERT_TRUE(view::load_waveforms("run.h5", back, error)) << error;
        ASSERT_EQ(back.size(), names.size());
        std::vector<std::string> groups, sources;
        for (std::size_t i = 0; i < names.size(); ++i) {
            groups.push_back("acquisition_1/" + or_file(i, names[i]));
            sources.push_back(view::source_of(back[i]));
        }
        std::vector<std::string> parts;
        for (const view::Waveform &w : back)
            parts.push_back(w.part);
        std::sort(parts.begin(), parts.end());
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(parts, groups);
        std::vector<std::string> expected_sources = c.sources;
        std::sort(sources.begin(), sources.end());
        std::sort(expected_sources.begin(), expected_sources.end());
        EXPECT_EQ(sources, expected_sources);

        // The legend: each trace's source (or file) and scale.
        std::vector<view::Waveform> waves;
        const view::FirstChannels runs = view::first_channels(names);
        for (const std::string &name : names) {
            std::vector<view::Waveform> loaded;
            ASSERT_TRUE(view::load_waveforms(name, loaded, error, &runs)) << error;
            waves.push_back(loaded.at(0));
        }
        std::vector<view::Plot> pages;
        ASSERT_TRUE(view::lay_out_plots(waves, {}, pages, error)) << error;
        for (std::size_t i = 0; i < names.size(); ++i) {
            bool found = false;
            for (const view::Label &l : pages.at(0).labels)
                found = found || l.text.rfind(or_file(i, names[i]) + "  ", 0) == 0;
            EXPECT_TRUE(found) << or_file(i, names[i]);
        }
        for (const std::string &name : names)
            std::filesystem::remove(name);
    }
}

TEST(Source, NamedAtTheStartOfAText)
{
    const struct {
        const char *text, *source;
    } cases[] = {
        { "Ch2, DC coupling", "CH2" },
        { "Math1, Ch1+Ch2", "MATH1" },
        { "ref4", "REF4" },
        { "CH12;x", "CH12" },
        { "CH1 (V)", "CH1" },
        { "Ch0, DC", "" },
        { "Channel 1", "" },
        { "CH", "" },
        { "CH1x", "" },
        { "CH123", "" },
        { "hlv1-1.dat", "" },
        { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(view::source_named(c.text), c.source) << c.text;
}

} // namespace
