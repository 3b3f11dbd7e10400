// The command exchange every acquisition phase uses.
#pragma once

#include "run/log_run.h"

// Sends the text to the instrument; a failed write ends the run through
// abort_run with the failure message.
void send_or_abort(const LogRun &run, const char *text, const char *failure);
