// The sleeps on Windows: the thread sleeps until the deadline with the
// system's timer, which may wake it a timer tick late; the bus schedule takes
// such lateness back in the transfers that follow, so the bus keeps its rate
// over a run all the same. The timer's precision is the system's: nothing to
// change for a wait.
#include "sleep.h"

#include <thread>

namespace sim
{

void sleep_until_precise(Time until) { std::this_thread::sleep_until(until); }

long fine_timers() { return 0; }

void restore_timers(long) {}

} // namespace sim
