#include "numtext/helper_thread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <system_error>
#include <utility>

bool start_helper_thread(std::thread &thread, std::function<void()> body)
{
    // Signals blocked while the thread starts, so it inherits the mask.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error &) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

int usable_cores()
{
    // One system call; the thread library's count reads a file of the
    // kernel's each time, which costs more than a small save's files.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1U, std::thread::hardware_concurrency());
}
