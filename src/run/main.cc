// zrvlog: logs waveforms from a digital storage oscilloscope on GPIB.
#include "base/log_run.h"
#include "base/run_end.h"
#include "run/run.h"

namespace {
// The run state lives for the whole process; it is large, so not on the stack.
LogRun run;
}

int main()
{
    run_sequence(run);
    end_run(0);
}
