// zrvlog: logs waveforms from a digital storage oscilloscope on GPIB.
#include "base/log_run.h"
#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "base/std_streams.h"
#include "base/terminal.h"
#include "run/directory.h"
#include "run/options.h"
#include "run/run.h"

namespace
{
// The run state lives for the whole process; it is large, so not on the stack.
LogRun run;
} // namespace

int main(int argc, char **argv)
{
    // Before anything opens a file: a closed standard stream's number must
    // not go to a data file.
    open_missing_standard_streams();
    install_signal_handlers();
    // The command line is read whole, and the files' folder made, before
    // anything touches the bus.
    RunOptions options;
    if (int status = read_options(argc, argv, options); status != OPTIONS_RUN)
        return status;
    if (!options.directory.empty() && !make_directory(options.directory))
        return 1;
    // A save given ahead must find its folder able to take the files before
    // any acquisition, so no curve is taken only to be lost.
    const bool saves = options.given.save == 'a' || options.given.save == 'b';
    if (saves && options.directory.empty() && !check_current_folder())
        return 1;
    progress_show(!options.quiet && stderr_is_terminal(), !options.quiet);
    if (options.scan)
        end_run(run_scan(options));
    run_sequence(run, options);
    end_run(0);
}
