// zrvview: plots the waveform files zrvlog saved as the instrument's screen
// showed them, converts them to CSV or into one HDF5 file, and measures them.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "convert.h"

namespace
{

// Exit status of a command line zrvview cannot take.
constexpr int EXIT_USAGE = 2;

int usage_error(const std::string &what)
{
    view::complain("", what);
    return EXIT_USAGE;
}

// What each mode does not take: options that do not apply together.
struct Mode {
    const char *name;
    std::vector<const char *> refused;
};

} // namespace

int main(int argc, char **argv)
{
    CLI::App app { "zrvview: shows waveform files saved by zrvlog as the instrument's screen showed them, "
                   "converts them to CSV or HDF5, and measures them.\n"
                   "  zrvview FILE... -o PLOT.png|.svg|.pdf [--stack] [--fit] [--width N] [--height N]\n"
                   "  zrvview --csv FILE... [-o NAME | -o -]",
                   "zrvview" };
    std::vector<std::string> files;
    std::string output;
    bool csv = false;
    view::PlotOptions options;
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", "zrvview " ZRV_VERSION, "print the version and exit");
    app.footer("See zrvview(1).");
    app.add_option("files", files,
                   "binary (.isf) or ASCII (.dat) waveform files, or zrvview's own CSV files");
    app.add_option("-o,--output", output,
                   "the picture to draw (.png, .svg or .pdf); with --csv, the CSV file of a single input or "
                   "acquisition, or - for standard output");
    app.add_flag("--csv", csv, "convert each FILE to FILE.csv (time and values in physical units)");
    app.add_flag("--stack", options.stack, "one row per acquisition instead of one overlay");
    app.add_flag("--fit", options.fit, "scales fitted to the data instead of the instrument's screen");
    app.add_option("--width", options.width, "picture width in pixels (default 800)")->check(CLI::Range(200, 10000));
    app.add_option("--height", options.height, "picture height in pixels (default: as the rows need)")
        ->check(CLI::Range(100, 32767));
    app.add_option("--max-height", options.max_height,
                   "the highest picture to write (default 16384); a higher stack is split into several")
        ->check(CLI::Range(100, 32767));
    app.add_option("--title", options.title, "title above the plot");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success &e) { // --help, --version: printed on standard output
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return usage_error(std::string(e.what()) + " (zrvview --help lists the options)");
    }
    // Checked here rather than by the parser, which would report a missing
    // file before an unknown option.
    if (files.empty())
        return usage_error("no waveform file given (zrvview --help lists the options)");

    const std::vector<const char *> plot_only = { "--stack", "--fit", "--width", "--height", "--max-height",
                                                  "--title" };
    std::vector<Mode> modes;
    if (csv) {
        std::vector<const char *> refused = plot_only;
        modes.push_back({ "--csv", refused });
    } else {
        modes.push_back({ "a plot", {} });
    }
    for (const Mode &mode : modes) {
        for (const char *option : mode.refused) {
            if (app.count(option))
                return usage_error(std::string(option) + " does not apply to " + mode.name +
                                   " (zrvview --help lists the options)");
        }
    }

    view::remove_outputs_on_signals();
    const std::vector<std::string> inputs = view::ordered_inputs(files);
    if (csv) {
        if (!output.empty() && output != "-" && files.size() > 1)
            return usage_error("-o names one CSV file; for several inputs leave it out (each "
                               "FILE gets FILE.csv) or give -o - for standard output");
        return view::convert_files(inputs, output);
    }
    if (output.empty())
        return usage_error("nothing to do: give -o PLOT.png to plot, or --csv to convert");
    view::PictureFormat format;
    if (!view::picture_format(output, format)) {
        view::complain(output, "not written: name the picture .png, .svg or .pdf");
        return 1;
    }
    return view::plot_files(inputs, output, options);
}
