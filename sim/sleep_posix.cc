// The bus's sleeps on Linux and other POSIX systems: an absolute deadline on
// the monotonic clock, so that a sleep interrupted by a signal does not start
// its time again, and on Linux with the calling thread's timer slack made as
// small as it goes for the sleep (by default the kernel may wake a thread up
// to 50 us late to gather wake-ups). The thread's own slack is given back
// afterwards: the program's other waits stay as they were.
#include "bus_time.h"

#include <cerrno>
#include <ctime>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace sim
{

void sleep_until_precise(Time until)
{
    // The steady clock and CLOCK_MONOTONIC count the same time; taking the
    // distance from one reading of each keeps this true for any epoch.
    timespec mono {};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const Clock::duration left = until - Clock::now();
    if (left <= Clock::duration::zero())
        return;
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + mono.tv_nsec;
    timespec target {};
    target.tv_sec = mono.tv_sec + static_cast<time_t>(ns / 1000000000);
    target.tv_nsec = static_cast<long>(ns % 1000000000);
#ifdef __linux__
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
#endif
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
#ifdef __linux__
    if (slack > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
#endif
}

} // namespace sim
