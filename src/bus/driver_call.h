// Inside the GPIB link: the one wrapper every driver call is made through.
#pragma once

#include "base/signals.h"
#include "bus/gpib.h"

// Makes one driver call and gives the status word it returned (for ibfind
// and ibdev, the descriptor). Every call the program makes on the driver
// passes here, so what each exchange must be checked for is checked once.
// A signal noted meanwhile (the call may have blocked) ends the run here,
// once the call has returned. check_signal false: the caller checks, once it
// has kept a descriptor the call opened, so that the end releases it.
template <typename Operation> int driver_call(Operation operation, bool check_signal = true)
{
    const int result = operation();
    if (check_signal)
        end_run_if_signalled();
    return result;
}
