#include "convert.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "convert_parts.h"
#include "csv.h"
#include "measure.h"
#include "numtext/helpers.h"
#include "numtext/text_block.h"
#include "output.h"
#include "shown.h"

namespace view
{
namespace
{

// Where this thread's complaints go while it converts files beside others:
// kept, to be told in the files' order.
thread_local std::string *kept_complaints = nullptr;

} // namespace

bool flush_stdout()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    complain("", std::string("cannot write to standard output: ") + std::strerror(errno));
    return false;
}

std::vector<Waveform> load_all(const std::vector<std::string> &files, int &status)
{
    std::vector<Waveform> waves, loaded;
    const FirstChannels runs = first_channels(files);
    for (const std::string &file : files) {
        std::string error;
        if (load_waveforms(file, loaded, error, &runs)) {
            for (Waveform &w : loaded)
                waves.push_back(std::move(w));
        } else {
            complain(file, error);
            status = 1;
        }
    }
    return waves;
}

bool write_table(const std::vector<const Waveform *> &columns, const std::string &name, const Inputs &inputs,
                 CsvTexts &texts, Writer &writer, bool &first_on_stdout, const Waveform *next)
{
    std::string error;
    if (name == "-") {
        if (!first_on_stdout)
            std::fputc('\n', stdout);
        first_on_stdout = false;
        if (!write_csv_table(columns, stdout, texts, writer, next)) {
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
    bool ok = write_csv_table(columns, out.file, texts, writer, next);
    if (!finish_output(out, !ok, errno, error)) {
        complain(name, error);
        return false;
    }
    return true;
}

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

namespace
{

// The curves of one file that go into its table: all of them, when they
// are of one acquisition and time axis; none otherwise (said, status 1).
bool table_columns(const std::string &file, const std::vector<Waveform> &waves,
                   std::vector<const Waveform *> &columns)
{
    columns.clear();
    for (const Waveform &w : waves) {
        if (acquisition_of(w) != acquisition_of(waves[0]) || !same_time_axis(w, waves[0])) {
            complain(file, "not converted: its curves are of several acquisitions or time axes; "
                           "--merge makes a table of each acquisition");
            columns.clear();
            return false;
        }
        columns.push_back(&w);
    }
    return true;
}

// Threads that convert files at once: the calling one and as many beside
// it as the logger's save has file workers (writer_threads: the file
// system's work for each file, reading, creating, writing, naming, runs
// side by side).
int converters_here(std::size_t files)
{
    const std::size_t threads = 1 + static_cast<std::size_t>(writer_threads());
    return int(std::min(threads, files));
}

// Each file to its own FILE.csv, several at once, each whole on one thread
// with texts and a block of its own; what each says is told in the files'
// order once all are done. False (nothing done) where it does not fit: one
// thread, or two files that would make one output.
bool convert_side_by_side(const std::vector<std::string> &files, const Inputs &inputs, int &status)
{
    const int threads = converters_here(files.size());
    if (threads < 2)
        return false;
    std::vector<std::string> outputs;
    for (const std::string &file : files)
        outputs.push_back(csv_name_for(file));
    std::sort(outputs.begin(), outputs.end());
    if (std::adjacent_find(outputs.begin(), outputs.end()) != outputs.end())
        return false;
    struct Result {
        std::string complaints;
        bool failed = false;
    };
    std::vector<Result> results(files.size());
    // The texts of the first file's scales, which a run's files mostly
    // share (shifted), made once on this thread with the helpers before
    // the converters start, and read by all of them: one copy in memory,
    // as the logger's workers have.
    CsvTexts made;
    {
        Writer writer;
        std::vector<Waveform> waves;
        std::string error;
        if (load_waveforms(files[0], waves, error) && waves.size() == 1)
            make_texts_for(writer, waves[0], made);
    }
    const FirstChannels runs = first_channels(files);
    std::atomic<std::size_t> next { 0 };
    auto convert = [&] {
        // Each thread's writer works alone, through a block of its own.
        Writer writer(WriterUse::alone);
        CsvTexts texts;
        texts.shared = &made;
        std::vector<Waveform> waves;
        std::vector<const Waveform *> columns;
        std::string error;
        bool first = true;
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            Result &r = results[i];
            kept_complaints = &r.complaints;
            if (!load_waveforms(files[i], waves, error, &runs)) {
                complain(files[i], error);
                r.failed = true;
            } else if (!table_columns(files[i], waves, columns)) {
                r.failed = true;
            } else {
                r.failed = !write_table(columns, csv_name_for(files[i]), inputs, texts, writer, first);
            }
            kept_complaints = nullptr;
        }
    };
    std::vector<std::thread> others;
    try {
        for (int t = 1; t < threads; ++t)
            others.emplace_back(convert);
    } catch (const std::system_error &) {
        // Fewer threads: the ones started and this one do all.
    }
    convert();
    for (std::thread &t : others)
        t.join();
    for (const Result &r : results) {
        std::fputs(r.complaints.c_str(), stderr);
        if (r.failed)
            status = 1;
    }
    return true;
}

} // namespace

void complain(const std::string &file, const std::string &what)
{
    // The file's name and what is wrong may hold text of the file (its
    // preamble's values): shown escaped, as one line.
    std::string line = "zrvview: " + shown((file.empty() ? "" : file + ": ") + what) + "\n";
    if (kept_complaints)
        *kept_complaints += line;
    else
        std::fputs(line.c_str(), stderr);
}

int convert_files(const std::vector<std::string> &files, const std::string &output, bool merge, bool force)
{
    if (merge)
        return convert_merged(files, output, force);
    int status = 0;
    const Inputs inputs = identify_inputs(files, force);
    if (output.empty() && convert_side_by_side(files, inputs, status))
        return status;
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
    // read over (the writer, made after the waveforms, goes first).
    Writer writer;
    const FirstChannels runs = first_channels(files);
    if (!files.empty())
        current->ok = load_waveforms(files[0], current->waves, current->error, &runs);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string &file = files[i];
        if (i + 1 < files.size())
            following->ok = load_waveforms(files[i + 1], following->waves, following->error, &runs);
        else
            following->ok = false;
        const std::vector<Waveform> &waves = current->waves;
        bool handed_on = false;
        if (!current->ok) {
            complain(file, current->error);
            status = 1;
        } else {
            std::vector<const Waveform *> columns;
            if (!table_columns(file, waves, columns))
                status = 1;
            const Waveform *next =
                following->ok && following->waves.size() == 1 ? &following->waves[0] : nullptr;
            if (!columns.empty()) {
                if (write_table(columns, output.empty() ? csv_name_for(file) : output, inputs, texts, writer,
                                first, next)) {
                    handed_on = next != nullptr;
                } else {
                    status = 1;
                    if (output == "-")
                        return 1;
                }
            }
        }
        if (!handed_on)
            drop_lines_ahead(writer);
        std::swap(current, following);
    }
    if (output == "-" && !flush_stdout())
        return 1;
    return status;
}

int plot_files(const std::vector<std::string> &files, const std::string &output, const PlotOptions &options,
               bool force)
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
    const Inputs inputs = identify_inputs(files, force);
    const std::vector<std::string> names = page_names(output, pages.size());
    // A split stack is written whole or not at all: no picture before every
    // name is known to be free of inputs.
    for (const std::string &name : names)
        if (output_refused(name, inputs, error)) {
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
