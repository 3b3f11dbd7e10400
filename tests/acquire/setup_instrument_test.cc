// setup_instrument: the transfer commands in order, the record length, the
// curve buffers and the arming commands.
#include <cstdlib>
#include <cstring>

#include "acquire/acquire.h"
#include "acquire_fixture.h"

namespace
{

const std::vector<std::string> arming = { "DESE 1;*ESE 1;*SRE 32", "ACQUIRE:STOPAFTER SEQ", "HEADER OFF" };

class SetupTest : public AcquireTest
{
  protected:
    void TearDown() override
    {
        free_buffers();
        AcquireTest::TearDown();
    }

    void free_buffers()
    {
        for (unsigned char *&buffer : run.curves) {
            std::free(buffer);
            buffer = nullptr;
        }
    }

    void fresh()
    {
        free_buffers();
        reset();
    }

    harness::Outcome setup(const std::string &reply)
    {
        driver.respond = [reply](const std::string &m) {
            return m == "HEADER OFF;HOR:RECO?" ? reply : std::string();
        };
        return harness::run("", [&] { setup_instrument(run); });
    }

    void choose(const char *source, int channels, int width, int curve_count)
    {
        std::strcpy(run.source, source);
        run.channels = channels;
        run.width = width;
        run.curve_count = curve_count;
    }
};

struct CommandCase {
    const char *name;
    const char *source;
    int channels;
    int width;
    const char *reply;
    const char *select;
    int record_bytes;
};

const CommandCase command_cases[] = {
    { "ch1_width_1", "CH1", 1, 1, "500\n", "SELECT:CH1 ON", 500 },
    { "ch1_width_2_doubles", "CH1", 1, 2, "500\n", "SELECT:CH1 ON", 1000 },
    { "math1", "MATH1", 1, 1, "500\n", "SELECT:MATH1 ON", 500 },
    { "four_channels_fixed_select", "CH1,CH2,CH3,CH4", 4, 1, "10000\n", "SELECT:CH1 ON;CH2 ON;CH3 ON;CH4 ON",
      10000 },
    { "four_channel_source_on_one_channel", "CH1,CH2,CH3,CH4", 1, 2, "500\n", "SELECT:CH1,CH2,CH3,CH4 ON",
      1000 },
    { "leading_white_space", "CH2", 1, 1, " \t\r\n2500\n", "SELECT:CH2 ON", 2500 },
    { "trailing_blanks", "CH1", 1, 1, "15000 \r\n", "SELECT:CH1 ON", 15000 },
    { "ten_bytes_without_a_line_feed", "CH1", 1, 1, "0000000500", "SELECT:CH1 ON", 500 },
    { "largest_that_fits", "CH1", 1, 2, "1073741823", "SELECT:CH1 ON", 2147483646 },
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

class CommandTest : public SetupTest, public testing::WithParamInterface<CommandCase>
{
};

TEST_P(CommandTest, CommandsInOrder)
{
    const CommandCase &c = GetParam();
    choose(c.source, c.channels, c.width, 0);
    harness::Outcome o = setup(c.reply);
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.out, "The Scope is Setting\nAllocating Memory\n");
    std::vector<std::string> expected = {
        "DATA:ENCDG SRIBINARY", std::string("DATA:SOURCE ") + c.source,       "DATA:START 1", c.select,
        "HEADER OFF;HOR:RECO?", "DATA:STOP " + std::to_string(c.record_bytes)
    };
    expected.insert(expected.end(), arming.begin(), arming.end());
    EXPECT_EQ(driver.written(), expected);
    EXPECT_EQ(run.record_bytes, c.record_bytes);
    EXPECT_EQ(run.stop, c.record_bytes);
    std::vector<fake::Call> reads = driver.of("ibrd");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].count, 10);
    // curve_count 0: no buffer at all.
    for (unsigned char *buffer : run.curves)
        EXPECT_EQ(buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Setups, CommandTest, testing::ValuesIn(command_cases),
                         [](const testing::TestParamInfo<CommandCase> &info) { return info.param.name; });

TEST_F(SetupTest, OnlyTheBytesDeliveredAreLookedAt)
{
    // What lies in and after the field from earlier must not join the number.
    std::memset(run.record_length_text, '9', sizeof run.record_length_text);
    std::strcpy(run.preambles[0], "777");
    harness::Outcome o = setup("5");
    EXPECT_EQ(run.record_bytes, 5);

    fresh();
    std::strcpy(run.preambles[0], "777");
    setup("0000000500");
    EXPECT_EQ(run.record_bytes, 500);
    // The reply beyond 10 bytes stays unread.
    fresh();
    setup("0000000500123\n");
    EXPECT_EQ(run.record_bytes, 500);
    EXPECT_EQ(driver.pending, "123\n");
}

TEST_F(SetupTest, BuffersZeroedOnePerCurve)
{
    for (int width : { 1, 2 }) {
        fresh();
        choose("CH1", 1, width, 3);
        setup("500\n");
        const int size = 500 * width + 1;
        for (int k = 0; k < 3; ++k) {
            ASSERT_NE(run.curves[k], nullptr);
            // Every byte up to record_bytes + 1 (the sanitizer build catches a short one).
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(run.curves[k][i], 0) << "curve " << k << " byte " << i;
        }
        EXPECT_EQ(run.curves[3], nullptr);
    }
}

TEST_F(SetupTest, HundredCurvesFillTheTable)
{
    choose("CH1,CH2,CH3,CH4", 4, 1, 100);
    setup("1\n");
    for (unsigned char *buffer : run.curves)
        ASSERT_NE(buffer, nullptr);
}

// A reply that is not a whole number of points from 1 up ends the run
// before anything is allocated: the reply shown on standard error, the
// device and then the board offline, status 1.
TEST_F(SetupTest, ReplyThatIsNoRecordLengthEndsTheRun)
{
    struct {
        const char *reply;
        const char *shown;
    } cases[] = { { "-5\n", "-5\\n" },
                  { "abc\n", "abc\\n" },
                  { "5.0E+2\n", "5.0E+2\\n" },
                  { "0\n", "0\\n" },
                  { "\n", "\\n" },
                  { "+500\n", "+500\\n" },
                  { "15000;X\n", "15000;X\\n" },
                  { "500\n\x01", "500\\n\\x01" },
                  // Longer than the ten bytes read, without its end.
                  { "500       x\n", "500       " },
                  { "1000000000000\n", "1000000000" } };
    for (const auto &c : cases) {
        fresh();
        choose("CH1", 1, 1, 3);
        harness::Outcome o = setup(c.reply);
        SCOPED_TRACE(c.reply);
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "The Scope is Setting\n");
        EXPECT_EQ(o.err, std::string("zrvlog: the record length reply \"") + c.shown +
                             "\" is not a whole number of points\n");
        EXPECT_EQ(driver.written().size(), 5u) << "nothing sent after the record length query";
        expect_released_device_then_board();
        for (unsigned char *buffer : run.curves)
            EXPECT_EQ(buffer, nullptr);
    }
}

TEST_F(SetupTest, RecordLengthThatDoesNotFitIsOutOfMemory)
{
    struct {
        const char *reply;
        int width;
    } cases[] = { { "2147483647", 1 }, { "9999999999", 1 }, { "1073741824", 2 }, { "9999999999", 2 } };
    for (const auto &c : cases) {
        fresh();
        choose("CH1", 1, c.width, 1);
        harness::Outcome o = setup(c.reply);
        EXPECT_TRUE(o.ended) << c.reply;
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "The Scope is Setting\nOUT OF MEMORY \n") << c.reply;
        EXPECT_EQ(driver.written().size(), 5u) << "nothing sent after the record length query";
        EXPECT_TRUE(driver.of("ibonl").empty());
    }
}

struct FailureCase {
    const char *op;
    int nth;
    const char *message;
    bool allocating; // "Allocating Memory" printed before the failure
};

TEST_F(SetupTest, EachFailedStepAbortsWithItsMessage)
{
    const FailureCase cases[] = {
        { "ibwrt", 1, "ibwrt Error: Unable to Setup DATA:ENCDG", false },
        { "ibwrt", 2, "ibwrt Error: Unable to Setup Data Source", false },
        { "ibwrt", 3, "ibwrt Error: Unable to Setup Data Start", false },
        { "ibwrt", 4, "ibwrt Error: Unable to Select Channel", false },
        { "ibwrt", 5, "ibwrt Error: Unable to Setup HOR:RECO?", false },
        { "ibrd", 1, "ibrd Error: Unable to Read Record Length", false },
        { "ibwrt", 6, "ibwrt Error: Unable to Setup Stop", false },
        { "ibwrt", 7, "ibwrt Error: Unable to Setup waveform parameters", true },
        { "ibwrt", 8, "ibwrt Error: Unable to Setup waveform parameters", true },
        { "ibwrt", 9, "ibwrt Error: Unable to Setup waveform parameters", true },
    };
    for (const FailureCase &c : cases) {
        fresh();
        choose("CH1", 1, 1, 2);
        driver.failures.push_back({ c.op, c.nth, 0xc100, 6, 0 });
        harness::Outcome o = setup("500\n");
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, std::string("The Scope is Setting\n") + (c.allocating ? "Allocating Memory\n" : "") +
                             c.message +
                             "\nibsta=&Hc100  < ERR TIMO CMPL >\niberr= 6 EABO <Op. aborted>\n"
                             "ibcntl= 0 (0x0)\n");
        // Nothing after the failed step; the failed write is the last one.
        const size_t writes = std::string(c.op) == "ibrd" ? 5 : static_cast<size_t>(c.nth);
        EXPECT_EQ(driver.written().size(), writes);
        expect_released_device_then_board();
        EXPECT_EQ(driver.ops().back(), "ibonl");
    }
}

} // namespace
