// Ctrl-C, SIGTERM, SIGQUIT and SIGHUP (on Windows the console's Ctrl-C,
// Ctrl-Break and close). Their handler only notes them; the run acts on the
// note where that is safe: after every driver call, at every console read
// and before a finished file is put in place. So no driver call and no stdio happens in
// a handler, and a signal that arrives while a call blocks takes effect
// when the call returns.
#pragma once

// Installs the handlers (a signal ignored at start stays ignored), and
// ignores SIGPIPE and SIGXFSZ: a write to a closed pipe or beyond the file
// size limit then fails like any other, and the run ends as a failed write
// does. Called once, at the start of the program; in-process tests never
// call it.
void install_signal_handlers();

// While the acquisitions run (allowed), a first Ctrl-C asks the loop to stop
// after the acquisition in progress instead of ending the run; a blocking
// driver call then goes on to its end. Elsewhere a signal cuts a blocking
// read short, so it ends the run at a prompt too.
void allow_stop_request(bool allowed);
bool stop_requested();

// A stream's loop: SIGTERM asks it to stop too (the files of the
// acquisitions done are then written before the run ends).
void let_terminate_stop(bool stops);

// The signal that asked the loop to stop (SIGNAL_INTERRUPT or
// SIGNAL_TERMINATE), 0 when none did; and its name ("SIGINT").
int stop_signal();
const char *stop_signal_name();

// When a signal that ends the run has arrived: the release set by the bus
// (the instrument and then the board offline), one line on standard error,
// and end_run (which removes an unfinished file) with 128 + its number.
// Returns at once otherwise.
void end_run_if_signalled();

// Called by the console after its input ended: a signal that cut a console
// read short may be noted a moment later on some platforms.
void settle_console_signal();

// The release an end by signal makes first, with its context; the bus sets
// it as it opens. It gives what it released, for the line ("the instrument
// and the board are offline"), or null when nothing was open.
void set_signal_release(const char *(*release)(void *context), void *context);

// Internal to the platform files: notes a signal (async-signal-safe). number
// is SIGNAL_INTERRUPT, SIGNAL_TERMINATE, SIGNAL_QUIT or SIGNAL_HANGUP.
constexpr int SIGNAL_HANGUP = 1;
constexpr int SIGNAL_INTERRUPT = 2;
constexpr int SIGNAL_QUIT = 3;
constexpr int SIGNAL_TERMINATE = 15;
void note_signal(int number);
bool signal_noted();
void set_stop_allowed_flag(bool allowed);
