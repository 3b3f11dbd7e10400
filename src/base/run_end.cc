#include "base/run_end.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/progress.h"

namespace
{
RunEndHandler handler = nullptr;
FILE *unfinished_file = nullptr;
const char *unfinished_name = nullptr;

int output_error = 0; // the reason of the first failed flush of standard output

void (*end_action)(void *, int) = nullptr;
void *end_action_context = nullptr;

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

void flush_standard_output()
{
    errno = 0;
    if (std::fflush(stdout) != 0 && output_error == 0)
        output_error = errno ? errno : EIO;
}

void set_unfinished_file(FILE *file, const char *temporary_name)
{
    unfinished_file = file;
    unfinished_name = temporary_name;
}

void set_end_action(void (*action)(void *, int), void *context)
{
    end_action = action;
    end_action_context = context;
}

void end_run(int status)
{
    if (end_action) {
        // Once: what it does may end the run itself.
        void (*action)(void *, int) = end_action;
        end_action = nullptr;
        action(end_action_context, status);
    }
    remove_unfinished_file();
    progress_end();
    // What standard output did not take (a full device, a closed pipe) is a
    // failure too: nothing the operator must read may be lost in silence.
    flush_standard_output();
    if (output_error || std::ferror(stdout)) {
        std::fprintf(stderr, "zrvlog: cannot write standard output: %s\n",
                     output_error ? std::strerror(output_error) : "write error");
        std::clearerr(stdout);
        output_error = 0;
        if (status == 0)
            status = 1;
    }
    if (handler)
        handler(status);
    std::exit(status);
}

void end_run_input_ended(const char *lost)
{
    progress_end();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: standard input ended before the question was answered%s%s\n",
                 lost ? "; " : "", lost ? lost : "");
    end_run(1);
}
