// The save phase's queries whose replies are kept (the preambles, the scale
// values): each reply read to its end and checked before it is used, or the
// run ended with the reply named.
#pragma once

#include "base/log_run.h"

// Sends query and reads its reply whole into reply, at most
// REPLY_MOST_BYTES (reply holds that many). A failed write or read ends the
// run through the bus report with write_failure or read_failure; a reply
// that goes on past the bound ends it through refuse_reply. Returns the
// reply's length; no NUL is added.
long query_whole_reply(LogRun &run, const char *query, const char *write_failure, char *reply,
                       const char *read_failure, const char *what, const char *source);

// A reply that cannot be used: one line on standard error naming it and its
// source and showing (the start of) its bytes, escaped ("zrvlog: the scale
// reply for CH1 does not give five finite numbers: "\n""), then the
// instrument and the board offline and status 1. It comes before any file
// of the save is written, so none is left.
[[noreturn]] void refuse_reply(LogRun &run, const char *what, const char *source, const char *why,
                               const char *bytes, long count);
