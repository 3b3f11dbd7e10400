#include "numtext/helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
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

inline void pause_briefly()
{
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    __builtin_ia32_pause();
#endif
}

// Waits until generation moves past seen: spins for a while (the next
// block comes soon), then sleeps in the atomic's wait.
unsigned next_generation(unsigned seen)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(2);
    for (int i = 0;; ++i) {
        const unsigned now = generation.load(std::memory_order_acquire);
        if (now != seen)
            return now;
        pause_briefly();
        if ((i & 1023) == 1023 && Clock::now() > until)
            break;
    }
    for (;;) {
        generation.wait(seen, std::memory_order_acquire);
        const unsigned now = generation.load(std::memory_order_acquire);
        if (now != seen)
            return now;
    }
}

void helper_body(int part)
{
    unsigned seen = 0;
    for (;;) {
        seen = next_generation(seen);
        const Job job = current;
        job.job(job.context, part);
        if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            pending.notify_one();
    }
}

void start_helpers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    const int wanted = std::min<int>(MOST_PARTS, cores >= 4 ? static_cast<int>(cores) / 2 : 1) - 1;
    for (int part = 1; part <= wanted; ++part) {
        if (!start_helper_thread(helper_body, part))
            break;
        started = part;
    }
}

} // namespace

int helper_parts()
{
    std::call_once(start_once, start_helpers);
    return started + 1;
}

void start_parts(HelperJob job, void *context)
{
    finish_parts();
    if (helper_parts() < 2)
        return;
    current = { job, context };
    pending.store(helper_parts() - 1, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
}

void finish_parts()
{
    for (int left; (left = pending.load(std::memory_order_acquire)) != 0;)
        pending.wait(left, std::memory_order_acquire);
}

void run_parts(HelperJob job, void *context)
{
    // Every helper takes a part of every job, so none can see a job twice.
    start_parts(job, context);
    job(context, 0);
    finish_parts();
}
