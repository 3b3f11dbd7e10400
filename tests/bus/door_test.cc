// The door's exchanges that report what they saw: a query's delivered count
// and a definite-length block's parts, against the in-process fake driver.
#include <gtest/gtest.h>

#include <string>

#include "bus/bus.h"
#include "support/fake_driver.h"
#include "support/run_harness.h"

namespace
{

class DoorTest : public testing::Test
{
  protected:
    void SetUp() override { fake::install(driver); }
    void TearDown() override { fake::uninstall(); }

    fake::Driver driver;
    const Instrument instrument { 5, 9 };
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

struct BlockCase {
    const char *name;
    std::string reply;
    char marker;
    char digit_byte;
    int digit_count;
    long length;
    long asked;
    long stored;
    bool rest_dropped;
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

class BlockSeen : public DoorTest, public testing::WithParamInterface<BlockCase>
{
};

TEST_P(BlockSeen, RecordsEachPart)
{
    const BlockCase &c = GetParam();
    driver.pending = c.reply;
    unsigned char buffer[5] = {};
    BlockRead seen {};
    harness::Outcome o =
        harness::run("", [&] { seen = read_block(instrument, buffer, sizeof buffer, "failed"); });
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(seen.marker, c.marker);
    EXPECT_EQ(seen.digit_byte, c.digit_byte);
    EXPECT_EQ(seen.digit_count, c.digit_count);
    EXPECT_EQ(seen.length, c.length);
    EXPECT_EQ(seen.asked, c.asked);
    EXPECT_EQ(seen.stored, c.stored);
    EXPECT_EQ(seen.rest_dropped, c.rest_dropped);
    EXPECT_TRUE(driver.pending.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockSeen,
    testing::Values(BlockCase { "exact", "#14abcd\n", '#', '1', 1, 4, 5, 5, false },
                    BlockCase { "other_marker", "X14abcd\n", 'X', '1', 1, 4, 5, 5, false },
                    BlockCase { "digit_count_not_a_digit", "#xa", '#', 'x', 0, 0, 1, 1, false },
                    BlockCase { "shorter_than_announced", "#14ab", '#', '1', 1, 4, 5, 2, false },
                    BlockCase { "longer_than_the_buffer", "#18abcdefgh\n", '#', '1', 1, 8, 5, 5, true }),
    [](const testing::TestParamInfo<BlockCase> &info) { return std::string(info.param.name); });

} // namespace
