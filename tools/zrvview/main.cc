// zrvview: plots the waveform files zrvlog saved, or converts them to CSV in
// physical units.
#include <CLI/CLI.hpp>

#include "convert.h"

int main(int argc, char **argv)
{
    CLI::App app { "zrvview: plots waveform files saved by zrvlog, or converts them to CSV.\n"
                   "  zrvview FILE... -o plot.png [--stack] [--width N] [--height N]\n"
                   "  zrvview --csv FILE... [-o -]",
                   "zrvview" };
    std::vector<std::string> files;
    std::string output;
    bool csv = false;
    view::PlotOptions options;
    app.add_option("files", files, "binary (.isf) or ASCII (.dat) waveform files")->required();
    app.add_option("-o,--output", output,
                   "the PNG file to draw; with --csv, the CSV file of a single input, or - for "
                   "standard output");
    app.add_flag("--csv", csv, "convert each FILE to FILE.csv (time and value in physical units)");
    app.add_flag("--stack", options.stack, "one row per acquisition instead of one overlay");
    app.add_option("--width", options.width, "picture width in pixels (default 800)")
        ->check(CLI::Range(200, 10000));
    app.add_option("--height", options.height, "picture height in pixels (default: as the rows need)")
        ->check(CLI::Range(100, 32767));
    app.add_option("--title", options.title, "title above the plot");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 1;
    }

    if (csv) {
        if (!output.empty() && output != "-" && files.size() > 1) {
            view::complain("", "-o names one CSV file; for several inputs leave it out (each "
                               "FILE gets FILE.csv) or give -o - for standard output");
            return 1;
        }
        return view::convert_files(files, output);
    }
    if (output.empty()) {
        view::complain("", "nothing to do: give -o PLOT.png to plot, or --csv to convert");
        return 1;
    }
    return view::plot_files(files, output, options);
}
