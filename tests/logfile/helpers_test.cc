// The helper threads the block writers share their work with: every part of
// every job runs once, also when the helpers have gone to sleep between
// jobs (after their spin), and work handed over runs to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "numtext/helpers.h"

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
    const int parts = helper_parts();
    ASSERT_GE(parts, 1);
    Counts counts(parts);
    constexpr int JOBS = 3000;
    for (int j = 0; j < JOBS; ++j) {
        // Now and then a pause longer than the helpers' spin, so that the
        // next job has to wake them.
        if (j % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run_parts(count_part, &counts);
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
    const int parts = helper_parts();
    Counts counts(parts);
    for (int j = 1; j <= 20; ++j) {
        start_parts(slow_part, &counts);
        finish_parts();
        for (int p = 1; p < parts; ++p)
            ASSERT_EQ(counts.per_part[static_cast<std::size_t>(p)].load(), j) << "part " << p;
        EXPECT_EQ(counts.per_part[0].load(), 0); // the caller's part is not run by start_parts
    }
}

} // namespace
