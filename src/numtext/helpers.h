// A few helper threads that share the work of filling one block with the
// calling thread: each fills a piece of its own, so the piece is in that
// core's cache when its own work is done. Started on first use, they wait
// for the next job (a short spin first, since blocks follow one another
// closely) and end with the process.
#pragma once

#include <chrono>

// The one count both writers' threads follow: the unattended save's file
// workers and the parts of a block (at least 1). Half the machine's cores,
// at most 4; or what ZRV_WRITER_THREADS says (0 to 4), which the tests and
// CI set so that the parallel paths run with 1, 2 and 4 threads on any
// machine. Read once, at the first start of either kind of thread.
int writer_threads();

// A part of a job: part runs from 0 to helper_parts() - 1; part 0 is the
// caller's.
using HelperJob = void (*)(void *context, int part);

// Threads a job can run on, the caller's own included: 1 where no helper
// can be started or the machine has few cores, and on a thread that works
// alone.
int helper_parts();

// This thread shares no work with the helpers from now on (it is one of
// several that write files of their own at once): its jobs run on it alone.
void work_alone_on_this_thread();

// Runs job(context, 0) on the calling thread and job(context, i) for i
// from 1 to helper_parts() - 1 on the helpers; returns when all are done.
void run_parts(HelperJob job, void *context);

// The helpers' parts only (1 to helper_parts() - 1), while the caller goes
// on; finish_parts waits for them. A job started before is finished first.
void start_parts(HelperJob job, void *context);
void finish_parts();

// Spins (a hand-over comes soon, and a sleep would cost a wake-up) until
// done() holds or limit has passed; false when it still does not hold: the
// caller sleeps then.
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
        if ((i & 255) == 255 && Clock::now() > until)
            return false;
    }
}
