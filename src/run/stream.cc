#include "run/stream.h"

#include <climits>
#include <cstdio>

#include "acquire/acquire.h"
#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "bus/bus.h"
#include "logfile/stream_files.h"

namespace
{

struct Idle {
    LogRun &run;
    StreamFiles &files;
    bool in_loop = true;  // the instrument is not yet back to local
    bool reading = false; // an acquisition's failure ends the run its own way
};

void report_while_waiting(void *context)
{
    auto *idle = static_cast<Idle *>(context);
    report_stream_files(idle->run, idle->files);
}

// A file that fails ends the stream where it is, from inside the loop or
// while the last files are written: the instrument goes to local as after
// the loop, and a line says what is kept. (An end by a signal has
// released the instrument and said so already.)
void end_of_a_failed_file(void *context, int status)
{
    auto *idle = static_cast<Idle *>(context);
    LogRun &run = idle->run;
    if (status == 0 || status >= 128 || idle->reading || run.channels < 1)
        return;
    if (idle->in_loop && run.bus)
        go_to_local(*run.bus);
    progress_hide();
    flush_standard_output();
    const int saved = run.files_saved / run.channels;
    if (saved == 0)
        std::fprintf(stderr, "zrvlog: the stream ends; no acquisition is saved\n");
    else
        std::fprintf(stderr, "zrvlog: the stream ends; acquisitions 1 to %d are saved, as the index lists\n",
                     saved);
}

// The end a stop asked by a signal gives, once every file is written.
void end_if_stopped(const LogRun &run)
{
    const int number = stop_signal();
    if (number == 0)
        return;
    progress_hide();
    flush_standard_output();
    const int done = run.channels > 0 ? run.curve_count / run.channels : 0;
    std::fprintf(stderr, "zrvlog: %s: the stream stopped after acquisition %d; its files are saved\n",
                 stop_signal_name(), done);
    end_run(128 + number);
}

} // namespace

void run_stream(LogRun &run)
{
    StreamFiles files;
    start_stream_files(run, files);
    Idle idle { run, files };
    const int32_t ring = stream_ring_acquisitions(run);
    const int32_t most = run.given.forever ? INT32_MAX / run.channels : run.curve_count / run.channels;
    let_terminate_stop(true);
    start_acquisitions(run, run.given.forever ? 0 : most);
    set_end_action(end_of_a_failed_file, &idle);
    int32_t done = 0;
    while (done < most && !stop_requested()) {
        const int acquisition_number = done + 1;
        make_room_for_acquisition(run, files, acquisition_number);
        if (!wait_for_turn(run, acquisition_number, report_while_waiting, &idle))
            break;
        unsigned char *const *buffers = &run.curves[(done % ring) * run.channels];
        idle.reading = true;
        const Acquired outcome = acquire_acquisition(run, acquisition_number, buffers);
        if (outcome != Acquired::done) {
            stop_at_failed_acquisition(run, outcome, acquisition_number);
            break;
        }
        idle.reading = false;
        ++done;
        stream_acquisition_files(run, files, acquisition_number, buffers);
        report_stream_files(run, files);
        progress_step(done, int64_t { done } * run.channels * run.record_bytes);
    }
    idle.reading = false;
    idle.in_loop = false;
    end_acquisitions(run, done);
    finish_stream_files(run, files);
    set_end_action(nullptr, nullptr);
    let_terminate_stop(false);
    end_if_an_acquisition_failed(run);
    end_if_stopped(run);
}
