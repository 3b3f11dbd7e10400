#include "numtext/helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "numtext/helper_thread.h"

namespace
{

// The caller and three helpers: more were not faster here, the kernel's
// copy of the block being the larger share.
constexpr int MOST_PARTS = 4;

struct Job {
    HelperJob job = nullptr;
    void *context = nullptr;
};

Job current;
std::atomic<unsigned> generation { 0 };
std::atomic<int> pending { 0 };
int started = 0; // helpers running, 0 to MOST_PARTS - 1
std::once_flag start_once;
// The sleeps after the spin: a mutex and condition variables rather than
// the atomics' own wait, whose emulation on some platforms (the Windows
// build's thread library) can miss a wake-up and hang. Every change a
// sleeper waits for is made, or followed, under the mutex before the
// notify, so none is missed.
// Never destroyed: helpers may still sleep on them while the process ends
// (destroying a condition variable someone waits on can block for ever).
struct Sleep {
    std::mutex lock;
    std::condition_variable job_posted, job_done;
};
Sleep &sleep_state()
{
    static Sleep *const state = new Sleep;
    return *state;
}

// The next block comes soon: a spin this long before a sleep.
constexpr std::chrono::microseconds SPIN_LIMIT { 2000 };

// Waits until generation moves past seen: spins, then sleeps.
unsigned next_generation(unsigned seen)
{
    auto moved = [seen] { return generation.load(std::memory_order_acquire) != seen; };
    if (!spin_until(moved, SPIN_LIMIT)) {
        Sleep &sleep = sleep_state();
        std::unique_lock<std::mutex> lock(sleep.lock);
        sleep.job_posted.wait(lock, moved);
    }
    return generation.load(std::memory_order_acquire);
}

void helper_body(int part)
{
    unsigned seen = 0;
    for (;;) {
        seen = next_generation(seen);
        const Job job = current;
        job.job(job.context, part);
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Sleep &sleep = sleep_state();
            {
                const std::lock_guard<std::mutex> lock(sleep.lock);
            }
            sleep.job_done.notify_all();
        }
    }
}

void start_helpers()
{
    const int wanted = std::clamp(writer_threads(), 1, MOST_PARTS) - 1;
    for (int part = 1; part <= wanted; ++part) {
        if (!start_helper_thread(helper_body, part))
            break;
        started = part;
    }
}

thread_local bool alone = false;

} // namespace

int writer_threads()
{
    const char *text = std::getenv("ZRV_WRITER_THREADS");
    char *end = nullptr;
    const long given = text ? std::strtol(text, &end, 10) : -1;
    if (text && end != text && *end == '\0' && given >= 0 && given <= MOST_PARTS)
        return static_cast<int>(given);
    return std::min<int>(MOST_PARTS, static_cast<int>(std::thread::hardware_concurrency() / 2));
}

int helper_parts()
{
    if (alone)
        return 1;
    std::call_once(start_once, start_helpers);
    return started + 1;
}

void work_alone_on_this_thread() { alone = true; }

void start_parts(HelperJob job, void *context)
{
    finish_parts();
    if (helper_parts() < 2)
        return;
    current = { job, context };
    pending.store(helper_parts() - 1, std::memory_order_relaxed);
    Sleep &sleep = sleep_state();
    {
        const std::lock_guard<std::mutex> lock(sleep.lock);
        generation.fetch_add(1, std::memory_order_release);
    }
    sleep.job_posted.notify_all();
}

void finish_parts()
{
    auto done = [] { return pending.load(std::memory_order_acquire) == 0; };
    if (!spin_until(done, SPIN_LIMIT)) {
        Sleep &sleep = sleep_state();
        std::unique_lock<std::mutex> lock(sleep.lock);
        sleep.job_done.wait(lock, done);
    }
}

void run_parts(HelperJob job, void *context)
{
    // Every helper takes a part of every job, so none can see a job twice.
    start_parts(job, context);
    job(context, 0);
    finish_parts();
}
