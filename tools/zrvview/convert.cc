#include "convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "csv.h"
#include "output.h"

namespace view
{

void complain(const std::string &file, const std::string &what)
{
    std::string line = "zrvview: " + (file.empty() ? "" : file + ": ") + what + "\n";
    std::fputs(line.c_str(), stderr);
}

int convert_files(const std::vector<std::string> &files, const std::string &output)
{
    int status = 0;
    bool to_stdout = output == "-";
    bool first = true;
    const Inputs inputs = identify_inputs(files);
    CsvTexts texts;
    Waveform wave; // one for all files, so its memory is reused
    for (const std::string &file : files) {
        std::string error;
        if (!load_waveform(file, wave, error)) {
            complain(file, error);
            status = 1;
            continue;
        }
        if (to_stdout) {
            if (!first)
                std::fputc('\n', stdout);
            first = false;
            if (!write_csv(wave, stdout, texts)) {
                complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
                return 1;
            }
            continue;
        }
        std::string name = output.empty() ? csv_name_for(file) : output;
        Output out;
        if (!open_output(name, inputs, out, error)) {
            complain(name, error);
            status = 1;
            continue;
        }
        std::setvbuf(out.file, nullptr, _IONBF, 0); // write_csv hands over large blocks itself
        bool ok = write_csv(wave, out.file, texts);
        if (!finish_output(out, !ok, errno, error)) {
            complain(name, error);
            status = 1;
        }
    }
    if (to_stdout && std::fflush(stdout) != 0) {
        complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}

int plot_files(const std::vector<std::string> &files, const std::string &output, const PlotOptions &options)
{
    int status = 0;
    std::vector<Waveform> waves;
    for (const std::string &file : files) {
        Waveform wave;
        std::string error;
        if (load_waveform(file, wave, error)) {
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
    std::vector<Plot> pages;
    std::string error;
    if (!lay_out_plots(waves, options, pages, error)) {
        complain(output, error);
        return 1;
    }
    const Inputs inputs = identify_inputs(files);
    const std::vector<std::string> names = page_names(output, pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!write_picture(pages[i], names[i], inputs, error)) {
            complain(names[i], error);
            return 1;
        }
        // A split stack: the names of its pictures.
        if (pages.size() > 1)
            std::printf("%s\n", names[i].c_str());
    }
    if (std::fflush(stdout) != 0) {
        complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}

} // namespace view
