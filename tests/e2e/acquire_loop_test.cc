// The real program against the virtual instrument: the acquisition loop,
// its handshake, the block reads, its ends and the rate report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/acquire_e2e.h"
#include "e2e/e2e.h"

namespace
{

using acquire_e2e::answers_line;
using acquire_e2e::expect_device_then_board_offline;

using testing::MatchesRegex;

const std::string ready = "                     THE SCOPE IS READY TO ACQUIRE\n"
                          "                PRESS THE ENTER KEY WHEN READY TO START\n";

// What the run printed after the ready lines.
std::string after_ready(const e2e::Result &r)
{
    const std::size_t at = r.out.find(ready);
    return at == std::string::npos ? "" : r.out.substr(at + ready.size());
}

// The operations from the first "*CLS" write on, each ibrd with its count.
std::vector<std::string> loop_ops(const e2e::Result &r)
{
    std::vector<std::string> out;
    bool in_loop = false;
    for (const e2e::Call &c : e2e::calls(r)) {
        in_loop = in_loop || (c.op == "ibwrt" && c.data() == "*CLS");
        if (!in_loop)
            continue;
        if (c.op == "ibrd")
            out.push_back("ibrd " + std::to_string(c.number("count")));
        else if (c.op == "ibwrt")
            out.push_back(c.data());
        else
            out.push_back(c.op);
    }
    return out;
}

std::vector<std::string> handshake = { "*CLS", "ACQUIRE:STATE ON", "*OPC", "ibwait", "ibrsp", "CURVE?" };

TEST(AcquireLoopEndToEnd, TwoAcquisitionsOnFourChannels)
{
    e2e::Result r = e2e::run("record_length 500\n", answers_line("8 2 2"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> expected;
    for (int a = 0; a < 2; ++a) {
        expected.insert(expected.end(), handshake.begin(), handshake.end());
        for (int c = 0; c < 4; ++c)
            expected.insert(expected.end(), { "ibrd 1", "ibrd 1", "ibrd 4", "ibrd 1001" });
    }
    expected.push_back("ibloc");
    std::vector<std::string> got = loop_ops(r);
    // The save question follows; compare the loop alone.
    ASSERT_GE(got.size(), expected.size());
    got.resize(expected.size());
    EXPECT_EQ(got, expected);
    // Every data read took the whole block and the byte after it.
    for (const e2e::Call &c : e2e::calls(r, "ibrd")) {
        if (c.number("count") == 1001) {
            EXPECT_EQ(c.ibcntl(), 1001) << c.line;
        }
    }
    EXPECT_THAT(after_ready(r), MatchesRegex("transfer rate = .* 4 channel acquisitions/sec\n"
                                             "8 waveforms were xfered in [0-9]+\\.[0-9][0-9] sec\n.*"));
}

TEST(AcquireLoopEndToEnd, RateLinesFromFiveCurvesOn)
{
    struct {
        const char *answers;
        bool rate_lines;
    } cases[] = { { "1 1 4", false }, { "8 1 1", false }, { "1 1 5", true }, { "1 1 0", false } };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run("", answers_line(c.answers));
        SCOPED_TRACE(c.answers);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string rest = after_ready(r);
        if (c.rate_lines) {
            EXPECT_THAT(rest, MatchesRegex("transfer rate = [0-9]+\\.[0-9][0-9] 1 channel acquisitions/sec\n"
                                           "5 waveforms were xfered in [0-9]+\\.[0-9][0-9] sec\n"
                                           "\nDO YOU WANT.*"));
        } else {
            EXPECT_EQ(rest.rfind("\nDO YOU WANT", 0), 0u) << rest;
        }
        EXPECT_EQ(e2e::calls(r, "ibloc").size(), 1u);
    }
}

TEST(AcquireLoopEndToEnd, BlockReadsFollowTheHeader)
{
    struct {
        const char *scenario;
        const char *answers;
        std::vector<std::string> reads; // of the first block
    } cases[] = {
        { "record_length 500\n", "1 1 1", { "ibrd 1", "ibrd 1", "ibrd 3", "ibrd 501" } },
        { "record_length 500\n", "1 2 1", { "ibrd 1", "ibrd 1", "ibrd 4", "ibrd 1001" } },
        { "record_length 500\nlength_digits 9\n", "1 2 1", { "ibrd 1", "ibrd 1", "ibrd 9", "ibrd 1001" } },
        { "record_length 100000\n", "1 2 1", { "ibrd 1", "ibrd 1", "ibrd 6", "ibrd 200001" } },
    };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run(c.scenario, answers_line(c.answers));
        SCOPED_TRACE(c.scenario);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> got = loop_ops(r);
        ASSERT_GE(got.size(), handshake.size() + c.reads.size());
        std::vector<std::string> first(got.begin() + handshake.size(),
                                       got.begin() + handshake.size() + c.reads.size());
        EXPECT_EQ(first, c.reads);
        EXPECT_EQ(got[handshake.size() + c.reads.size()], "ibloc");
    }
}

TEST(AcquireLoopEndToEnd, TimeOutWhileWaiting)
{
    // 10 seconds of instrument time, scaled down.
    e2e::Result r = e2e::run("no_srq\ntime_scale 0.001\n", answers_line("1 1 3"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(after_ready(r), "Your GPIB Timed Out before ACQ was complete\n");
    EXPECT_EQ(e2e::count_of(r.trace, "ibonl"), 0u);
    EXPECT_EQ(e2e::calls(r, "ibrsp").size(), 0u);
}

TEST(AcquireLoopEndToEnd, PollByteOtherThan0x60)
{
    struct {
        const char *scenario;
        const char *shown;
    } cases[] = { { "poll_byte 0x40\n", "64" },
                  { "poll_byte 0xC0\n", "-64" },
                  { "poll_byte 0x40 2\n", "64" } };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run(c.scenario, answers_line("1 1 3"));
        SCOPED_TRACE(c.scenario);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(after_ready(r),
                  std::string("ibrsp=:") + c.shown + " Your GPIB Recieved a SRQ from another Device\n");
        EXPECT_EQ(e2e::count_of(r.trace, "ibonl"), 0u);
    }
}

TEST(AcquireLoopEndToEnd, FailedExchangesAbort)
{
    struct {
        const char *scenario;
        const char *message;
    } cases[] = {
        { "fail ibwrt 1 text=\"*CLS\"\n", "ibwrt Error: Unable to Send *OPC\n" },
        { "fail ibwrt 2 text=\"ACQUIRE:STATE ON\"\n", "ibwrt Error: Unable to Send *OPC\n" },
        { "fail ibwrt 1 text=\"*OPC\"\n", "ibwrt Error: Unable to Send *OPC\n" },
        { "fail ibwrt 1 text=\"CURVE?\"\n", "ibwrt Error: Unable to Send CURVE?\n" },
        // Reads 1 and 2 are the identification and the record length; 6 is
        // the first data read.
        { "fail ibrd 6\n", "ibrd Error: WAVEFORM READ\n" },
    };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run(c.scenario, answers_line("1 1 3"));
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(after_ready(r).rfind(std::string(c.message) + "ibsta=&H8000  < ERR >\n", 0), 0u) << r.out;
        expect_device_then_board_offline(r);
        EXPECT_EQ(e2e::calls(r, "ibloc").size(), 0u);
    }
}

} // namespace
