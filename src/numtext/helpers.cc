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
    // The file pool's workers: every helper at the pool's job until it ends.
    bool held = false;
};

namespace
{

// The next block comes soon: a spin this long before a sleep.
constexpr std::chrono::microseconds SPIN_LIMIT { 2000 };

void helper_body(HelperCrew &crew, int part, unsigned seen)
{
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

// Starts helpers up to wanted in all; none is at a job. A helper started
// now has seen every job posted so far.
void add_helpers(HelperCrew &crew, int wanted)
{
    crew.threads.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
    for (int part = static_cast<int>(crew.threads.size()) + 1; part <= wanted; ++part) {
        std::thread thread;
        const unsigned seen = crew.generation.load();
        if (!start_helper_thread(thread, [&crew, part, seen] { helper_body(crew, part, seen); }))
            break;
        crew.threads.push_back(std::move(thread));
    }
}

HelperCrew *crew_of(Writer &writer)
{
    if (!writer.helpers) {
        writer.helpers = { new HelperCrew, end_crew };
        add_helpers(*writer.helpers, std::clamp(writer_threads(), 1, MOST_PARTS) - 1);
    }
    return writer.helpers.get();
}

void post(HelperCrew &crew, HelperJob job, void *context)
{
    crew.job = job;
    crew.context = context;
    crew.pending.store(static_cast<int>(crew.threads.size()));
    crew.generation.fetch_add(1);
    wake_waiters(crew.posted);
}

void wait_for_helpers(HelperCrew &crew)
{
    wait_until(
        crew.done, [&crew] { return crew.pending.load() == 0; }, SPIN_LIMIT);
}

} // namespace

int writer_threads()
{
    const char *text = std::getenv("ZRV_WRITER_THREADS");
    char *end = nullptr;
    const long given = text ? std::strtol(text, &end, 10) : -1;
    if (text && end != text && *end == '\0' && given >= 0 && given <= MOST_PARTS)
        return static_cast<int>(given);
    return std::min(MOST_PARTS, usable_cores() / 2);
}

int helper_parts(Writer &writer)
{
    if (writer.use == WriterUse::alone)
        return 1;
    const HelperCrew &crew = *crew_of(writer);
    return crew.held ? 1 : static_cast<int>(crew.threads.size()) + 1;
}

void start_parts(Writer &writer, HelperJob job, void *context)
{
    finish_parts(writer);
    if (helper_parts(writer) < 2)
        return;
    post(*writer.helpers, job, context);
}

void finish_parts(Writer &writer)
{
    HelperCrew *crew = writer.helpers.get();
    if (crew && !crew->held)
        wait_for_helpers(*crew);
}

int grow_helpers(Writer &writer, int count)
{
    if (writer.use == WriterUse::alone)
        return 0;
    HelperCrew &crew = *crew_of(writer);
    if (!crew.held) {
        wait_for_helpers(crew);
        add_helpers(crew, std::min(count, MOST_PARTS));
    }
    return static_cast<int>(crew.threads.size());
}

void hold_helpers(Writer &writer, HelperJob job, void *context)
{
    finish_parts(writer);
    HelperCrew &crew = *crew_of(writer);
    if (crew.held || crew.threads.empty())
        return;
    post(crew, job, context);
    crew.held = true;
}

void release_helpers(Writer &writer)
{
    HelperCrew *crew = writer.helpers.get();
    if (!crew || !crew->held)
        return;
    wait_for_helpers(*crew);
    crew->held = false;
}

void run_parts(Writer &writer, HelperJob job, void *context)
{
    // Every helper takes a part of every job, so none can see a job twice.
    start_parts(writer, job, context);
    job(context, 0);
    finish_parts(writer);
}
