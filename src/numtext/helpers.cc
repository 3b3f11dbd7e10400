#include "numtext/helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "numtext/helper_thread.h"
#include "numtext/waiting.h"

// The caller and three helpers: more were not faster here, the kernel's
// copy of the block being the larger share.
constexpr int MOST_PARTS = 4;

struct HelperCrew {
    HelperJob job = nullptr;
    void *context = nullptr;
    // A job is posted by moving generation on; pending counts the helpers
    // still at it.
    std::atomic<unsigned> generation { 0 };
    std::atomic<int> pending { 0 };
    std::atomic<bool> stop { false };
    WaitPoint posted, done;
    std::vector<std::thread> threads;
};

namespace
{

// The next block comes soon: a spin this long before a sleep.
constexpr std::chrono::microseconds SPIN_LIMIT { 2000 };

void helper_body(HelperCrew &crew, int part)
{
    unsigned seen = 0;
    for (;;) {
        wait_until(
            crew.posted, [&] { return crew.generation.load() != seen || crew.stop.load(); }, SPIN_LIMIT);
        if (crew.generation.load() == seen)
            return; // stopped, and no job left
        seen = crew.generation.load();
        crew.job(crew.context, part);
        if (crew.pending.fetch_sub(1) == 1)
            wake_waiters(crew.done);
    }
}

// Stops and joins the helpers; none is at a job (each job is finished
// before the next is posted, and the writer finishes its last).
void end_crew(HelperCrew *crew)
{
    crew->stop.store(true);
    wake_waiters(crew->posted);
    for (std::thread &t : crew->threads)
        t.join();
    delete crew;
}

HelperCrew *crew_of(Writer &writer)
{
    if (!writer.helpers) {
        writer.helpers = { new HelperCrew, end_crew };
        HelperCrew &crew = *writer.helpers;
        const int wanted = std::clamp(writer_threads(), 1, MOST_PARTS) - 1;
        crew.threads.reserve(static_cast<std::size_t>(wanted));
        for (int part = 1; part <= wanted; ++part) {
            std::thread thread;
            if (!start_helper_thread(thread, [&crew, part] { helper_body(crew, part); }))
                break;
            crew.threads.push_back(std::move(thread));
        }
    }
    return writer.helpers.get();
}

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

int helper_parts(Writer &writer)
{
    if (writer.use == WriterUse::alone)
        return 1;
    return static_cast<int>(crew_of(writer)->threads.size()) + 1;
}

void start_parts(Writer &writer, HelperJob job, void *context)
{
    finish_parts(writer);
    if (helper_parts(writer) < 2)
        return;
    HelperCrew &crew = *writer.helpers;
    crew.job = job;
    crew.context = context;
    crew.pending.store(static_cast<int>(crew.threads.size()));
    crew.generation.fetch_add(1);
    wake_waiters(crew.posted);
}

void finish_parts(Writer &writer)
{
    HelperCrew *crew = writer.helpers.get();
    if (!crew)
        return;
    wait_until(
        crew->done, [crew] { return crew->pending.load() == 0; }, SPIN_LIMIT);
}

void run_parts(Writer &writer, HelperJob job, void *context)
{
    // Every helper takes a part of every job, so none can see a job twice.
    start_parts(writer, job, context);
    job(context, 0);
    finish_parts(writer);
}
