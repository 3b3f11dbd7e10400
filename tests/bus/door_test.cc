// The door's exchanges that report what they saw: a query's delivered count
// and a definite-length block's parts and faults, against the in-process
// fake driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus/bus.h"
#include "support/fake_driver.h"
#include "support/run_harness.h"

namespace
{

class DoorTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        fake::install(driver);
        attach_gpib(instrument, 5, 9);
    }
    void TearDown() override { fake::uninstall(); }

    fake::FakeDriver driver;
    Bus instrument;
};

TEST_F(DoorTest, QueryGivesTheDeliveredCountAndLeavesTheRestOfTheBuffer)
{
    driver.respond = [](const std::string &m) { return m == "ID?" ? "abc" : ""; };
    char reply[6] = { 'z', 'z', 'z', 'z', 'z', 'z' };
    long delivered = 0;
    harness::Outcome o = harness::run(
        "", [&] { delivered = query_or_abort(instrument, "ID?", "write failed", reply, 5, "read failed"); });
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(std::string(reply, 6), "abczzz");
    ASSERT_EQ(driver.of("ibrd").size(), 1u);
    EXPECT_EQ(driver.of("ibrd")[0].count, 5);
    EXPECT_EQ(driver.of("ibrd")[0].ud, 9);
}

// A block of "abcd" (length 4) as the reply's only block, channel 2 of
// acquisition 3, read into an exact-size buffer.
const BlockExpected last_of_reply { 4, BlockPlace::last, "CURVE?", 3, 2, "WAVEFORM READ" };

TEST_F(DoorTest, GoodBlockRecordsEachPartInFourReads)
{
    struct {
        std::string reply;
        int digit_count;
        BlockPlace place;
        std::string left;
    } cases[] = { { "#14abcd\n", 1, BlockPlace::last, "" },
                  { "#9000000004abcd\n", 9, BlockPlace::last, "" },
                  { "#14abcd,#14efgh\n", 1, BlockPlace::more_follow, "#14efgh\n" },
                  { "#14abcd;#14efgh\n", 1, BlockPlace::more_follow, "#14efgh\n" },
                  { "#14abcd,#14efgh\n", 1, BlockPlace::last_or_more, "#14efgh\n" },
                  { "#14abcd\n", 1, BlockPlace::last_or_more, "" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        fake::uninstall();
        driver = fake::FakeDriver {};
        fake::install(driver);
        driver.pending = c.reply;
        unsigned char buffer[5] = {};
        BlockRead seen {};
        BlockExpected expected = last_of_reply;
        expected.place = c.place;
        harness::Outcome o = harness::run("", [&] { seen = read_block(instrument, buffer, expected); });
        EXPECT_FALSE(o.ended) << o.err;
        EXPECT_EQ(seen.marker, '#');
        EXPECT_EQ(seen.digit_count, c.digit_count);
        EXPECT_EQ(seen.length, 4);
        EXPECT_EQ(seen.asked, 5);
        EXPECT_EQ(seen.stored, 5);
        EXPECT_EQ(std::string(buffer, buffer + 5), c.reply.substr(2 + c.digit_count, 5));
        EXPECT_EQ(driver.pending, c.left);
        std::vector<long> counts;
        for (const fake::Call &call : driver.of("ibrd"))
            counts.push_back(call.count);
        EXPECT_EQ(counts, (std::vector<long> { 1, 1, c.digit_count, 5 }));
    }
}

struct FaultCase {
    const char *name;
    std::string reply;
    BlockPlace place;
    std::string said; // after "zrvlog: CURVE? reply is not a 4-byte block (acquisition 3, channel 2): "
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class BlockFault : public DoorTest, public testing::WithParamInterface<FaultCase>
{
};

// Every framing fault ends the run: a line on standard error saying what was
// wrong, the device and then the board offline, status 1, nothing on
// standard output.
TEST_P(BlockFault, EndsTheRunSayingWhatWasWrong)
{
    const FaultCase &c = GetParam();
    driver.pending = c.reply;
    unsigned char buffer[5] = {};
    BlockExpected expected = last_of_reply;
    expected.place = c.place;
    harness::Outcome o = harness::run("", [&] { read_block(instrument, buffer, expected); });
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "zrvlog: CURVE? reply is not a 4-byte block (acquisition 3, channel 2): " + c.said + "\n");
    std::vector<fake::Call> offline = driver.of("ibonl");
    ASSERT_EQ(offline.size(), 2u);
    EXPECT_EQ(offline[0].ud, 9);
    EXPECT_EQ(offline[1].ud, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockFault,
    testing::Values(
        FaultCase { "no_marker", "14abcd\n", BlockPlace::last, "it starts with \"1\", not \"#\"" },
        FaultCase { "line_feed_first", "\n", BlockPlace::last, "it starts with \"\\n\", not \"#\"" },
        FaultCase { "line_feeds_in_the_length", "#3\n1\n", BlockPlace::last,
                    "its length digits \"\\n1\\n\" are not a number" },
        FaultCase { "marker_alone", "#", BlockPlace::last, "the reply ends after its \"#\"" },
        FaultCase { "digit_count_zero", "#0abcd\n", BlockPlace::last,
                    "its digit count is \"0\", not a digit 1 to 9" },
        FaultCase { "digit_count_letter", "#Aabcd\n", BlockPlace::last,
                    "its digit count is \"A\", not a digit 1 to 9" },
        FaultCase { "length_digits_cut", "#31", BlockPlace::last, "the reply ends inside its length digits" },
        FaultCase { "length_not_digits", "#2x4abcd\n", BlockPlace::last,
                    "its length digits \"x4\" are not a number" },
        FaultCase { "other_length", "#15abcde\n", BlockPlace::last, "length 5" },
        FaultCase { "shorter_length", "#13abc\n", BlockPlace::last, "length 3" },
        FaultCase { "header_alone", "#14", BlockPlace::last, "the reply ends after its header" },
        FaultCase { "data_cut_short", "#14ab", BlockPlace::last, "the reply ends after 2 of its 5 bytes" },
        FaultCase { "data_longer", "#14abcdefg\n", BlockPlace::last,
                    "more bytes follow the block's last byte" },
        FaultCase { "reply_ends_early", "#14abcd\n", BlockPlace::more_follow,
                    "the reply ends with this block; more blocks were due" },
        FaultCase { "longer_with_more_due", "#14abcdefg,#14efgh\n", BlockPlace::more_follow,
                    "\"e\" follows its data where \",\" belongs" },
        FaultCase { "longer_in_a_source_list", "#14abcdefg\n", BlockPlace::last_or_more,
                    "\"e\" follows its data where \",\" belongs" }),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// A failed read at any step: the bus report with the read failure's
// message, a line naming the part, the device and then the board offline.
TEST_F(DoorTest, FailedReadOfAnyPartAborts)
{
    const char *parts[] = { "marker", "digit count", "length digits", "data" };
    for (int nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        fake::uninstall();
        driver = fake::FakeDriver {};
        fake::install(driver);
        driver.pending = "#14abcd\n";
        driver.failures.push_back({ "ibrd", nth, 0xc100, 6, 0 });
        unsigned char buffer[5] = {};
        harness::Outcome o = harness::run("", [&] { read_block(instrument, buffer, last_of_reply); });
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "ibrd Error: WAVEFORM READ\nibsta=&Hc100  < ERR TIMO CMPL >\n"
                         "iberr= 6 EABO <Op. aborted>\nibcntl= 0 (0x0)\n");
        EXPECT_EQ(o.err,
                  std::string("zrvlog: board 5: ibrd failed: timed out at board 5\n"
                              "zrvlog: CURVE? reply (acquisition 3, channel 2): the read of the block's ") +
                      parts[nth - 1] + " failed\n");
        EXPECT_EQ(driver.of("ibonl").size(), 2u);
        EXPECT_EQ(driver.of("ibrd").size(), static_cast<size_t>(nth));
    }
}

} // namespace
