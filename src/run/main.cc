// zrvlog: logs waveforms from a digital storage oscilloscope on GPIB.
#include "base/log_run.h"
#include "base/run_end.h"
#include "run/options.h"
#include "run/run.h"

namespace
{
// The run state lives for the whole process; it is large, so not on the stack.
LogRun run;
} // namespace

int main(int argc, char **argv)
{
    // The command line is read whole before anything touches the bus.
    RunOptions options;
    if (int status = read_options(argc, argv, options); status != OPTIONS_RUN)
        return status;
    run_sequence(run);
    end_run(0);
}
