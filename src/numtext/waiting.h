// How the writers' threads wait for one another: the block helpers for the
// next job and their caller for its end, the file workers for the next
// file and the saving thread for a file done. A hand-over comes soon after
// the one before, and a sleep costs a wake-up, so a waiter spins a little
// first; then it sleeps on a condition variable until a change wakes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Spins until done() holds or limit has passed; false when it still does
// not hold.
template <class Done> bool spin_until(Done done, std::chrono::microseconds limit)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    for (int i = 0;; ++i) {
        if (done())
            return true;
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
        __builtin_ia32_pause();
#endif
        if ((i & 255) == 255) {
            if (Clock::now() > until)
                return false;
            // The thread it waits for may have been woken onto this very
            // core (the waker's, by the scheduler's choice): it runs only
            // when this one gives the core up, which a spin alone would
            // not do until its limit (saves of small files here lost 2 ms
            // at their end, one round in three).
            std::this_thread::yield();
        }
    }
}

// Where threads sleep that wait for a change of some atomics. A mutex and
// a condition variable rather than the atomics' own wait, whose emulation
// on some platforms (the Windows build's thread library) can miss a
// wake-up. The waker looks at sleepers after its change and the sleeper
// counts itself before it looks at the change a last time, both in one
// total order (sequentially consistent atomics), so no wake-up is missed
// and a waker with no sleeper takes no lock.
struct WaitPoint {
    std::mutex lock;
    std::condition_variable woken;
    std::atomic<int> sleepers { 0 };
};

// Waits until done() holds: spins for up to spin, then sleeps. done reads
// only sequentially consistent atomics that the changing thread stores
// before it calls wake_waiters.
template <class Done> void wait_until(WaitPoint &point, Done done, std::chrono::microseconds spin)
{
    if (spin_until(done, spin))
        return;
    std::unique_lock<std::mutex> lock(point.lock);
    point.sleepers.fetch_add(1);
    point.woken.wait(lock, done);
    point.sleepers.fetch_sub(1);
}

// After a change someone may wait for: wakes every sleeper, if there are
// any.
inline void wake_waiters(WaitPoint &point)
{
    if (point.sleepers.load() == 0)
        return;
    {
        const std::lock_guard<std::mutex> lock(point.lock);
    }
    point.woken.notify_all();
}
