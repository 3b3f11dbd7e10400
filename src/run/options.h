// zrvlog's command line. With no arguments a run is the interactive dialog
// alone; options say where the instrument is, answer ahead what the dialog
// would ask, and choose where the files go. Every one is read and checked
// here, before anything touches the bus.
#pragma once

#include <string>

#include "base/log_run.h"
#include "bus/resource.h"

// What the command line asks of the run. Each option the program learns
// adds its field here, its definition in read_options and its line in the
// manual page.
struct RunOptions {
    // Where the instrument is: --resource, or --board, --address and
    // --secondary (board GPIB0, address 1 by default); its time-out,
    // --timeout.
    Resource resource = gpib_resource("GPIB0", 1, 0);
    GivenAnswers given {}; // --source, --width, --count, --save, --header, --no-wait
    std::string directory; // -C: where the files go; empty: the current folder
    bool quiet = false;    // --quiet: no progress line and no summary
    bool scan = false;     // --scan: list what answers on the bus and run nothing else
};

// Exit status of a command line zrvlog cannot take.
constexpr int EXIT_USAGE = 2;
// read_options' result when the run goes ahead.
constexpr int OPTIONS_RUN = -1;

// Reads argv into options. Returns OPTIONS_RUN when the run goes ahead;
// otherwise the exit status after --help or --version (0, their text on
// standard output) or after one line on standard error saying what is wrong
// with the command line (EXIT_USAGE).
int read_options(int argc, char **argv, RunOptions &options);
