#include "base/run_end.h"

#include <cstdio>
#include <cstdlib>

#include "base/progress.h"

namespace
{
RunEndHandler handler = nullptr;
}

void set_run_end_handler(RunEndHandler h) { handler = h; }

void end_run(int status)
{
    progress_end();
    std::fflush(stdout);
    if (handler)
        handler(status);
    std::exit(status);
}

void end_run_input_ended()
{
    progress_end();
    std::fflush(stdout);
    std::fputs("zrvlog: standard input ended before the question was answered\n", stderr);
    end_run(1);
}
