// The virtual instrument's sleeps and waits, as precise as the system lets
// them be: the platform files sleep_posix.cc and sleep_win32.cc.
#pragma once

#include <chrono>

namespace sim
{

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// Sleeps until the time, with the finest timer the system gives.
void sleep_until_precise(Time until);

// Makes the calling thread's timers as precise as the system lets them be
// (on Linux the kernel may otherwise wake a thread up to 50 us late to
// gather wake-ups); gives what restore_timers takes to undo it. For the
// driver's waits, so that the program's own stay as they were.
long fine_timers();
void restore_timers(long saved);

} // namespace sim
