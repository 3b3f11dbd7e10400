// zrvlog's command line. With no arguments a run is the interactive dialog
// alone; options only ever answer ahead what the dialog would ask, and every
// one is read and checked here, before anything touches the bus.
#pragma once

// What the command line asks of the run. Each option the program learns
// adds its field here, its definition in read_options and its line in the
// manual page.
struct RunOptions {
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
