#include "logfile/file_failed.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"

void file_failed(const char *line, const char *name, int error)
{
    progress_hide();
    std::printf(line, name);
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: %s\n", name, std::strerror(error ? error : EIO));
    end_run(1);
}
