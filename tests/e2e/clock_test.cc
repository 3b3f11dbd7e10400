// The rate is timed by a clock that only goes forward: a wall clock set back
// or forward during the run (a stand-in preloaded into the program, which
// steps it between any two reads) changes neither the seconds nor the rate
// reported, and the files' date and time are still the wall clock's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace
{

struct StepCase {
    const char *what;
    long step; // seconds the wall clock moves between two reads
};

void PrintTo(const StepCase &c, std::ostream *os) { *os << c.what; }

class WallClockSteps : public testing::TestWithParam<StepCase>
{
};

// The number after text on standard output.
double number_after(const std::string &out, const std::string &text)
{
    const std::size_t at = out.find(text);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << text << "\" in " << out;
        return 0;
    }
    return std::strtod(out.c_str() + at + text.size(), nullptr);
}

TEST_P(WallClockSteps, LeaveTheRateAndTheFilesDateAlone)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "under AddressSanitizer its runtime must be loaded first, before any preloaded library";
#endif
    const StepCase &c = GetParam();
    e2e::Options options;
    options.args = { "--source", "1",     "--width",  "1",   "--count",  "5",
                     "--save",   "ascii", "--header", "yes", "--no-wait" };
    // 2009-02-13 23:31:30 UTC at the first read.
    options.env = { { "LD_PRELOAD", WALL_CLOCK_SHIM },
                    { "TZ", "UTC" },
                    { "ZRV_TEST_WALL_CLOCK", "1234567890 " + std::to_string(c.step) } };
    const e2e::Result r = e2e::run("acquire_time 10ms\n", "", options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const double seconds = number_after(r.out, "5 waveforms were xfered in ");
    EXPECT_GE(seconds, 0.04) << r.out; // five acquisitions of 10 ms
    EXPECT_LT(seconds, 60.0) << r.out;
    if (r.out.find("transfer rate = over ") == std::string::npos) {
        EXPECT_GT(number_after(r.out, "transfer rate = "), 0.0) << r.out;
    }
    // The header's second line: the date and time of the run's only read
    // of the wall clock.
    const std::string file = e2e::read_file(r.dir + "/hlv1-1.dat");
    EXPECT_NE(file.find("\n02/13/09,23:31:30\n"), std::string::npos) << file.substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Steps, WallClockSteps,
                         testing::Values(StepCase { "set_back_an_hour", -3600 },
                                         StepCase { "set_forward_an_hour", 3600 }, StepCase { "steady", 0 }),
                         [](const testing::TestParamInfo<StepCase> &info) {
                             return std::string(info.param.what);
                         });

} // namespace
