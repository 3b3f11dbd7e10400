#include "convert.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "csv.h"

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
        FILE *out = std::fopen(name.c_str(), "wb");
        if (!out) {
            complain(name, std::string("cannot create: ") + std::strerror(errno));
            status = 1;
            continue;
        }
        std::setvbuf(out, nullptr, _IONBF, 0); // write_csv hands over large blocks itself
        bool ok = write_csv(wave, out, texts);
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
    Plot picture;
    std::string error;
    if (!lay_out_plot(waves, options, picture, error) || !write_png(picture, output, error)) {
        complain(output, error);
        return 1;
    }
    return status;
}

} // namespace view
