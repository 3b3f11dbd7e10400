#include "logfile/stream_files.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/progress.h"
#include "base/run_end.h"
#include "bus/bus.h"
#include "logfile/file_pool.h"
#include "logfile/index_file.h"
#include "logfile/logfile.h"
#include "logfile/waveform_file.h"
#include "numtext/text_block.h"

namespace
{

// An ASCII file whose texts are not all made (memory was short): written
// here, its texts made as the lines need them.
void write_ascii_here(LogRun &run, StreamFiles &files, int acquisition_number, int c,
                      const unsigned char *curve)
{
    format_file_name(run.ascii_file_name, run, true, acquisition_number, c + 1);
    open_waveform_file(run, run.ascii_file_name);
    TextBlock out = start_block(files.writer, run.log_file);
    if (files.header) {
        const std::string head = ascii_file_head(run, c);
        block_put(out, head.data(), head.size());
    }
    write_point_lines(files.writer, run, c, curve, files.texts, true, out, nullptr);
    const bool written = block_finish(out);
    close_waveform_file(run, run.ascii_file_name, written);
}

} // namespace

void start_stream_files(LogRun &run, StreamFiles &files)
{
    files.ascii = run.given.save == 'a';
    files.header = run.given.header == 'y';
    // The preamble and scale queries choose each channel as the source and
    // turn headers on: the loop's transfer set-up is sent again after them.
    char source[sizeof run.source];
    std::memcpy(source, run.source, sizeof source);
    capture_preambles(run);
    if (files.ascii)
        query_scale_values(run);
    std::memcpy(run.source, source, sizeof source);
    std::snprintf(run.command, sizeof run.command, "DATA:SOURCE %s;:HEADER OFF", run.source);
    send_or_abort(*run.bus, run.command, "Unable to Setup Data Source");
    // The pool holds every file of the ring, so that only the wait before
    // an acquisition's read ever waits for the files.
    pool_hold(files.writer, stream_ring_acquisitions(run) * run.channels);
    if (files.ascii) {
        const int acquisitions = run.given.forever ? INT_MAX : run.curve_count / run.channels;
        files.on_workers = prepare_stream_texts(files.writer, run, files.texts, acquisitions);
    }
    want_index(run);
}

void make_room_for_acquisition(LogRun &run, StreamFiles &files, int acquisition_number)
{
    const int ring = stream_ring_acquisitions(run);
    if (acquisition_number <= ring)
        return;
    // The files of the acquisition whose buffers this one reads into.
    const uint64_t needed =
        static_cast<uint64_t>(acquisition_number - ring) * static_cast<uint64_t>(run.channels);
    pool_report_done(files.writer, run);
    if (pool_reported(files.writer) >= needed)
        return;
    if (!files.said_waiting) {
        files.said_waiting = true;
        progress_hide();
        flush_standard_output();
        std::fprintf(stderr,
                     "zrvlog: the files are more than %d curves behind the instrument: the acquisitions wait "
                     "for them from acquisition %d on\n",
                     STREAM_BEHIND_CURVES, acquisition_number);
    }
    pool_wait_reported(files.writer, run, needed);
}

void stream_acquisition_files(LogRun &run, StreamFiles &files, int acquisition_number,
                              unsigned char *const *curves)
{
    PoolFile file;
    for (int c = 0; c < run.channels; ++c) {
        if (files.ascii && !files.on_workers) {
            write_ascii_here(run, files, acquisition_number, c, curves[c]);
            continue;
        }
        format_file_name(files.ascii ? run.ascii_file_name : run.binary_file_name, run, files.ascii,
                         acquisition_number, c + 1);
        if (files.ascii) {
            file.kind = PoolKind::ascii;
            file.name = run.ascii_file_name;
            file.head = files.header ? ascii_file_head(run, c) : std::string();
            file.texts = point_line_texts(c, files.texts);
            file.samples = curves[c];
            file.width = run.width;
            file.count = point_lines_count(run);
        } else {
            file.kind = PoolKind::binary;
            file.name = run.binary_file_name;
            file.head = binary_file_head(run, c);
            file.data = curves[c];
            // The data bytes and the byte that followed them on the bus.
            file.count = (run.record_bytes > 0 ? run.record_bytes : 0) + 1;
        }
        pool_write(files.writer, run, file);
    }
}

void report_stream_files(LogRun &run, StreamFiles &files) { pool_report_done(files.writer, run); }

void finish_stream_files(LogRun &run, StreamFiles &files)
{
    pool_finish(files.writer, run);
    close_index(run);
    progress_summary(run.files_saved, run.bytes_saved);
    report_older_files(run, files.ascii);
}
