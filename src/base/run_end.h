// The one way every run ends. It flushes standard output and ends the
// process with the given status. A test or fuzz harness may install its own
// handler, which must not return (it unwinds back to the harness).
#pragma once

using RunEndHandler = void (*)(int status);

[[noreturn]] void end_run(int status);

// Ends the run with status 1 after telling the operator, on standard error,
// that standard input ended while a question still needed an answer.
[[noreturn]] void end_run_input_ended();

// nullptr restores the default (flush, then exit).
void set_run_end_handler(RunEndHandler handler);
