// The start of each acquisition: at once, or (--every) at absolute times
// from the loop's start, so a late acquisition does not delay the ones
// after it.
#include <chrono>
#include <cstdio>
#include <thread>

#include "acquire/acquire.h"
#include "base/clock.h"
#include "base/signals.h"

namespace
{

// A stop request and the writers' reports are looked at this often while
// an acquisition waits for its time.
constexpr int64_t LOOK_MS = 20;

// "2026-12-31T21:30:00.123+01:00" as "12/31/26" and "21:30:00".
void date_time_of_start(const char *started, char (&date_text)[9], char (&time_text)[9])
{
    std::snprintf(date_text, sizeof date_text, "%.2s/%.2s/%.2s", started + 5, started + 8, started + 2);
    std::snprintf(time_text, sizeof time_text, "%.8s", started + 11);
}

} // namespace

bool wait_for_turn(LogRun &run, int acquisition_number, void (*idle)(void *), void *context)
{
    const int64_t every = run.given.every_ms;
    if (every > 0) {
        const int64_t due = run.start_ms + (acquisition_number - 1) * every;
        int64_t now = clock_ms();
        if (now > due && acquisition_number > 1)
            ++run.late_starts;
        while (now < due) {
            if (idle)
                idle(context);
            if (stop_requested())
                return false;
            const int64_t left = due - clock_ms();
            if (left > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(left < LOOK_MS ? left : LOOK_MS));
            now = clock_ms();
        }
    }
    if (run.given.every_ms == 0 && !run.given.stream)
        return true;
    char *started = run.started_at[(acquisition_number - 1) % MAX_CURVES];
    local_start_text(started);
    // A stream's files are written as they come: an ASCII header's date
    // line is its acquisition's start, the same moment as the index's.
    if (run.given.stream)
        date_time_of_start(started, run.date_text, run.time_text);
    return true;
}
