#include "run/stream.h"

#include <climits>
#include <cstdio>

#include "acquire/acquire.h"
#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "logfile/stream_files.h"

namespace
{

struct Idle {
    LogRun &run;
    StreamFiles &files;
};

void report_while_waiting(void *context)
{
    auto *idle = static_cast<Idle *>(context);
    report_stream_files(idle->run, idle->files);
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
    int32_t done = 0;
    while (done < most && !stop_requested()) {
        const int acquisition_number = done + 1;
        make_room_for_acquisition(run, files, acquisition_number);
        if (!wait_for_turn(run, acquisition_number, report_while_waiting, &idle))
            break;
        unsigned char *const *buffers = &run.curves[(done % ring) * run.channels];
        const Acquired outcome = acquire_acquisition(run, acquisition_number, buffers);
        if (outcome != Acquired::done) {
            stop_at_failed_acquisition(run, outcome, acquisition_number);
            break;
        }
        ++done;
        stream_acquisition_files(run, files, acquisition_number, buffers);
        report_stream_files(run, files);
        progress_step(done, int64_t { done } * run.channels * run.record_bytes);
    }
    end_acquisitions(run, done);
    finish_stream_files(run, files);
    let_terminate_stop(false);
    end_if_an_acquisition_failed(run);
    end_if_stopped(run);
}
