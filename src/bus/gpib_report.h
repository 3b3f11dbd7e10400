// Inside the GPIB link: the bus error report.
#pragma once

#include <string>

// Prints the message and the decoded status of the latest driver call: the
// message, then ibsta with its named bits, iberr with its name and ibcntl.
void report_gpib_error(const char *message);

// Where a driver call went, for the line on standard error.
struct GpibPlace {
    std::string resource;   // as the operator named it ("GPIB0::7::INSTR"); "" when unknown
    std::string board_name; // "GPIB0"
    int pad = -1;           // primary address, -1 when unknown
    int sad = 0;            // secondary address as the driver takes it, 0: none
};

// Why the latest driver call failed, from its status word, error code and
// count, in words that name the board and address ("no listener at GPIB0
// address 7").
std::string gpib_failure_why(const GpibPlace &place, int status, int error, unsigned long count);

// The line on standard error beside the report, in the style every link
// writes: "zrvlog: GPIB0::7::INSTR: ibwrt failed: no listener at GPIB0
// address 7". call names the driver call ("ibrd").
void say_gpib_failure(const GpibPlace &place, const char *call);
