#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/run_end.h"
#include "base/shown_text.h"
#include "base/signals.h"
#include "logfile/file_pool.h"
#include "logfile/logfile.h"
#include "logfile/point_lines.h"
#include "logfile/waveform_file.h"
#include "logfile/whole_file.h"

namespace
{

std::size_t text_length(const char *text, std::size_t size)
{
    const void *end = std::memchr(text, '\0', size);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : size;
}

} // namespace

// id_text, date and time, the preamble, the curve block header; the texts
// are kept as bytes, never used as formats. The instrument's texts are each
// one line (header_line): the identification's own line end, where it has
// one, stays the empty line it always made, so a reply with more lines
// cannot add header lines or a curve line of its own.
std::string ascii_file_head(const LogRun &run, int c)
{
    std::string head;
    bool id_line_ended = false;
    head += header_line(run.id_text, text_length(run.id_text, sizeof run.id_text), &id_line_ended);
    if (id_line_ended)
        head += '\n';
    head += '\n';
    head.append(run.date_text, text_length(run.date_text, sizeof run.date_text));
    head += ',';
    head.append(run.time_text, text_length(run.time_text, sizeof run.time_text));
    head += '\n';
    head += header_line(run.preambles[c], static_cast<std::size_t>(run.preamble_length[c]));
    head += '\n';
    char header[CURVE_HEADER_MAX + 1];
    std::size_t n = format_curve_header(header, ":;", run.record_bytes);
    header[n++] = '\n';
    head.append(header, n);
    return head;
}

namespace
{

// With the header answer given and every text made at once, the files go to
// the workers, several at once; a question before each file, or texts made
// as the lines need them, keep them one after another.
bool files_to_workers(Writer &writer, const LogRun &run, ChannelTexts (&texts)[MAX_CHANNELS],
                      bool several_acquisitions)
{
    if (!run.given.header || !several_acquisitions || run.channels < 1 || file_pool_workers(writer) == 0)
        return false;
    prepare_point_texts(writer, run, texts, several_acquisitions, true);
    for (int c = 0; c < run.channels; ++c)
        if (!lines_ready(point_line_texts(c, texts), point_lines_count(run)))
            return false;
    return true;
}

void write_files_on_workers(Writer &writer, LogRun &run, ChannelTexts (&texts)[MAX_CHANNELS])
{
    const bool header = run.given.header == 'y';
    PoolFile file;
    int acquisition_number = 0;
    for (int curve_index = 0; curve_index < run.curve_count; curve_index += run.channels) {
        ++acquisition_number;
        for (int c = 0; c < run.channels; ++c) {
            format_file_name(run.ascii_file_name, run, true, acquisition_number, c + 1);
            file.name = run.ascii_file_name;
            file.head = header ? ascii_file_head(run, c) : std::string();
            file.texts = point_line_texts(c, texts);
            file.samples = run.curves[curve_index + c];
            file.width = run.width;
            file.count = point_lines_count(run);
            pool_write(writer, run, file);
        }
    }
    pool_finish(writer, run);
}

// A file of the dialog, made whole before it takes its name (as the
// workers' are): created, and its name looked at, before its question, so
// that a name that cannot take it fails first. Any end of the run before
// it is named takes it away.
void open_dialog_file(WholeFile &f, const char *name)
{
    if (!create_whole_file(f, name, true))
        file_failed("unable to open %s\n", name, errno);
    set_unfinished_file(f.stream, f.unnamed ? nullptr : f.temporary.c_str());
}

// Every byte written (written): the file takes its name, or replaces what
// has it, and is reported; else "unable to write". A signal noted
// meanwhile ends the run first.
void close_dialog_file(LogRun &run, WholeFile &f, const char *name, bool written)
{
    const long size = std::ftell(f.stream); // unbuffered: every byte written
    if (!written) {
        const int error = errno;
        set_unfinished_file(nullptr, nullptr);
        drop_whole_file(f);
        file_failed("unable to write %s\n", name, error);
    }
    end_run_if_signalled();
    set_unfinished_file(nullptr, nullptr);
    int error = 0;
    const Naming naming = name_whole_file(f, name, error);
    if (naming == Naming::open_failed || naming == Naming::write_failed)
        file_failed(naming == Naming::open_failed ? "unable to open %s\n" : "unable to write %s\n", name,
                    error);
    if (naming == Naming::temporary) {
        set_unfinished_file(nullptr, f.temporary.c_str());
        end_run_if_signalled();
        if (!replace_by_whole_file(f, name))
            file_failed("unable to open %s\n", name, errno);
        set_unfinished_file(nullptr, nullptr);
    }
    file_saved(run, name, size);
}

} // namespace

void write_ascii_files(LogRun &run)
{
    ChannelTexts texts[MAX_CHANNELS];
    // After texts, so that it goes first: the lines it filled ahead and the
    // files handed to its workers never outlive the texts and curves they
    // come from, however the save ends.
    Writer writer;
    const bool several_acquisitions = run.curve_count > run.channels;
    if (files_to_workers(writer, run, texts, several_acquisitions)) {
        write_files_on_workers(writer, run, texts);
        return;
    }
    int acquisition_number = 0;
    for (int curve_index = 0; curve_index < run.curve_count; curve_index += run.channels) {
        ++acquisition_number;
        for (int c = 0; c < run.channels; ++c) {
            format_file_name(run.ascii_file_name, run, true, acquisition_number, c + 1);
            WholeFile file;
            open_dialog_file(file, run.ascii_file_name);
            const bool header =
                run.given.header
                    ? run.given.header == 'y'
                    : ask_letter(run, "\nDO YOU WANT WANT THE HEADER INFO ATTACHED TO FILE Y/N?", 'y');
            TextBlock out = start_block(writer, file.stream);
            if (header) {
                const std::string head = ascii_file_head(run, c);
                block_put(out, head.data(), head.size());
            }
            const int next = curve_index + c + 1;
            write_point_lines(writer, run, c, run.curves[curve_index + c], texts, several_acquisitions, out,
                              next < run.curve_count ? run.curves[next] : nullptr);
            const bool written = block_finish(out);
            close_dialog_file(run, file, run.ascii_file_name, written);
        }
    }
}
