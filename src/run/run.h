// One run of zrvlog: the phases in their fixed order.
#pragma once

#include "base/log_run.h"
#include "run/options.h"

// Sets the start values and runs every phase once, at the address and with
// the answers the options give (the defaults: board GPIB0, address 1, every
// question asked). Returns at a normal end; every other end goes through
// end_run inside a phase.
void run_sequence(LogRun &run, const RunOptions &options = {});

// --scan: lists what answers on the bus the options name and gives the exit
// status (bus.h, scan_bus).
int run_scan(const RunOptions &options);
