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
    // The held job is the last: each helper's thread ends with it.
    std::atomic<bool> leaving { false };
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
        const bool last = crew.leaving.load();
        if (crew.pending.fetch_sub(1) == 1)
            wake_waiters(crew.done);
        if (last)
            return;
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

// Starts one more helper, which has seen the jobs up to generation seen;
// false when no thread can be started.
bool add_helper(HelperCrew &crew, unsigned seen)
{
    const int part = static_cast<int>(crew.threads.size()) + 1;
    std::thread thread;
    if (!start_helper_thread(thread, [&crew, part, seen] { helper_body(crew, part, seen); }))
        return false;
    crew.threads.push_back(std::move(thread));
    return true;
}

// Starts helpers up to wanted in all; none is at a job. A helper started
// now has seen every job posted so far.
void add_helpers(HelperCrew &crew, int wanted)
{
    crew.threads.reserve(static_cast<std::size_t>(std::clamp(wanted, 0, MOST_PARTS)));
    while (static_cast<int>(crew.threads.size()) < wanted)
        if (!add_helper(crew, crew.generation.load()))
            break;
}

// The writer's crew, made without helpers where it has none yet.
HelperCrew &bare_crew_of(Writer &writer)
{
    if (!writer.helpers)
        writer.helpers = { new HelperCrew, end_crew };
    return *writer.helpers;
}

HelperCrew *crew_of(Writer &writer)
{
    if (!writer.helpers)
        add_helpers(bare_crew_of(writer), std::clamp(writer_threads(), 1, MOST_PARTS) - 1);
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
    if (writer.use == WriterUse::alone)
        return;
    HelperCrew &crew = bare_crew_of(writer);
    if (crew.held)
        return;
    post(crew, job, context);
    crew.held = true;
}

int join_held_job(Writer &writer, int count)
{
    HelperCrew *crew = writer.helpers.get();
    if (!crew || !crew->held)
        return 0;
    const int most = std::min(count, MOST_PARTS);
    if (static_cast<int>(crew->threads.size()) < most) {
        // Counted before it starts, so that the job's end waits for it;
        // it has seen every job but the one under way.
        crew->pending.fetch_add(1);
        if (!add_helper(*crew, crew->generation.load() - 1))
            crew->pending.fetch_sub(1); // none else waits meanwhile: this is the caller
    }
    return static_cast<int>(crew->threads.size());
}

void leave_after_held_job(Writer &writer)
{
    HelperCrew *crew = writer.helpers.get();
    if (crew && crew->held)
        crew->leaving.store(true);
}

void release_helpers(Writer &writer)
{
    HelperCrew *crew = writer.helpers.get();
    if (!crew || !crew->held)
        return;
    wait_for_helpers(*crew);
    crew->held = false;
    if (crew->leaving.load()) {
        for (std::thread &t : crew->threads)
            t.join();
        crew->threads.clear();
        crew->leaving.store(false);
    }
}

void run_parts(Writer &writer, HelperJob job, void *context)
{
    // Every helper takes a part of every job, so none can see a job twice.
    start_parts(writer, job, context);
    job(context, 0);
    finish_parts(writer);
}
