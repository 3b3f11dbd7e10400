// The one way every run ends. It removes an unfinished file, flushes
// standard output and ends the process with the given status. A test or fuzz harness may install its own
// handler, which must not return (it unwinds back to the harness).
#pragma once

#include <cstdio>

using RunEndHandler = void (*)(int status);

[[noreturn]] void end_run(int status);

// Ends the run with status 1 after telling the operator, on standard error,
// that standard input ended while a question still needed an answer, and
// what that loses when lost is given ("5 curves not saved").
[[noreturn]] void end_run_input_ended(const char *lost = nullptr);

// A file being written under a temporary name: any end of the run before it
// is put in place closes it (when file is not nullptr) and removes it, so
// no partial file is ever left. nullptr for both: none any more.
void set_unfinished_file(FILE *file, const char *temporary_name);

// Flushes standard output. A failure (a full device) is kept, with its
// reason, for the end, which then says so and ends with status 1.
void flush_standard_output();

// nullptr restores the default (flush, then exit).
void set_run_end_handler(RunEndHandler handler);

// What an end does first, once, while a part of the run that holds the bus
// open has it set (a stream's loop, whose files may fail while it runs):
// action(context, status). nullptr: nothing.
void set_end_action(void (*action)(void *context, int status), void *context);
