// Inside the bus layer: the one wrapper every driver call is made through,
// and the plain write and read that the door's exchanges are built from.
// Phases include bus/bus.h, never this.
#pragma once

#include "bus/gpib.h"

// Makes one driver call and gives the status word it returned (for ibfind
// and ibdev, the descriptor). Every call the program makes on the driver
// passes here, so what each exchange must be checked for is checked once.
template <typename Operation> int driver_call(Operation operation) { return operation(); }

// Writes the text (without its terminating NUL) in one ibwrt; returns ibsta.
int send_command(int device, const char *text);

// One ibrd of at most count bytes; returns ibsta.
int read_response(int device, void *buffer, long count);

// How many bytes the latest read delivered (ibcntl), held to 0..most, so a
// driver's count never takes a reader past its buffer.
long delivered_bytes(long most);
