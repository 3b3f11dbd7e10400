#include "convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "csv.h"
#include "hdf5_file.h"
#include "measure.h"
#include "output.h"
#include "numtext/text_block.h"

namespace view
{
namespace
{

bool flush_stdout()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
    return false;
}

// Every waveform of the files that can be read; the others named on
// standard error (status set to 1).
std::vector<Waveform> load_all(const std::vector<std::string> &files, int &status)
{
    std::vector<Waveform> waves, loaded;
    for (const std::string &file : files) {
        std::string error;
        if (load_waveforms(file, loaded, error)) {
            for (Waveform &w : loaded)
                waves.push_back(std::move(w));
        } else {
            complain(file, error);
            status = 1;
        }
    }
    return waves;
}

// One table to the output: standard output, or a file of its own.
bool write_table(const std::vector<const Waveform *> &columns, const std::string &name, const Inputs &inputs,
                 CsvTexts &texts, bool &first_on_stdout, const Waveform *next = nullptr)
{
    std::string error;
    if (name == "-") {
        if (!first_on_stdout)
            std::fputc('\n', stdout);
        first_on_stdout = false;
        if (!write_csv_table(columns, stdout, texts, next)) {
            complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
            return false;
        }
        return true;
    }
    Output out;
    if (!open_output(name, inputs, out, error)) {
        complain(name, error);
        return false;
    }
    std::setvbuf(out.file, nullptr, _IONBF, 0); // the writer hands over large blocks itself
    bool ok = write_csv_table(columns, out.file, texts, next);
    if (!finish_output(out, !ok, errno, error)) {
        complain(name, error);
        return false;
    }
    return true;
}

// The points in time of a curve, told in a message.
std::string time_axis_text(const Waveform &w)
{
    const std::size_t n = point_count(w);
    std::string text = std::to_string(n) + " points";
    if (n > 0)
        text += " from " + si_text(x_at(w, 0), w.xunit);
    if (n > 1)
        text += " every " + si_text((x_at(w, n - 1) - x_at(w, 0)) / double(n - 1), w.xunit);
    return text;
}

int convert_merged(const std::vector<std::string> &files, const std::string &output)
{
    int status = 0;
    const std::vector<Waveform> waves = load_all(files, status);
    const Inputs inputs = identify_inputs(files);
    // The tables: the curves of one folder and acquisition, in order; a
    // curve of no acquisition is a table of its own.
    struct Table {
        std::string folder;
        int acquisition;
        std::vector<const Waveform *> columns;
    };
    std::vector<Table> tables;
    for (const Waveform &w : waves) {
        const int a = acquisition_of(w);
        const std::string folder = folder_of(w.path);
        auto same = std::find_if(tables.begin(), tables.end(), [&](const Table &t) {
            return a && t.acquisition == a && t.folder == folder;
        });
        if (same == tables.end())
            tables.push_back({ folder, a, { &w } });
        else
            same->columns.push_back(&w);
    }
    if (!output.empty() && output != "-" && tables.size() > 1) {
        complain(output, "not written: the files make " + std::to_string(tables.size()) +
                             " tables (acquisitions); leave -o out (each gets hlv<a>.csv) or give -o -");
        return 1;
    }
    CsvTexts texts;
    bool first = true;
    for (const Table &t : tables) {
        const std::string name = !output.empty()      ? output
                                 : t.acquisition == 0 ? csv_name_for(t.columns[0]->path)
                                                      : merged_name_for(t.folder, t.acquisition);
        const Waveform *odd = nullptr;
        for (const Waveform *w : t.columns)
            if (!odd && !same_time_axis(*t.columns[0], *w))
                odd = w;
        if (odd) {
            complain(name == "-" ? "standard output" : name,
                     "not written: " + odd->path + " (" + time_axis_text(*odd) +
                         ") does not share the time axis of " + t.columns[0]->path + " (" +
                         time_axis_text(*t.columns[0]) + ")");
            status = 1;
            continue;
        }
        if (!write_table(t.columns, name, inputs, texts, first))
            status = 1;
        if (name == "-" && status && std::ferror(stdout))
            return 1;
    }
    if (output == "-" && !flush_stdout())
        return 1;
    return status;
}

} // namespace

void complain(const std::string &file, const std::string &what)
{
    std::string line = "zrvview: " + (file.empty() ? "" : file + ": ") + what + "\n";
    std::fputs(line.c_str(), stderr);
}

std::string merged_name_for(const std::string &folder, int acquisition)
{
    return folder + "hlv" + std::to_string(acquisition) + ".csv";
}

int convert_files(const std::vector<std::string> &files, const std::string &output, bool merge)
{
    if (merge)
        return convert_merged(files, output);
    int status = 0;
    const Inputs inputs = identify_inputs(files);
    CsvTexts texts;
    bool first = true;
    // Each file is read before the one before it is written, so that its
    // first lines can be filled while that one's last are written. The two
    // sets of waveforms take turns, their memory reused from file to file.
    struct Loaded {
        std::vector<Waveform> waves;
        std::string error;
        bool ok = false;
    } slots[2];
    Loaded *current = &slots[0], *following = &slots[1];
    // The lines filled ahead refer to the file read ahead: forgotten
    // whenever it is not the file written next, and before its memory is
    // read over.
    struct Dropped {
        ~Dropped() { drop_lines_ahead(); }
    } dropped;
    if (!files.empty())
        current->ok = load_waveforms(files[0], current->waves, current->error);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string &file = files[i];
        if (i + 1 < files.size())
            following->ok = load_waveforms(files[i + 1], following->waves, following->error);
        else
            following->ok = false;
        const std::vector<Waveform> &waves = current->waves;
        bool handed_on = false;
        if (!current->ok) {
            complain(file, current->error);
            status = 1;
        } else {
            std::vector<const Waveform *> columns;
            for (const Waveform &w : waves) {
                if (acquisition_of(w) != acquisition_of(waves[0]) || !same_time_axis(w, waves[0])) {
                    complain(file, "not converted: its curves are of several acquisitions or time axes; "
                                   "--merge makes a table of each acquisition");
                    status = 1;
                    columns.clear();
                    break;
                }
                columns.push_back(&w);
            }
            const Waveform *next = following->ok && following->waves.size() == 1 ? &following->waves[0] : nullptr;
            if (!columns.empty()) {
                if (write_table(columns, output.empty() ? csv_name_for(file) : output, inputs, texts, first,
                                next)) {
                    handed_on = next != nullptr;
                } else {
                    status = 1;
                    if (output == "-")
                        return 1;
                }
            }
        }
        if (!handed_on)
            drop_lines_ahead();
        std::swap(current, following);
    }
    if (output == "-" && !flush_stdout())
        return 1;
    return status;
}

int plot_files(const std::vector<std::string> &files, const std::string &output, const PlotOptions &options)
{
    int status = 0;
    const std::vector<Waveform> waves = load_all(files, status);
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
    // A split stack is written whole or not at all: no picture before every
    // name is known to be free of inputs.
    for (const std::string &name : names)
        if (names_an_input(name, inputs, error)) {
            complain(name, error);
            return 1;
        }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!write_picture(pages[i], names[i], inputs, error)) {
            complain(names[i], error);
            return 1;
        }
        // A split stack: the names of its pictures.
        if (pages.size() > 1)
            std::printf("%s\n", names[i].c_str());
    }
    return flush_stdout() ? status : 1;
}

int write_run_hdf5(const std::vector<std::string> &files, const std::string &output)
{
    int status = 0;
    const std::vector<Waveform> waves = load_all(files, status);
    if (waves.empty()) {
        complain(output, "not written: no waveform to write");
        return 1;
    }
    std::string error;
    if (!write_hdf5(waves, output, identify_inputs(files), error)) {
        complain(output, error);
        return 1;
    }
    return status;
}

int measure_files(const std::vector<std::string> &files, bool csv)
{
    int status = 0;
    const std::vector<Waveform> waves = load_all(files, status);
    if (waves.empty())
        return 1;
    if (!print_measurements(waves, csv, stdout)) {
        complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
        return 1;
    }
    return flush_stdout() ? status : 1;
}

} // namespace view
