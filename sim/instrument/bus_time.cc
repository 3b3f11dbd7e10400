#include "bus_time.h"

#include <algorithm>

namespace sim
{

namespace
{

// A wait shorter than this costs more than it is worth (a sleep has its own
// cost and its wake-up latency); it is left in the schedule and paid by the
// next transfer.
constexpr Clock::duration SHORTEST_SLEEP = std::chrono::microseconds(20);

} // namespace

Time schedule_transfer(BusTime &bus, Time now, Clock::duration time)
{
    // The start: the previous transfer's end plus the caller's time since
    // that call returned, less what its sleep overslept. Both terms are equal
    // when that call slept; without a sleep, bytes still due come first.
    const Time start = std::max(bus.due + (now - bus.left), now - bus.overslept);
    const Clock::duration credited = std::min(bus.work_credit, time);
    bus.work_credit -= credited;
    time -= credited;
    bus.due = start + time;
    return bus.due;
}

void transfer_returned(BusTime &bus, Time now, bool slept)
{
    const Clock::duration late = std::max(now - bus.due, Clock::duration::zero());
    // A sleep's lateness is the driver's; without a sleep what is left to
    // take back can only shrink: a call's own slowness never adds to it.
    bus.overslept = slept ? late : std::min(bus.overslept, late);
    bus.left = now;
}

void instrument_worked(BusTime &bus, Clock::duration work) { bus.work_credit = work; }

void move_bytes(BusTime &bus, Clock::duration time, Time began)
{
    const Time due = schedule_transfer(bus, began, time);
    const bool slept = due - Clock::now() >= SHORTEST_SLEEP;
    if (slept)
        sleep_until_precise(due);
    transfer_returned(bus, Clock::now(), slept);
}

} // namespace sim
