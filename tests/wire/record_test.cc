// Record marking: the marks as RFC 5531 lays them out, the bounds of the
// parse in memory, and reading records off a socket as they arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "wire/record.h"
#include "wire_test_util.h"

namespace
{

using namespace wire;
using wire_test::hex;

struct Marked {
    const char *record;
    std::size_t fragment_most;
    const char *bytes;
};

TEST(MarkRecord, LaysOutMarksWithTheLastBitOnTheLastFragmentOnly)
{
    const Marked cases[] = {
        { "", 0x7fffffff, "80 00 00 00" },
        { "abc", 0x7fffffff, "80 00 00 03 616263" },
        { "abcde", 2, "00 00 00 02 6162  00 00 00 02 6364  80 00 00 01 65" },
        // An exact multiple ends on a full fragment, not an empty one.
        { "abcd", 2, "00 00 00 02 6162  80 00 00 02 6364" },
        // Fragments of at least one byte, whatever was asked.
        { "ab", 0, "00 00 00 01 61  80 00 00 01 62" },
    };
    for (const Marked &c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(mark_record(c.record, c.fragment_most), hex(c.bytes));
    }
}

TEST(ParseRecord, JoinsFragmentsAndLeavesWhatFollowsTheRecord)
{
    std::string bytes = hex("00 00 00 03 616263  00 00 00 01 64  80 00 00 02 6566  80 00 00 01 7a");
    std::string record;
    std::size_t consumed = 0;
    ASSERT_TRUE(parse_record(bytes, record, 100, consumed));
    EXPECT_EQ(record, "abcdef");
    EXPECT_EQ(consumed, bytes.size() - 5);
}

TEST(ParseRecord, RoundTripsWhatMarkRecordMakes)
{
    std::string record;
    for (int i = 0; i < 300; ++i)
        record += static_cast<char>(i * 7);
    for (std::size_t fragment_most : { 1, 5, 64, 299, 300, 301 }) {
        SCOPED_TRACE(fragment_most);
        std::string r =
            record.substr(0, std::min<std::size_t>(300, fragment_most * 64)); // 64 fragments at most
        std::string marked = mark_record(r, fragment_most);
        std::string got;
        std::size_t consumed = 0;
        ASSERT_TRUE(parse_record(marked, got, 300, consumed));
        EXPECT_EQ(got, r);
        EXPECT_EQ(consumed, marked.size());
    }
}

// n fragments of one byte each, the last marked last.
std::string fragments(int n)
{
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += hex(i == n ? "80 00 00 01 78" : "00 00 00 01 78");
    return out;
}

struct Parse {
    const char *what;
    std::string bytes;
    std::size_t most;
    bool whole;
};

TEST(ParseRecord, KeepsItsBounds)
{
    const Parse cases[] = {
        { "an empty record", hex("80 00 00 00"), 0, true },
        { "an empty last fragment after data", hex("00 00 00 01 61  80 00 00 00"), 10, true },
        { "an empty fragment that is not the last", hex("00 00 00 00  80 00 00 01 61"), 10, false },
        { "64 fragments", fragments(64), 100, true },
        { "65 fragments", fragments(65), 100, false },
        { "exactly the most", hex("00 00 00 02 6162  80 00 00 02 6364"), 4, true },
        { "one byte beyond the most", hex("00 00 00 02 6162  80 00 00 03 636465"), 4, false },
        { "a fragment's mark alone beyond the most", hex("80 00 00 05"), 4, false },
        { "the largest mark with few bytes", hex("ff ff ff ff 61"), ~std::size_t(0), false },
        { "a fragment cut short", hex("80 00 00 03 6162"), 10, false },
        { "no last fragment yet", hex("00 00 00 01 61"), 10, false },
        { "a mark cut short", hex("80 00 00"), 10, false },
    };
    for (const Parse &c : cases) {
        SCOPED_TRACE(c.what);
        std::string record;
        std::size_t consumed = 0;
        EXPECT_EQ(parse_record(c.bytes, record, c.most, consumed), c.whole);
        EXPECT_EQ(consumed, c.whole ? c.bytes.size() : 0);
    }
}

// Every case runs twice: the plain reader, and the reader through the bytes
// a socket gave ahead of the record.
class ReadRecord : public wire_test::Loopback, public testing::WithParamInterface<bool>
{
  protected:
    ReadAhead ahead;
    void send(const std::string &bytes)
    {
        std::string why;
        ASSERT_EQ(send_all(far, bytes.data(), bytes.size(), 5000, why), Io::ok) << why;
    }
    RecordRead read(std::string &record, std::size_t most, int timeout_ms)
    {
        std::string why;
        return GetParam() ? read_record(near, ahead, record, most, timeout_ms, why)
                          : read_record(near, record, most, timeout_ms, why);
    }
};

TEST_P(ReadRecord, TakesARecordSplitAcrossArrivals)
{
    // Cut inside a mark, between mark and data, and inside the data.
    std::string bytes = hex("00 00 00 03 616263  80 00 00 04 64656667");
    std::thread peer([&] {
        for (std::size_t cut : { 2, 2, 2, 6 }) {
            send(bytes.substr(0, cut));
            bytes.erase(0, cut);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        send(bytes);
    });
    std::string record;
    EXPECT_EQ(read(record, 100, 10000), RecordRead::ok);
    peer.join();
    EXPECT_EQ(record, "abcdefg");
}

TEST_P(ReadRecord, ReadsRecordsSentOneAfterAnother)
{
    std::string why;
    ASSERT_EQ(send_record(far, "first", 5000, why, 2), Io::ok);
    ASSERT_EQ(send_record(far, "second", 5000, why), Io::ok);
    std::string record;
    EXPECT_EQ(read(record, 100, 5000), RecordRead::ok);
    EXPECT_EQ(record, "first");
    EXPECT_EQ(read(record, 100, 5000), RecordRead::ok);
    EXPECT_EQ(record, "second");
}

struct Refused {
    const char *what;
    std::string bytes;
    std::size_t most;
    RecordRead read;
};

TEST_P(ReadRecord, StopsAtABadMarkOrTooLongARecordWithoutWaitingForMore)
{
    // Each stream is cut off right where the fault shows: a reader that
    // waited for more would time out instead.
    const Refused cases[] = {
        { "empty fragment not the last", hex("00 00 00 02 6162  00 00 00 00"), 10, RecordRead::bad_mark },
        { "65th fragment coming", fragments(65).substr(0, 64 * 5 - 1), 100, RecordRead::bad_mark },
        { "longer than the most", hex("00 00 00 08 6162636465666768  00 00 00 03"), 10,
          RecordRead::too_long },
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        send(c.bytes);
        std::string record;
        EXPECT_EQ(read(record, c.most, 3000), c.read);
        // The rest of a stream past a refused record means nothing; start afresh.
        TearDown();
        SetUp();
        ahead = {};
    }
}

TEST_P(ReadRecord, TellsATimeOutMidRecordFromAClose)
{
    send(hex("80 00 00 08 6162"));
    std::string record;
    EXPECT_EQ(read(record, 100, 100), RecordRead::timed_out);
    close_socket(far);
    EXPECT_EQ(read(record, 100, 5000), RecordRead::closed);
}

TEST_P(ReadRecord, TakesRecordsThatCameTogetherAndOnesLongerThanWhatIsReadAhead)
{
    std::string long_record(100000, 'x');
    for (std::size_t i = 0; i < long_record.size(); ++i)
        long_record[i] = static_cast<char>(i * 13);
    // Two short records and a long one in one send, then one in three fragments.
    send(mark_record("one") + mark_record("two") + mark_record(long_record) +
         mark_record(long_record, 40000));
    std::string record;
    for (const std::string &expected : { std::string("one"), std::string("two"), long_record, long_record }) {
        ASSERT_EQ(read(record, 200000, 5000), RecordRead::ok);
        EXPECT_EQ(record, expected);
    }
    EXPECT_FALSE(has_bytes(ahead));
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadRecord, testing::Bool(), [](const testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "through_bytes_read_ahead" : "plain");
});

class ReadRecordSpill : public wire_test::Loopback
{
  protected:
    ReadAhead ahead;
};

struct Spilled {
    const char *what;
    std::size_t length, fragment_most, at, room;
};

// A stretch of the record received straight into the caller's memory: the
// record string keeps the rest, in order, whatever the fragments and
// whatever the socket gave ahead; nothing lands past the spill's room.
TEST_F(ReadRecordSpill, PutsTheStretchWhereItIsWantedAndTheRestInTheRecord)
{
    const Spilled cases[] = {
        { "inside one long fragment", 100000, 0x7fffffff, 36, 99900 },
        { "the room past the record's end", 5000, 0x7fffffff, 36, 10000 },
        { "fragments cut through both edges", 200, 7, 10, 20 },
        { "from the first byte", 6000, 1000, 0, 6000 },
        { "a record that ends before the stretch", 30, 0x7fffffff, 36, 100 },
        { "no room", 300, 0x7fffffff, 36, 0 },
    };
    for (const Spilled &c : cases) {
        SCOPED_TRACE(c.what);
        std::string whole(c.length, '\0');
        for (std::size_t i = 0; i < whole.size(); ++i)
            whole[i] = static_cast<char>(i * 7 + 1);
        // A short record first, so that the long one starts among bytes read ahead.
        const std::string marked = mark_record("x") + mark_record(whole, c.fragment_most);
        std::string why, sent_why;
        std::thread peer([&] { send_all(far, marked.data(), marked.size(), 5000, sent_why); });
        std::string record;
        ASSERT_EQ(read_record(near, ahead, record, 1 << 20, 5000, why), RecordRead::ok);
        std::vector<unsigned char> to(c.room + 16, 0xee);
        Spill spill { to.data(), c.at, c.room };
        ASSERT_EQ(read_record(near, ahead, record, 1 << 20, 5000, why, &spill), RecordRead::ok);
        peer.join();
        const std::size_t spilled = c.at < c.length ? std::min(c.room, c.length - c.at) : 0;
        EXPECT_EQ(spill.taken, spilled);
        EXPECT_EQ(std::string(to.begin(), to.begin() + static_cast<long>(spilled)),
                  whole.substr(std::min(c.at, whole.size()), spilled));
        EXPECT_TRUE(std::all_of(to.begin() + static_cast<long>(c.room), to.end(),
                                [](unsigned char b) { return b == 0xee; }));
        EXPECT_EQ(record, std::string(whole).erase(std::min(c.at, whole.size()), spilled));
        unspill(record, spill);
        EXPECT_EQ(record, whole);
        EXPECT_EQ(spill.taken, 0u);
        EXPECT_FALSE(has_bytes(ahead));
    }
}

TEST_F(ReadRecordSpill, CountsWhatASpillTookBeforeTheRecordWasCutOff)
{
    // Bounds count the spilled bytes too, and a time-out keeps what came.
    std::vector<unsigned char> to(100);
    Spill spill { to.data(), 4, 100 };
    std::string why, record;
    const std::string too_long = mark_record(std::string(50, 'a'));
    send_all(far, too_long.data(), too_long.size(), 5000, why);
    EXPECT_EQ(read_record(near, ahead, record, 40, 5000, why, &spill), RecordRead::too_long);
    TearDown();
    SetUp();
    ahead = {};
    const std::string cut = hex("80 00 00 20 6162636465666768");
    send_all(far, cut.data(), cut.size(), 5000, why);
    EXPECT_EQ(read_record(near, ahead, record, 100, 200, why, &spill), RecordRead::timed_out);
    EXPECT_EQ(record, "abcd");
    EXPECT_EQ(spill.taken, 4u);
}

} // namespace
