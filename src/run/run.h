// One run of zrvlog: the phases in their fixed order.
#pragma once

#include "base/log_run.h"

// Sets the start values and runs every phase once. Returns at a normal end;
// every other end goes through end_run inside a phase.
void run_sequence(LogRun &run);
