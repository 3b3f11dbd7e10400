#include "base/run_end.h"

#include <cstdio>
#include <cstdlib>

#include "base/progress.h"

namespace
{
RunEndHandler handler = nullptr;
FILE *unfinished_file = nullptr;
const char *unfinished_name = nullptr;

void remove_unfinished_file()
{
    if (unfinished_file)
        std::fclose(unfinished_file);
    if (unfinished_name)
        std::remove(unfinished_name);
    unfinished_file = nullptr;
    unfinished_name = nullptr;
}
} // namespace

void set_run_end_handler(RunEndHandler h) { handler = h; }

void set_unfinished_file(FILE *file, const char *temporary_name)
{
    unfinished_file = file;
    unfinished_name = temporary_name;
}

void end_run(int status)
{
    remove_unfinished_file();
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
