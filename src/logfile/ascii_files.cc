#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "logfile/logfile.h"
#include "logfile/point_lines.h"
#include "logfile/waveform_file.h"

namespace {

std::size_t text_length(const char *text, std::size_t size)
{
    const void *end = std::memchr(text, '\0', size);
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - text) : size;
}

// id_text, date and time, the preamble, the curve block header; the texts
// are written as bytes, never used as formats.
void put_header(TextBlock &out, const LogRun &run, int c)
{
    block_put(out, run.id_text, text_length(run.id_text, sizeof run.id_text));
    block_put(out, "\n", 1);
    block_put(out, run.date_text, text_length(run.date_text, sizeof run.date_text));
    block_put(out, ",", 1);
    block_put(out, run.time_text, text_length(run.time_text, sizeof run.time_text));
    block_put(out, "\n", 1);
    block_put(out, run.preambles[c], static_cast<std::size_t>(run.preamble_length[c]));
    block_put(out, "\n", 1);
    char header[CURVE_HEADER_MAX + 1];
    std::size_t n = format_curve_header(header, ":;", run.record_bytes);
    header[n++] = '\n';
    block_put(out, header, n);
}

// Lines filled ahead never outlive the texts and curves they come from,
// however the save ends.
struct AheadDropped {
    AheadDropped() = default;
    AheadDropped(const AheadDropped &) = delete;
    AheadDropped &operator=(const AheadDropped &) = delete;
    ~AheadDropped() { drop_lines_ahead(); }
};

} // namespace

void write_ascii_files(LogRun &run)
{
    ChannelTexts texts[MAX_CHANNELS];
    const AheadDropped dropped; // after texts, so it goes first
    const bool several_acquisitions = run.curve_count > run.channels;
    int acquisition_number = 0;
    for (int curve_index = 0; curve_index < run.curve_count; curve_index += run.channels) {
        ++acquisition_number;
        for (int c = 0; c < run.channels; ++c) {
            format_file_name(run.ascii_file_name, "hlv%d-%d.dat", acquisition_number, c + 1);
            open_waveform_file(run, run.ascii_file_name);
            const bool header =
                run.given.header
                    ? run.given.header == 'y'
                    : ask_letter(run, "\nDO YOU WANT WANT THE HEADER INFO ATTACHED TO FILE Y/N?", 'y');
            TextBlock out = start_block(run.log_file);
            if (header)
                put_header(out, run, c);
            const int next = curve_index + c + 1;
            write_point_lines(run, c, run.curves[curve_index + c], texts, several_acquisitions, out,
                              next < run.curve_count ? run.curves[next] : nullptr);
            const bool written = block_finish(out);
            close_waveform_file(run, run.ascii_file_name, written);
        }
    }
}
