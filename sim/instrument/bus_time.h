// The time the bus takes to move bytes at its rate, kept as a schedule.
//
// Bytes are due one after another at the rate: a transfer's last byte is due
// its bytes' time after the previous transfer's last byte, plus whatever time
// the caller spent between the two calls. The bus waits for its caller but
// never runs ahead of the rate: time it stood idle buys no speed later.
//
// The driver's own lateness is not the bus's: when a sleep wakes after its
// deadline, the following transfers take the lateness back (they end when
// their bytes are due, not that much later), so one late wake-up is not
// repeated in every call after it. Nothing else is taken back, and never more
// than the latest sleep overslept.
//
// A real instrument works while the bus moves bytes: it makes the next bytes
// of a reply while the bus moves the last ones, and it carries out a command
// while the next one comes in. The virtual one does all its work on a
// message when the message arrives; that work is credited to the bytes that
// follow on the bus (the reply, for a query), so it counts against their bus
// time instead of adding to it. Whatever those bytes do not cover adds as it
// would on a real bus, and the credit ends with the next message.
//
// The functions take explicit times so that the arithmetic can be tested;
// move_bytes is the whole of it with the clock and the sleep.
#pragma once

#include "sleep.h"

namespace sim
{

struct BusTime {
    Time due {};                    // when the bytes scheduled so far are due
    Time left {};                   // when the latest transfer gave the bus back to its caller
    Clock::duration overslept {};   // lateness of the latest sleep, not yet taken back
    Clock::duration work_credit {}; // the instrument's work on the latest message, not yet set against bytes
};

// A transfer whose caller came at `now` with bytes that take `time` at the
// bus rate. Gives when its last byte is due, and makes that the schedule's
// end.
Time schedule_transfer(BusTime &bus, Time now, Clock::duration time);

// The transfer's call gives the bus back at `now`, after sleeping until its
// due time (slept) or without a sleep.
void transfer_returned(BusTime &bus, Time now, bool slept);

// A message reached the instrument, which spent `work` on it (carrying it
// out, making its reply).
void instrument_worked(BusTime &bus, Clock::duration work);

// Moves the bytes, which began to move at `began`: schedules them, sleeps
// until they are due unless that is too short to be worth a sleep (what is
// left is then due in the next transfer), and gives the bus back.
void move_bytes(BusTime &bus, Clock::duration time, Time began);

} // namespace sim
