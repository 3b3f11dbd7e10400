// zrvview: plots the waveform files zrvlog saved, or converts them to CSV in
// physical units.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "csv.h"
#include "plot.h"
#include "waveform.h"

namespace {

void complain(const std::string &file, const std::string &what) {
    std::string line = "zrvview: " + (file.empty() ? "" : file + ": ") + what + "\n";
    std::fputs(line.c_str(), stderr);
}

// Each file becomes a CSV of its own, or all go to standard output.
int convert(const std::vector<std::string> &files, const std::string &output) {
    int status = 0;
    bool to_stdout = output == "-";
    bool first = true;
    view::CsvTexts texts;
    for (const std::string &file : files) {
        view::Waveform wave;
        std::string error;
        if (!view::load_waveform(file, wave, error)) {
            complain(file, error);
            status = 1;
            continue;
        }
        if (to_stdout) {
            if (!first) std::fputc('\n', stdout);
            first = false;
            if (!view::write_csv(wave, stdout, texts)) {
                complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
                return 1;
            }
            continue;
        }
        std::string name = output.empty() ? view::csv_name_for(file) : output;
        FILE *out = std::fopen(name.c_str(), "wb");
        if (!out) {
            complain(name, std::string("cannot create: ") + std::strerror(errno));
            status = 1;
            continue;
        }
        bool ok = view::write_csv(wave, out, texts);
        int write_errno = errno;
        if (std::fclose(out) != 0 && ok) {
            ok = false;
            write_errno = errno;
        }
        if (!ok) {
            complain(name, std::string("cannot write: ") + std::strerror(write_errno));
            status = 1;
        }
    }
    if (to_stdout && std::fflush(stdout) != 0) {
        complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}

// All files that can be read go into one picture.
int plot(const std::vector<std::string> &files, const std::string &output,
         const view::PlotOptions &options) {
    int status = 0;
    std::vector<view::Waveform> waves;
    for (const std::string &file : files) {
        view::Waveform wave;
        std::string error;
        if (view::load_waveform(file, wave, error)) {
            waves.push_back(std::move(wave));
        } else {
            complain(file, error);
            status = 1;
        }
    }
    if (waves.empty()) {
        complain(output, "not written: no waveform to plot");
        return 1;
    }
    view::Plot picture;
    std::string error;
    if (!view::lay_out_plot(waves, options, picture, error) ||
        !view::write_png(picture, output, error)) {
        complain(output, error);
        return 1;
    }
    return status;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"zrvview: plots waveform files saved by zrvlog, or converts them to CSV.\n"
                 "  zrvview FILE... -o plot.png [--stack] [--width N] [--height N]\n"
                 "  zrvview --csv FILE... [-o -]",
                 "zrvview"};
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
    app.add_option("--height", options.height,
                   "picture height in pixels (default: as the rows need)")
        ->check(CLI::Range(100, 32767));
    app.add_option("--title", options.title, "title above the plot");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 1;
    }

    if (csv) {
        if (!output.empty() && output != "-" && files.size() > 1) {
            complain("", "-o names one CSV file; for several inputs leave it out (each FILE "
                         "gets FILE.csv) or give -o - for standard output");
            return 1;
        }
        return convert(files, output);
    }
    if (output.empty()) {
        complain("", "nothing to do: give -o PLOT.png to plot, or --csv to convert");
        return 1;
    }
    return plot(files, output, options);
}
