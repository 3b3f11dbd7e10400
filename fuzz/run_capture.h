// What both fuzz harnesses need around a run in-process: an end of the run
// that unwinds back to the harness, and standard output and error caught
// in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zfuzz
{

// Thrown by the run-end handler a harness installs (set_run_end_handler).
struct RunEnded {
    int status;
};

inline void throw_end(int status) { throw RunEnded { status }; }

// Swaps a standard stream (the glibc variable stdout or stderr) for a
// memory stream until finish() gives back what the run wrote to it.
struct Capture {
    FILE *&stream;
    FILE *saved;
    char *data = nullptr;
    std::size_t size = 0;

    explicit Capture(FILE *&s) : stream(s), saved(s)
    {
        std::fflush(s);
        stream = open_memstream(&data, &size);
    }
    std::string finish()
    {
        std::fclose(stream);
        stream = saved;
        std::string text(data, size);
        std::free(data);
        return text;
    }
};

} // namespace zfuzz
