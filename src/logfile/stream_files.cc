#include "logfile/stream_files.h"

#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"
#include "bus/bus.h"
#include "logfile/index_file.h"
#include "logfile/logfile.h"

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
    open_index(run);
}

void make_room_for_acquisition(LogRun &, StreamFiles &, int) {}

void stream_acquisition_files(LogRun &run, StreamFiles &files, int acquisition_number,
                              unsigned char *const *curves)
{
    (void)files;
    for (int c = 0; c < run.channels; ++c)
        write_binary_file(run, acquisition_number, c, curves[c]);
}

void report_stream_files(LogRun &, StreamFiles &) {}

void finish_stream_files(LogRun &run, StreamFiles &files)
{
    close_index(run);
    progress_summary(run.files_saved, run.bytes_saved);
    report_older_files(run, files.ascii);
}
