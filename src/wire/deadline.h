// The end of a whole operation, shared by the socket files and the record
// reader: each wait gets what is left of one time budget, so an operation made
// of many waits still ends when its caller said.
#pragma once

#include <chrono>

namespace wire
{

struct Deadline {
    bool forever = false; // a negative time-out: no limit
    std::chrono::steady_clock::time_point end;
};

inline Deadline deadline_after(int timeout_ms)
{
    Deadline d;
    d.forever = timeout_ms < 0;
    if (!d.forever)
        d.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    return d;
}

// Milliseconds left, rounded up so a wait never ends just short of the
// deadline and spins; 0 once it has passed, -1 for no limit.
inline int remaining_ms(const Deadline &d)
{
    if (d.forever)
        return -1;
    auto left = d.end - std::chrono::steady_clock::now();
    if (left <= left.zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

inline bool passed(const Deadline &d) { return !d.forever && std::chrono::steady_clock::now() >= d.end; }

} // namespace wire
