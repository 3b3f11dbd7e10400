// The bus's sleeps on Windows: the thread sleeps until the deadline with the
// system's timer, which may wake it a timer tick late. The schedule takes
// such lateness back in the transfers that follow, so the bus keeps its rate
// over a run all the same.
#include "bus_time.h"

#include <thread>

namespace sim
{

void sleep_until_precise(Time until) { std::this_thread::sleep_until(until); }

} // namespace sim
