// What the two programs' command lines share beyond the parser: the end of
// a run that only printed --help or --version.
#pragma once

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

// Prints the text CLI11 holds for --help or --version on standard output and
// gives the status to end with: CLI11's, or 1 with one line on standard
// error when the text never reached its reader (a full device, a closed
// pipe), since help that was not read is not a success.
inline int printed_status(const CLI::App &app, const CLI::Success &printed, const char *program)
{
    errno = 0;
    const int status = app.exit(printed);
    if (!std::cout.flush()) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                     errno ? std::strerror(errno) : "write error");
        return 1;
    }
    return status;
}
