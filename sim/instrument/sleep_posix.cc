// The sleeps on Linux and other POSIX systems: an absolute deadline on the
// monotonic clock, so that a sleep interrupted by a signal does not start its
// time again, and on Linux the calling thread's timer slack made as small as
// it goes while the driver sleeps or waits.
#include "sleep.h"

#include <cerrno>
#include <ctime>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace sim
{

long fine_timers()
{
#ifdef __linux__
    const long saved = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    return saved;
#else
    return 0;
#endif
}

void restore_timers(long saved)
{
#ifdef __linux__
    if (saved > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved), 0, 0, 0);
#else
    (void)saved;
#endif
}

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
    const long saved = fine_timers();
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
    restore_timers(saved);
}

} // namespace sim
