// Inside the GPIB link: the bus error report.
#pragma once

// Prints the message and the decoded status of the latest driver call: the
// message, then ibsta with its named bits, iberr with its name and ibcntl.
void report_gpib_error(const char *message);
