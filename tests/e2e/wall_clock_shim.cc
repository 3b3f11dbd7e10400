// A stand-in wall clock, preloaded into the program (LD_PRELOAD) by the
// clock tests: ZRV_TEST_WALL_CLOCK="START STEP" makes the n-th read of the
// time of day (gettimeofday, time, clock_gettime of CLOCK_REALTIME) give
// START + n x STEP seconds, as if the clock were set back or forward
// between any two reads. Every other clock is the system's.
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <sys/time.h>

namespace
{

std::atomic<long> reads { 0 };

// The time of day of this read, in whole seconds.
time_t next_wall_time()
{
    long start = 0;
    long step = 0;
    if (const char *text = std::getenv("ZRV_TEST_WALL_CLOCK")) {
        char *end = nullptr;
        start = std::strtol(text, &end, 10);
        step = std::strtol(end, nullptr, 10);
    }
    return static_cast<time_t>(start + reads.fetch_add(1) * step);
}

using ClockGetTime = int (*)(clockid_t, timespec *);

} // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec *now)
{
    if (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE) {
        now->tv_sec = next_wall_time();
        now->tv_nsec = 0;
        return 0;
    }
    static const auto system_clock = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return system_clock(clock, now);
}

int gettimeofday(timeval *now, void *)
{
    now->tv_sec = next_wall_time();
    now->tv_usec = 0;
    return 0;
}

time_t time(time_t *now)
{
    const time_t t = next_wall_time();
    if (now)
        *now = t;
    return t;
}
}
