// The time-out each link keeps for the one --timeout asks, what a link that
// gives no time-out of its own gets, and the messages that name it.
#include <gtest/gtest.h>

#include "bus/link.h"
#include "support/run_harness.h"

namespace
{

Resource asking(int ms)
{
    Resource r = gpib_resource("GPIB0", 1, 0);
    r.timeout_ms = ms;
    r.timeout_chosen = true;
    return r;
}

TEST(TimeOut, GpibKeepsTheDriverCodeAtOrAboveTheTimeAsked)
{
    const std::pair<int, int>
        cases[] = {
            { 1, 1000 },          { 1000, 1000 },   { 1001, 3000 },      { 3000, 3000 },
            { 10000, 10000 },     { 10001, 30000 }, { 300001, 1000000 }, { 1000000, 1000000 },
            { 5000000, 1000000 }, // past the longest code: the longest
        };
    for (const auto &[asked, kept] : cases)
        EXPECT_EQ(gpib_link.time_out_ms(asked), kept) << asked;
    EXPECT_EQ(vxi11_link.time_out_ms(2500), 2500);
}

TEST(TimeOut, NamedOnlyWhenChosen)
{
    Bus bus;
    bus.link = &gpib_link;
    bus.resource = "GPIB0::1::INSTR";
    harness::Outcome plain = harness::run("", [&] {
        take_time_out(bus, gpib_resource("GPIB0", 1, 0));
        report_time_out(bus, "the acquisition did not end");
    });
    EXPECT_EQ(bus.timeout_ms, DEFAULT_TIMEOUT_MS);
    EXPECT_EQ(time_out_named(bus), "the time-out");
    EXPECT_EQ(plain.err, "");

    harness::Outcome chosen = harness::run("", [&] {
        take_time_out(bus, asking(20000));
        report_time_out(bus, "the acquisition did not end");
    });
    EXPECT_EQ(bus.timeout_ms, 30000);
    EXPECT_EQ(time_out_named(bus), "the time-out of 30 s");
    EXPECT_EQ(chosen.err,
              "zrvlog: GPIB0::1::INSTR: the acquisition did not end within the time-out of 30 s\n");
}

// A link whose table ends before the scan and time-out entries: it keeps
// the default, says so, and cannot scan.
TEST(TimeOut, LinkWithoutItsOwnKeepsTheDefault)
{
    Link plain = gpib_link;
    plain.scan = nullptr;
    plain.time_out_ms = nullptr;
    Bus bus;
    bus.link = &plain;
    bus.resource = "RAW::1";
    harness::Outcome o = harness::run("", [&] { take_time_out(bus, asking(3000)); });
    EXPECT_EQ(bus.timeout_ms, DEFAULT_TIMEOUT_MS);
    EXPECT_FALSE(bus.timeout_chosen);
    EXPECT_NE(o.err.find("keeps its own time-out of 10 s"), std::string::npos) << o.err;
}

} // namespace
