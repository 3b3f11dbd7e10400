// The helper threads the block writers share their work with: every part of
// every job runs once, also when the helpers have gone to sleep between
// jobs (after their spin), work handed over runs to its end, a job held
// (the file pool's) takes helpers started while it runs, and each writer
// has helpers of its own, joined when it is destroyed or its last job ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>
#include <vector>

#include "numtext/helpers.h"
#include "numtext/writer.h"

namespace
{

struct Counts {
    std::vector<std::atomic<int>> per_part;
    explicit Counts(int parts) : per_part(static_cast<std::size_t>(parts)) {}
};

void count_part(void *context, int part)
{
    static_cast<Counts *>(context)->per_part[static_cast<std::size_t>(part)].fetch_add(1);
}

TEST(Helpers, EveryPartOfEveryJobRunsOnceAwakeOrAsleep)
{
    Writer writer;
    const int parts = helper_parts(writer);
    ASSERT_GE(parts, 1);
    Counts counts(parts);
    constexpr int JOBS = 3000;
    for (int j = 0; j < JOBS; ++j) {
        // Now and then a pause longer than the helpers' spin, so that the
        // next job has to wake them.
        if (j % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run_parts(writer, count_part, &counts);
    }
    for (int p = 0; p < parts; ++p)
        EXPECT_EQ(counts.per_part[static_cast<std::size_t>(p)].load(), JOBS) << "part " << p;
}

void slow_part(void *context, int part)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    count_part(context, part);
}

TEST(Helpers, WorkHandedOverIsFinishedBeforeTheNext)
{
    Writer writer;
    const int parts = helper_parts(writer);
    Counts counts(parts);
    for (int j = 1; j <= 20; ++j) {
        start_parts(writer, slow_part, &counts);
        finish_parts(writer);
        for (int p = 1; p < parts; ++p)
            ASSERT_EQ(counts.per_part[static_cast<std::size_t>(p)].load(), j) << "part " << p;
        EXPECT_EQ(counts.per_part[0].load(), 0); // the caller's part is not run by start_parts
    }
}

// The threads this process has now.
long thread_count()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator {});
}

// The threads once those joined have left the process's list: a joined
// thread's entry can stay there a moment after the join returns.
long settled_thread_count(long expected)
{
    for (int i = 0; i < 200 && thread_count() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return thread_count();
}

// The threads the process has at rest, before a test starts its own: the
// entries of the threads an earlier test joined gone first.
long threads_at_rest()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return thread_count();
}

// Writers one after another (as saves in one process), one destroyed while
// its helpers sleep, and a writer that works alone: each starts helpers of
// its own at its first job, and its destruction ends them.
TEST(Helpers, EachWriterHasItsOwnHelpers)
{
    const long before = threads_at_rest();
    for (int w = 0; w < 3; ++w) {
        {
            Writer writer;
            EXPECT_EQ(settled_thread_count(before), before) << "no helper before the first job";
            const int parts = helper_parts(writer);
            Counts counts(parts);
            for (int j = 0; j < 50; ++j)
                run_parts(writer, count_part, &counts);
            EXPECT_EQ(counts.per_part.back().load(), 50);
            EXPECT_EQ(thread_count(), before + parts - 1);
            if (w == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the helpers asleep
        }
        EXPECT_EQ(settled_thread_count(before), before) << "writer " << w << "'s helpers left running";
    }
    Writer alone(WriterUse::alone);
    EXPECT_EQ(helper_parts(alone), 1);
    EXPECT_EQ(thread_count(), before);
}

// A job held on the helpers, as the file pool's workers are: each part
// runs until the job is let go.
struct Held {
    std::atomic<int> running { 0 };
    std::atomic<bool> let_go { false };
};

void held_part(void *context, int)
{
    Held &held = *static_cast<Held *>(context);
    held.running.fetch_add(1);
    while (!held.let_go.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool all_running(const Held &held, int parts)
{
    for (int i = 0; i < 2000 && held.running.load() < parts; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return held.running.load() == parts;
}

// The file pool's workers are the helpers themselves, so a save starts
// each thread once: a held job takes the helpers there (those that made
// the texts), and helpers started for it take their part at once, up to
// the count asked for. Released, they are helpers again; as the last job,
// each thread ends as its part returns, before the writer does, and the
// jobs after run on the caller alone.
TEST(Helpers, AHeldJobTakesTheHelpersAndThoseStartedForIt)
{
    const long before = threads_at_rest();
    for (const bool last : { false, true }) {
        SCOPED_TRACE(last ? "the last job" : "helpers again afterwards");
        ASSERT_EQ(settled_thread_count(before), before);
        Writer writer;
        const int first = helper_parts(writer);
        Held held;
        hold_helpers(writer, held_part, &held);
        EXPECT_EQ(helper_parts(writer), 1) << "no helper free while the job is held";
        int helpers = first - 1;
        for (int k = 0; k < 6; ++k)
            helpers = join_held_job(writer, 4);
        EXPECT_EQ(helpers, std::max(first - 1, 4));
        EXPECT_TRUE(all_running(held, helpers));
        EXPECT_EQ(settled_thread_count(before + helpers), before + helpers);
        if (last)
            leave_after_held_job(writer);
        held.let_go.store(true);
        release_helpers(writer);
        EXPECT_EQ(join_held_job(writer, 4), 0) << "none joins a job let go";
        const int parts = helper_parts(writer);
        EXPECT_EQ(parts, last ? 1 : helpers + 1);
        if (last) {
            EXPECT_EQ(settled_thread_count(before), before) << "a helper outlived its last job";
        }
        Counts counts(parts);
        run_parts(writer, count_part, &counts);
        for (int p = 0; p < parts; ++p)
            EXPECT_EQ(counts.per_part[static_cast<std::size_t>(p)].load(), 1) << "part " << p;
    }
}

} // namespace
