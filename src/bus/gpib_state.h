// Inside the GPIB link: what an open link keeps, and what its files share
// (gpib_link.cc: the link's operations; gpib_scan.cc: --scan).
#pragma once

#include "bus/gpib_report.h"
#include "bus/link.h"

struct GpibState : LinkState {
    int board = -1;
    int device = -1;
    int timeout_code = 13; // T10s, or the code --timeout chose
    GpibPlace place;       // for the line on standard error
};

inline GpibState &gpib_state(Bus &bus) { return static_cast<GpibState &>(*bus.state); }

// The driver's time-out code at or above ms (T1s to T1000s).
int gpib_timeout_code(int ms);

// Takes the given descriptors offline, in that order (a negative one is not
// open).
void take_offline(int first, int second);

// The report of a failed call, on standard output, and its line on standard
// error; when --timeout chose the time-out and the call ended at it, one
// more line naming it.
void report_gpib_failure(Bus &bus, const char *call, const char *message);

// --scan on the board the resource names (gpib_scan.cc).
int gpib_scan(Bus &bus, const Resource &resource);
