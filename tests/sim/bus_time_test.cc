// The bus schedule's arithmetic with explicit times: when each transfer is
// due, given when its call came, how long its bytes take at the rate, when
// the call before it gave the bus back and what the instrument worked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_time.h"

namespace
{

using namespace std::chrono_literals;

// One step: a transfer (call at `at` of bytes taking `time`, expected due
// time, then given back at `back` after a sleep or not), or with `work` set, a
// message that took that much of the instrument's time.
struct Step {
    long at = 0;
    long time = 0;
    long due = 0;
    long back = 0;
    bool slept = false;
    long work = -1;
};

Step transfer(long at, long time, long due, long back, bool slept)
{
    return Step { at, time, due, back, slept, -1 };
}
Step worked(long work)
{
    Step s;
    s.work = work;
    return s;
}

struct Case {
    std::string name;
    std::vector<Step> steps; // times in microseconds
};

// Microseconds on the steady clock, away from its epoch.
sim::Time at_us(long us) { return sim::Time {} + 1h + std::chrono::microseconds(us); }

class BusTimeTest : public testing::TestWithParam<Case>
{
};

TEST_P(BusTimeTest, TransfersAreDueOnTheSchedule)
{
    sim::BusTime bus;
    int n = 0;
    for (const Step &s : GetParam().steps) {
        ++n;
        if (s.work >= 0) {
            sim::instrument_worked(bus, std::chrono::microseconds(s.work));
            continue;
        }
        const sim::Time due = sim::schedule_transfer(bus, at_us(s.at), std::chrono::microseconds(s.time));
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(due - at_us(0)).count(), s.due)
            << "step " << n;
        sim::transfer_returned(bus, at_us(s.back), s.slept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schedules, BusTimeTest,
    testing::Values(
        // Each transfer's end is due at the bytes so far over the rate.
        Case { "BackToBack",
               { transfer(0, 100, 100, 100, true), transfer(100, 50, 150, 150, true),
                 transfer(150, 200, 350, 350, true) } },
        // A wake-up 30 us late is taken back by the next transfer.
        Case { "LateWakeUpTakenBack",
               { transfer(0, 100, 100, 130, true), transfer(130, 100, 200, 200, true),
                 transfer(200, 10, 210, 210, true) } },
        // A call that is slow by itself (back at 300 without a sleep) adds
        // nothing to what is taken back: the next transfer takes back the
        // 40 us of the late wake-up, no more.
        Case { "LatenessOnlyShrinksWithoutASleep",
               { transfer(0, 100, 100, 140, true), transfer(140, 10, 110, 300, false),
                 transfer(300, 100, 360, 360, true) } },
        // The caller's time between two transfers moves the schedule on: a
        // bus idle for 10 ms lets the next bytes go no faster.
        Case { "IdleBusBuysNoSpeed",
               { transfer(0, 100, 100, 100, true), transfer(10000, 100, 10100, 10100, true) } },
        // After a late wake-up and a pause, no more than the lateness comes back.
        Case { "IdleAfterALateWakeUp",
               { transfer(0, 100, 100, 150, true), transfer(10000, 100, 10050, 10050, true) } },
        // A transfer too short for a sleep returns early; its bytes are still
        // due, after the caller's time, before the next transfer's.
        Case { "ShortTransferPaidByTheNext",
               { transfer(0, 10, 10, 1, false), transfer(500, 10, 519, 519, true) } },
        // The instrument's 175 us for the reply count against the reply's
        // 20 001 us: the reply ends when its bytes are due after the command's
        // end (10) and the caller's own 5 us, not 175 us later.
        Case { "WorkOverlapsTheReply",
               { transfer(0, 10, 10, 10, false), worked(175), transfer(190, 1, 190, 190, false),
                 transfer(190, 20000, 20016, 20016, true) } },
        // A command's 9 us count against the bytes that follow: the next
        // command's 7 us and 2 us of the transfer after it.
        Case { "WorkOverlapsTheNextCommand",
               { transfer(0, 7, 7, 7, false), worked(9), transfer(16, 7, 16, 16, false),
                 transfer(16, 100, 114, 114, true) } },
        // Work beyond the bytes that follow adds; what is left of it ends
        // with the next message.
        Case { "WorkBeyondTheBytesThatFollow",
               { transfer(0, 10, 10, 10, false), worked(1000), transfer(1010, 10, 1010, 1010, false),
                 transfer(1010, 10, 1010, 1010, false), worked(0), transfer(1020, 10, 1030, 1030, false) } }),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
