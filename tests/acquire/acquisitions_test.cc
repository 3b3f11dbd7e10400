// run_acquisitions and acquire_curve: the handshake, the block reads, the
// ends of the loop and the rate report.
#include <gmock/gmock.h>

#include "acquire/acquire.h"
#include "acquire_fixture.h"
#include "base/console.h"

namespace
{

using testing::MatchesRegex;

const std::string ready = "                     THE SCOPE IS READY TO ACQUIRE\n"
                          "                PRESS THE ENTER KEY WHEN READY TO START\n";

class LoopTest : public AcquireTest
{
  protected:
    // The run as set-up leaves it: one exact-size buffer per curve, so the
    // sanitizer build catches any write past record_bytes + 1.
    void prepare(int record_bytes, int channels, int curve_count)
    {
        run.record_bytes = record_bytes;
        run.stop = record_bytes;
        run.channels = channels;
        run.curve_count = curve_count;
        buffers.assign(curve_count, std::vector<unsigned char>(record_bytes + 1, 0));
        for (int k = 0; k < curve_count; ++k)
            run.curves[k] = buffers[k].data();
    }

    // Each "CURVE?" is answered with the next of these replies.
    void answer_curves(std::vector<std::string> list)
    {
        replies = std::move(list);
        next_reply = 0;
        driver.respond = [this](const std::string &m) {
            return m == "CURVE?" && next_reply < replies.size() ? replies[next_reply++] : std::string();
        };
    }

    harness::Outcome acquire(const std::string &input = "\n\n")
    {
        return harness::run(input, [&] { run_acquisitions(run); });
    }

    std::string buffer_text(int k) const { return std::string(buffers[k].begin(), buffers[k].end()); }

    std::vector<std::vector<unsigned char>> buffers;
    std::vector<std::string> replies;
    size_t next_reply = 0;
};

// One reply of blocks, one byte between two blocks and one after the last.
std::string reply_of(const std::vector<std::string> &data)
{
    std::string reply;
    for (size_t i = 0; i < data.size(); ++i)
        reply += curve_block(data[i]) + (i + 1 < data.size() ? "," : "\n");
    return reply;
}

std::vector<std::string> handshake_ops() { return { "ibwrt", "ibwrt", "ibwrt", "ibwait", "ibrsp", "ibwrt" }; }

TEST_F(LoopTest, TwoAcquisitionsOnFourChannels)
{
    prepare(1000, 4, 8);
    std::vector<std::string> list;
    for (int a = 0; a < 2; ++a) {
        std::vector<std::string> data;
        for (int c = 0; c < 4; ++c)
            data.push_back(std::string(1000, static_cast<char>('A' + a * 4 + c)));
        list.push_back(reply_of(data));
    }
    answer_curves(list);
    harness::Outcome o = acquire();
    EXPECT_FALSE(o.ended);

    // The handshake and "CURVE?" before channel position 0 only; four reads a block.
    std::vector<std::string> ops;
    std::vector<long> counts;
    for (int a = 0; a < 2; ++a) {
        std::vector<std::string> h = handshake_ops();
        ops.insert(ops.end(), h.begin(), h.end());
        for (int c = 0; c < 4; ++c) {
            ops.insert(ops.end(), { "ibrd", "ibrd", "ibrd", "ibrd" });
            counts.insert(counts.end(), { 1, 1, 4, 1001 });
        }
    }
    ops.push_back("ibloc");
    EXPECT_EQ(driver.ops(), ops);
    EXPECT_EQ(read_counts(driver), counts);
    EXPECT_EQ(driver.written(), (std::vector<std::string> { "*CLS", "ACQUIRE:STATE ON", "*OPC", "CURVE?",
                                                            "*CLS", "ACQUIRE:STATE ON", "*OPC", "CURVE?" }));
    std::vector<fake::Call> waits = driver.of("ibwait");
    EXPECT_EQ(waits[0].ud, driver.device);
    EXPECT_EQ(waits[0].count, 0x4800);
    for (const fake::Call &c : driver.calls)
        EXPECT_EQ(c.ud, driver.device) << c.op;

    // Entry acquisition x 4 + channel position, each with the byte after its block.
    for (int k = 0; k < 8; ++k) {
        const char separator = (k % 4 == 3) ? '\n' : ',';
        EXPECT_EQ(buffer_text(k), std::string(1000, static_cast<char>('A' + k)) + separator) << k;
    }
    EXPECT_EQ(run.block_digits, 4);
    EXPECT_TRUE(driver.pending.empty());
}

TEST_F(LoopTest, OneChannelFillsOneEntryAnAcquisition)
{
    prepare(3, 1, 3);
    answer_curves({ reply_of({ "abc" }), reply_of({ "def" }), reply_of({ "ghi" }) });
    acquire();
    EXPECT_EQ(buffer_text(0), "abc\n");
    EXPECT_EQ(buffer_text(1), "def\n");
    EXPECT_EQ(buffer_text(2), "ghi\n");
    EXPECT_EQ(driver.of("ibwait").size(), 3u);
    EXPECT_EQ(run.block_digits, 1);
}

TEST_F(LoopTest, NoCurves)
{
    prepare(500, 1, 0);
    std::string unread;
    harness::Outcome o = harness::run("abc", [&] {
        run_acquisitions(run);
        for (int ch; (ch = read_char()) != EOF;)
            unread += static_cast<char>(ch);
    });
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.out, ready);
    EXPECT_EQ(unread, "c"); // both waits took their character
    EXPECT_EQ(driver.ops(), std::vector<std::string> { "ibloc" });
    EXPECT_EQ(run.block_digits, 0);
    EXPECT_THAT(run.date_text, MatchesRegex("[0-9][0-9]/[0-9][0-9]/[0-9][0-9]"));
    EXPECT_THAT(run.time_text, MatchesRegex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
}

TEST_F(LoopTest, RateLinesFromFiveCurvesOn)
{
    struct {
        int channels;
        int curves;
        bool rate_lines;
    } cases[] = { { 1, 4, false }, { 4, 4, false }, { 1, 5, true }, { 4, 8, true } };
    for (const auto &c : cases) {
        reset();
        prepare(2, c.channels, c.curves);
        std::vector<std::string> list(c.curves / c.channels,
                                      reply_of(std::vector<std::string>(c.channels, "xy")));
        answer_curves(list);
        harness::Outcome o = acquire();
        SCOPED_TRACE(c.curves);
        EXPECT_FALSE(o.ended);
        if (!c.rate_lines) {
            EXPECT_EQ(o.out, ready);
            continue;
        }
        const std::string tail = o.out.substr(ready.size());
        EXPECT_THAT(tail,
                    MatchesRegex("transfer rate = (over )?[0-9]+\\.[0-9][0-9] " + std::to_string(c.channels) +
                                 " channel acquisitions/sec( \\(less than 1 ms elapsed\\))?\n" +
                                 std::to_string(c.curves) +
                                 " waveforms were xfered in [0-9]+\\.[0-9][0-9] sec\n"));
    }
}

struct RateCase {
    int curves;
    int channels;
    int64_t elapsed_ms;
    const char *expected;
};

TEST(RateReport, Lines)
{
    const RateCase cases[] = {
        { 100, 4, 20000,
          "transfer rate = 1.25 4 channel acquisitions/sec\n100 waveforms were xfered in 20.00 sec\n" },
        { 10, 1, 2500,
          "transfer rate = 4.00 1 channel acquisitions/sec\n10 waveforms were xfered in 2.50 sec\n" },
        { 5, 1, 1,
          "transfer rate = 5000.00 1 channel acquisitions/sec\n5 waveforms were xfered in 0.00 sec\n" },
        { 100, 1, 3333,
          "transfer rate = 30.00 1 channel acquisitions/sec\n100 waveforms were xfered in 3.33 sec\n" },
        // Faster than the clock can tell: the bound, said as such.
        { 5, 1, 0,
          "transfer rate = over 5000.00 1 channel acquisitions/sec (less than 1 ms elapsed)\n"
          "5 waveforms were xfered in 0.00 sec\n" },
        { 8, 4, 0,
          "transfer rate = over 2000.00 4 channel acquisitions/sec (less than 1 ms elapsed)\n"
          "8 waveforms were xfered in 0.00 sec\n" },
        { 4, 1, 1000, "" },
        { 4, 4, 0, "" },
        { 0, 1, 0, "" },
    };
    for (const RateCase &c : cases) {
        LogRun run;
        init_log_run(run);
        run.curve_count = c.curves;
        run.channels = c.channels;
        run.start_ms = int64_t { 1 } << 40; // beyond 32 bits, as the real clock is
        run.end_ms = run.start_ms + c.elapsed_ms;
        harness::Outcome o = harness::run("", [&] { report_rate(run); });
        EXPECT_EQ(o.out, c.expected) << c.curves << " curves in " << c.elapsed_ms << " ms";
    }
}

TEST_F(LoopTest, TimeOutEndsWithoutRelease)
{
    prepare(4, 1, 1);
    driver.wait_status = 0x4100; // TIMO | CMPL
    harness::Outcome o = acquire();
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, ready + "Your GPIB Timed Out before ACQ was complete\n");
    EXPECT_EQ(driver.ops(), (std::vector<std::string> { "ibwrt", "ibwrt", "ibwrt", "ibwait" }));
}

TEST_F(LoopTest, ForeignPollByteEndsTheRun)
{
    struct {
        unsigned char poll;
        const char *shown;
    } cases[] = { { 0x40, "64" }, { 0xC0, "-64" }, { 0x20, "32" },
                  { 0x61, "97" }, { 0xE0, "-32" }, { 0x00, "0" } };
    for (const auto &c : cases) {
        reset();
        prepare(2, 1, 1);
        driver.poll_byte = static_cast<char>(c.poll);
        harness::Outcome o = acquire();
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, ready + "ibrsp=:" + c.shown + " Your GPIB Recieved a SRQ from another Device\n");
        EXPECT_EQ(driver.written().size(), 3u) << "no CURVE?";
        EXPECT_TRUE(driver.of("ibonl").empty());
    }
}

// A failed wait (ERR, with or without TIMO) and a failed poll end through
// the bus report and the abort path.
TEST_F(LoopTest, FailedWaitOrPollAborts)
{
    struct {
        int wait_status;
        bool poll_fails;
        const char *report;
        std::vector<std::string> ops;
    } cases[] = {
        { 0x8000,
          false,
          "ibwait Error\nibsta=&H8000  < ERR >\niberr= 0 EDVR <DOS Error>\n",
          { "ibwrt", "ibwrt", "ibwrt", "ibwait", "ibonl", "ibonl" } },
        { 0xc100,
          false,
          "ibwait Error\nibsta=&Hc100  < ERR TIMO CMPL >\niberr= 0 EDVR <DOS Error>\n",
          { "ibwrt", "ibwrt", "ibwrt", "ibwait", "ibonl", "ibonl" } },
        { 0x0900,
          true,
          "ibrsp Error\nibsta=&H8000  < ERR >\niberr= 6 EABO <Op. aborted>\n",
          { "ibwrt", "ibwrt", "ibwrt", "ibwait", "ibrsp", "ibonl", "ibonl" } },
    };
    for (const auto &c : cases) {
        reset();
        prepare(2, 1, 1);
        driver.wait_status = c.wait_status;
        if (c.poll_fails)
            driver.failures.push_back({ "ibrsp", 1, 0x8000, 6, 0 });
        else
            driver.failures.push_back({ "ibwait", 1, c.wait_status, 0, 0 });
        harness::Outcome o = acquire();
        SCOPED_TRACE(c.report);
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, ready + c.report + "ibcntl= 0 (0x0)\n");
        EXPECT_EQ(driver.ops(), c.ops);
        expect_released_device_then_board();
    }
}

TEST_F(LoopTest, FailedExchangesAbortWithTheirMessage)
{
    struct {
        const char *op;
        int nth;
        int channels;
        const char *message;
        size_t writes;
    } cases[] = {
        { "ibwrt", 1, 1, "ibwrt Error: Unable to Send *OPC", 1 },
        { "ibwrt", 2, 1, "ibwrt Error: Unable to Send *OPC", 2 },
        { "ibwrt", 3, 1, "ibwrt Error: Unable to Send *OPC", 3 },
        { "ibwrt", 4, 1, "ibwrt Error: Unable to Send CURVE?", 4 },
        { "ibwrt", 5, 1, "ibwrt Error: Unable to Send *OPC", 5 }, // second acquisition
        { "ibrd", 4, 1, "ibrd Error: WAVEFORM READ", 4 },         // first data read
        { "ibrd", 8, 4, "ibrd Error: WAVEFORM READ", 4 },         // channel position 1
    };
    for (const auto &c : cases) {
        reset();
        prepare(2, c.channels, 2 * c.channels);
        answer_curves({ reply_of(std::vector<std::string>(c.channels, "xy")),
                        reply_of(std::vector<std::string>(c.channels, "xy")) });
        driver.failures.push_back({ c.op, c.nth, 0x8000, 0, 0 });
        harness::Outcome o = acquire();
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.nth));
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, ready + c.message +
                             "\nibsta=&H8000  < ERR >\niberr= 0 EDVR <DOS Error>\nibcntl= 0 (0x0)\n");
        EXPECT_EQ(driver.written().size(), c.writes);
        expect_released_device_then_board();
        EXPECT_TRUE(driver.of("ibloc").empty());
    }
}

struct BlockCase {
    const char *name;
    std::string reply;
    std::vector<long> counts; // the ibrd counts of the block
    int block_digits;
    std::string buffer; // record_bytes 4: five bytes
    std::string left_unread;
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

class BlockTest : public LoopTest, public testing::WithParamInterface<BlockCase>
{
};

TEST_P(BlockTest, HeaderAndData)
{
    const BlockCase &c = GetParam();
    prepare(4, 1, 1);
    answer_curves({ c.reply });
    harness::Outcome o = acquire();
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(read_counts(driver), c.counts);
    EXPECT_EQ(run.block_digits, c.block_digits);
    EXPECT_EQ(buffer_text(0), c.buffer);
    EXPECT_EQ(driver.pending, c.left_unread);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockTest,
    testing::Values(BlockCase { "exact", "#14abcd\n", { 1, 1, 1, 5 }, 1, "abcd\n", "" },
                    BlockCase { "leading_zeros", "#3004abcd\n", { 1, 1, 3, 5 }, 3, "abcd\n", "" },
                    BlockCase { "nine_digits", "#9000000004abcd\n", { 1, 1, 9, 5 }, 9, "abcd\n", "" }),
    [](const testing::TestParamInfo<BlockCase> &info) { return info.param.name; });

// A wrong block ends the run where it is found, naming its acquisition and
// channel; the blocks before it were read, nothing after it is.
TEST_F(LoopTest, WrongBlockNamesItsAcquisitionAndChannel)
{
    prepare(4, 4, 8);
    answer_curves(
        { reply_of({ "AAAA", "BBBB", "CCCC", "DDDD" }), reply_of({ "EEEE", "FFFF", "GGGGGG", "HHHH" }) });
    harness::Outcome o = acquire();
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, ready);
    EXPECT_EQ(o.err, "zrvlog: CURVE? reply is not a 4-byte block (acquisition 2, channel 3): length 6\n");
    EXPECT_EQ(buffer_text(5), "FFFF,");
    EXPECT_EQ(read_counts(driver).size(), 4u * 4 + 2 * 4 + 3);
    expect_released_device_then_board();
    EXPECT_TRUE(driver.of("ibloc").empty());
}

} // namespace
