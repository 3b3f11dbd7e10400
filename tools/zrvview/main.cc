// zrvview: plots the waveform files zrvlog saved as the instrument's screen
// showed them, converts them to CSV or into one HDF5 file, and measures them.
#include <CLI/CLI.hpp>

#include <cstring>

#include "convert.h"
#include "folder_input.h"
#include "printed_status.h"

namespace
{

// The options that do not apply to a mode: giving one is a usage error.
struct Refusal {
    const char *mode;
    std::vector<const char *> options;
};

const char *const PLOT_OPTIONS[] = { "--stack", "--fit", "--width", "--height", "--max-height", "--title" };

std::vector<const char *> with_plot_options(std::vector<const char *> options)
{
    options.insert(options.end(), std::begin(PLOT_OPTIONS), std::end(PLOT_OPTIONS));
    return options;
}

// Exit status of a command line zrvview cannot take.
constexpr int EXIT_USAGE = 2;

int usage_error(const std::string &what)
{
    view::complain("", what + " (zrvview --help lists the options)");
    return EXIT_USAGE;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app { "zrvview: shows waveform files saved by zrvlog as the instrument's screen showed them, "
                   "converts them to CSV or HDF5, and measures them.\n"
                   "  zrvview FILE... -o PLOT.png|.svg|.pdf [--stack] [--fit] [--width N] [--height N]\n"
                   "  zrvview --csv [--merge] FILE...|DIR [-o NAME | -o -]\n"
                   "  zrvview --hdf5 RUN.h5 FILE...|DIR\n"
                   "  zrvview --measure [--csv] FILE...",
                   "zrvview" };
    std::vector<std::string> files;
    std::string output, hdf5;
    bool csv = false, merge = false, measure = false, force = false;
    view::PlotOptions options;
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", "zrvview " ZRV_VERSION, "print the version and exit");
    app.footer("See zrvview(1).");
    app.add_option("files", files,
                   "binary (.isf) or ASCII (.dat) waveform files, or zrvview's own CSV and HDF5 files; to "
                   "convert, also a folder: its waveform files");
    app.add_option("-o,--output", output,
                   "the picture to draw (.png, .svg or .pdf); with --csv, the CSV file of a single input or "
                   "acquisition, or - for standard output");
    app.add_flag("--csv", csv, "convert each FILE to FILE.csv (time and values in physical units)");
    app.add_flag("--merge", merge, "with --csv: one CSV per acquisition, a column per channel (hlv<a>.csv)");
    app.add_option("--hdf5", hdf5,
                   "write every FILE into this one HDF5 file, a group per acquisition and curve");
    app.add_flag("--measure", measure,
                 "print each curve's minimum, maximum, peak-to-peak, mean, RMS, frequency, period, rise and "
                 "fall time (with --csv as CSV)");
    app.add_flag("--force", force,
                 "replace an existing output of a waveform file's name (.isf, .dat, an input's ending) "
                 "that holds no waveform; a saved waveform file is never replaced");
    app.add_flag("--stack", options.stack, "one row per acquisition instead of one overlay");
    app.add_flag("--fit", options.fit, "scales fitted to the data instead of the instrument's screen");
    app.add_option("--width", options.width, "picture width in pixels (default 800)")
        ->check(CLI::Range(200, 10000));
    app.add_option("--height", options.height, "picture height in pixels (default: as the rows need)")
        ->check(CLI::Range(100, 32767));
    app.add_option("--max-height", options.max_height,
                   "the highest picture to write (default 16384); a higher stack is split into several")
        ->check(CLI::Range(100, 32767));
    app.add_option("--title", options.title, "title above the plot");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) { // --help, --version
        return printed_status(app, e, "zrvview");
    } catch (const CLI::ParseError &e) {
        return usage_error(e.what());
    }
    // Checked here rather than by the parser, which would report a missing
    // file before an unknown option.
    if (files.empty())
        return usage_error("no waveform file given");

    const bool to_hdf5 = app.count("--hdf5") > 0;
    const Refusal refusal =
        measure   ? Refusal { "--measure", with_plot_options({ "-o", "--merge", "--hdf5", "--force" }) }
        : to_hdf5 ? Refusal { "--hdf5", with_plot_options({ "-o", "--csv", "--merge" }) }
        : csv     ? Refusal { "--csv", with_plot_options({}) }
                  : Refusal { "a plot", { "--merge" } };
    for (const char *option : refusal.options)
        if (app.count(option))
            return usage_error(std::string(option) +
                               (std::strcmp(option, "--merge") == 0 && !measure && !to_hdf5
                                    ? " needs --csv"
                                    : std::string(" does not apply to ") + refusal.mode));

    view::remove_outputs_on_signals();
    // The conversions take a folder for its waveform files.
    if (!measure && (to_hdf5 || csv)) {
        std::vector<std::string> given;
        given.swap(files);
        if (!view::expand_folders(given, files))
            return 1;
    }
    const std::vector<std::string> inputs = view::ordered_inputs(files);
    files.clear();
    files.shrink_to_fit();
    if (measure)
        return view::measure_files(inputs, csv);
    if (to_hdf5)
        return view::write_run_hdf5(inputs, hdf5, force);
    if (csv) {
        if (!merge && !output.empty() && output != "-" && inputs.size() > 1)
            return usage_error("-o names one CSV file; for several inputs leave it out (each FILE gets "
                               "FILE.csv) or give -o - for standard output");
        return view::convert_files(inputs, output, merge, force);
    }
    if (output.empty())
        return usage_error("nothing to do: give -o PLOT.png to plot, --csv to convert, --hdf5 RUN.h5 or "
                           "--measure");
    view::PictureFormat format;
    if (!view::picture_format(output, format)) {
        view::complain(output, "not written: name the picture .png, .svg or .pdf");
        return 1;
    }
    return view::plot_files(inputs, output, options, force);
}
