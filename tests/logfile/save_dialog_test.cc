#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "logfile/logfile.h"
#include "logfile_fixture.h"

namespace
{

using logfile_test::LogfileTest;

const char SAVE_PROMPT[] = "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N ";
const char KIND_PROMPT[] = "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ";

std::string preamble_query(int channel)
{
    return "DATA:SOURCE CH" + std::to_string(channel) + ";:HEADER ON;VERBOSE ON;WFMPRE?";
}

class SaveDialogTest : public LogfileTest
{
  protected:
    void SetUp() override
    {
        LogfileTest::SetUp();
        make_curves(1, 1, 500);
        // Preambles name their channel; scale replies are plain values.
        driver.respond = [](const std::string &m) -> std::string {
            if (m.find("HEADER ON") != std::string::npos)
                return ":WFMPRE:BYT_NR 1;ENCDG BIN;WFID \"Ch" + m.substr(14, 1) + "\"\n";
            if (m.find("YOFF?") != std::string::npos)
                return "0;1;0;1;0\n";
            return "";
        };
    }

    harness::Outcome save(const std::string &input)
    {
        return harness::run(input, [&] { offer_save(run); });
    }

    int queries_sent(const std::string &marker) const
    {
        int n = 0;
        for (const std::string &m : driver.written())
            n += m.find(marker) != std::string::npos;
        return n;
    }
};

// The save answer must be exactly y and the kind answer exactly a, in either
// case; any other word (yes, ascii) counts as no and as binary.
TEST_F(SaveDialogTest, Answers)
{
    enum Kind { none, binary, ascii };
    struct Case {
        const char *input;
        Kind kind;
    } cases[] = {
        { "y\nb\n", binary }, { "Y\nB\n", binary },   { "\n\n  y\nascii\n", binary },
        { "y b\n", binary },  { "y\na\nn\n", ascii }, { "y\nA\nn\n", ascii },
        { "yes\na\n", none }, { "n\n", none },        { "Y\n\n\nA\nn\n", ascii },
        { "x\n", none },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(std::string(c.input)));
        TearDown();
        SetUp();
        const harness::Outcome outcome = save(c.input);
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(queries_sent("HEADER ON"), c.kind == none ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists("hlv1-1-.isf"), c.kind == binary);
        EXPECT_EQ(std::filesystem::exists("hlv1-1.dat"), c.kind == ascii);
        EXPECT_EQ(queries_sent("YOFF?"), c.kind == ascii ? 1 : 0);
        if (c.kind == none) {
            EXPECT_EQ(outcome.out, SAVE_PROMPT);
        } else if (c.kind == binary) {
            EXPECT_EQ(outcome.out,
                      std::string(SAVE_PROMPT) + KIND_PROMPT + "Waveforms saved in hlv1-1-.isf file\n");
        }
    }
}

// What a save answer that saves nothing says on standard error, and input
// that ends at either question: the curves not saved, status 1, no file.
TEST_F(SaveDialogTest, CurvesNotSavedAreCounted)
{
    struct Case {
        const char *input;
        int curves;
        bool ended; // with status 1
        const char *err;
    } cases[] = {
        { "", 1, true, "zrvlog: standard input ended before the question was answered; 1 curve not saved\n" },
        { "  \n\n", 5, true,
          "zrvlog: standard input ended before the question was answered; 5 curves not saved\n" },
        { "y\n", 8, true,
          "zrvlog: standard input ended before the question was answered; 8 curves not saved\n" },
        { "", 0, true, "zrvlog: standard input ended before the question was answered\n" },
        { "n\n", 5, false, "zrvlog: 5 curves not saved\n" },
        { "N\n", 1, false, "zrvlog: 1 curve not saved\n" },
        { "yes\n", 5, false, "zrvlog: 5 curves not saved: the answer was \"yes\"; only \"y\" saves\n" },
        { "\"y\"\n", 2, false,
          "zrvlog: 2 curves not saved: the answer was \"\\\"y\\\"\"; only \"y\" saves\n" },
        { "n\n", 0, false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "input " << testing::PrintToString(std::string(c.input)) << ", "
                                        << c.curves << " curves");
        TearDown();
        SetUp();
        make_curves(c.curves, 1, 500);
        std::strcpy(run.command, "HEADER OFF");
        const harness::Outcome outcome = save(c.input);
        EXPECT_EQ(outcome.ended, c.ended);
        if (c.ended) {
            EXPECT_EQ(outcome.status, 1);
        }
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_FALSE(std::filesystem::exists("hlv1-1-.isf"));
    }
}

TEST_F(SaveDialogTest, FourChannelsQueryEachChannelInOrder)
{
    make_curves(4, 4, 500);
    save("y\nb\n");
    const std::vector<fake::Call> writes = driver.of("ibwrt");
    ASSERT_EQ(writes.size(), 4u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(writes[c].data, preamble_query(c + 1));
        EXPECT_EQ(run.preambles[c], ":WFMPRE:BYT_NR 1;ENCDG BIN;WFID \"Ch" + std::to_string(c + 1) + "\"");
    }
    for (const fake::Call &read : driver.of("ibrd"))
        EXPECT_EQ(read.count, REPLY_MOST_BYTES);
    EXPECT_EQ(driver.ops(), (std::vector<std::string> { "ibwrt", "ibrd", "ibwrt", "ibrd", "ibwrt", "ibrd",
                                                        "ibwrt", "ibrd" }));
}

// With one curve an acquisition, the preamble asked for is the selected
// source's, a source list included.
TEST_F(SaveDialogTest, OneCurveTakesItsOwnSourcesPreamble)
{
    for (const char *source : { "REF1", "MATH1", "CH3", "CH1,CH2,CH3,CH4" }) {
        std::strcpy(run.source, source);
        driver.calls.clear();
        harness::run("", [&] { capture_preambles(run); });
        EXPECT_EQ(driver.written(), std::vector<std::string> { std::string("DATA:SOURCE ") + source +
                                                               ";:HEADER ON;VERBOSE ON;WFMPRE?" });
    }
}

// The preamble is the whole reply, cut before its first line feed; its
// bytes are kept whatever they are.
TEST_F(SaveDialogTest, PreambleText)
{
    const std::string long_reply = std::string(499, 'p') + "qrst\n";
    const std::string longest = std::string(REPLY_MOST_BYTES - 1, 'L') + "\n";
    struct Case {
        std::string reply;
        std::string text;
    } cases[] = {
        { ":WFMPRE:NR_PT 500;PT_FMT Y\n", ":WFMPRE:NR_PT 500;PT_FMT Y" },
        { "no line feed", "no line feed" },
        { "first\nsecond\n", "first" },
        { std::string("nul\0inside%n%s\n", 15), std::string("nul\0inside%n%s", 14) },
        { long_reply, long_reply.substr(0, 503) },
        { std::string(500, 'z'), std::string(500, 'z') },
        { longest, longest.substr(0, longest.size() - 1) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply.substr(0, 40)));
        driver.respond = [&](const std::string &) { return c.reply; };
        driver.pending.clear();
        std::memset(run.preambles[0], 'X', sizeof run.preambles[0]);
        const harness::Outcome outcome = harness::run("", [&] { capture_preambles(run); });
        EXPECT_FALSE(outcome.ended);
        EXPECT_TRUE(std::string(run.preambles[0], run.preamble_length[0]) == c.text);
        EXPECT_EQ(run.preambles[0][run.preamble_length[0]], '\0');
        EXPECT_EQ(driver.pending, "");
    }
}

// An empty preamble, or one past the bound, ends the run before any file:
// one line naming the channel and the reply, both offline, status 1.
TEST_F(SaveDialogTest, RefusedPreambles)
{
    const std::string refused = "zrvlog: the preamble reply for ";
    struct Case {
        int channels;
        std::string reply;
        std::string err;
    } cases[] = {
        { 1, "\n", refused + "MATH1 is empty: \"\\n\"\n" },
        { 1, "\n:WFMPRE:BYT_NR 1\n", refused + "MATH1 is empty: \"\\n:WFMPRE:BYT_NR 1\\n\"\n" },
        { 1, std::string(REPLY_MOST_BYTES + 1, 'P'),
          refused + "MATH1 goes on past 65536 bytes: \"" + std::string(120, 'P') + "\"...\n" },
        { 4, "\n", refused + "CH2 is empty: \"\\n\"\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply.substr(0, 40)));
        TearDown();
        SetUp();
        make_curves(c.channels, c.channels, 500);
        attach_gpib(bus, 7, 9);
        std::strcpy(run.source, "MATH1");
        driver.respond = [&](const std::string &m) {
            return c.channels == 1 || m.find("CH2") != std::string::npos ? c.reply : std::string("pre\n");
        };
        const harness::Outcome outcome = save("y\nb\n");
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, SAVE_PROMPT);
        EXPECT_EQ(outcome.err, c.err);
        const std::vector<fake::Call> offline = driver.of("ibonl");
        ASSERT_EQ(offline.size(), 2u);
        EXPECT_EQ(offline[0].ud, 9);
        EXPECT_EQ(offline[1].ud, 7);
        EXPECT_TRUE(std::filesystem::is_empty("."));
    }
}

TEST_F(SaveDialogTest, PreambleFailuresAbort)
{
    struct Case {
        fake::Failure failure;
        const char *message;
    } cases[] = {
        { { "ibwrt", 1 }, "ibwrt Error: Unable to Setup waveform parameters\n" },
        { { "ibwrt", 3 }, "ibwrt Error: Unable to Setup waveform parameters\n" },
        { { "ibrd", 1, 0xc100, 6 }, "ibrd Error: Unable to read preamble\n" },
        { { "ibrd", 2, 0xc100, 6 }, "ibrd Error: Unable to read preamble\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TearDown();
        SetUp();
        make_curves(4, 4, 500);
        attach_gpib(bus, 7, 9);
        driver.failures = { c.failure };
        const harness::Outcome outcome = save("y\nb\n");
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out.substr(0, std::strlen(SAVE_PROMPT) + std::strlen(c.message)),
                  SAVE_PROMPT + std::string(c.message));
        EXPECT_EQ(outcome.out.find(KIND_PROMPT), std::string::npos);
        const std::vector<fake::Call> offline = driver.of("ibonl");
        ASSERT_EQ(offline.size(), 2u);
        EXPECT_EQ(offline[0].ud, 9);
        EXPECT_EQ(offline[1].ud, 7);
        EXPECT_TRUE(std::filesystem::is_empty("."));
    }
}

} // namespace
