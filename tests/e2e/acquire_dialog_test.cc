// The real program against the virtual instrument, from the identification
// to the instrument set-up: family, banner, dialog and set-up commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/acquire_e2e.h"
#include "e2e/e2e.h"

namespace
{

using acquire_e2e::answers_line;
using acquire_e2e::expect_device_then_board_offline;

const char *const banner_tail = "                         ZRV AUTO LOG PROGRAM\n"
                                "                           Version 2.00 3-97\n"
                                "                             Halvorine Inc.\n"
                                " \n"
                                "                     SETUP SCOPE TO ACQUIRE SIGNAL\n"
                                "                     PRESS THE ENTER KEY WHEN READY\n";

// The writes from the width command up to the first "*CLS".
std::vector<std::string> setup_writes(const e2e::Result &r)
{
    std::vector<std::string> all = e2e::written(r), out;
    for (const std::string &w : all) {
        if (w == "*CLS")
            break;
        if (w != "ID?")
            out.push_back(w);
    }
    return out;
}

// Source 8 gives four curves an acquisition where the family can; where it
// gives one, standard error says so once, and standard output is as before.
TEST(AcquireDialogEndToEnd, FamilyDecidesTheChannelsOfSource8)
{
    const std::string one_curve = "zrvlog: source 8: this instrument logs one curve an acquisition, CH1's; "
                                  "CH2, CH3 and CH4 are not logged\n";
    struct {
        const char *scenario;
        const char *answers;
        const char *limit_prompt;
        bool one_curve;
    } cases[] = {
        { "model generic\n", "8 1 1", "SELECT UP TO 25 ACQUISITIONS TO BE ACQUIRED<>", false },
        { "model zrv2\n", "8 1 1", "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>", true },
        { "model zrv8\n", "8 1 1", "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>", true },
        { "model zrv3\n", "8 1 3", "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>", true },
        { "id \"OTHER,ZRV 2 and ZRV 3\"\n", "8 1 1", "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>", true },
        { "id \"zrv 3,ZRV3,ZRV 1\"\n", "8 1 1", "SELECT UP TO 25 ACQUISITIONS TO BE ACQUIRED<>", false },
        // A source table answered again says it once.
        { "model zrv2\n", "9 8 1 1", "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>", true },
        { "model zrv2\n", "1 1 1", "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>", false },
    };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run(c.scenario, answers_line(c.answers));
        SCOPED_TRACE(std::string(c.scenario) + c.answers);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.limit_prompt), std::string::npos) << r.out;
        EXPECT_EQ(e2e::count_of(r.out, "ACQUISITIONS TO BE ACQUIRED<>"), 1u);
        // Declining the save says what it leaves; the source line comes before.
        const std::size_t declined = r.err.find("zrvlog: ");
        EXPECT_EQ(r.err.substr(0, r.err.rfind("zrvlog: ") == declined ? 0 : r.err.rfind("zrvlog: ")),
                  c.one_curve ? one_curve : "");
        EXPECT_NE(r.err.find("not saved\n"), std::string::npos) << r.err;
    }
    // The same with the answers given ahead.
    e2e::Options options;
    options.args = { "--source", "8", "--width", "1", "--count", "2", "--save", "no", "--no-wait" };
    e2e::Result r = e2e::run("model zrv3\n", "", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, one_curve);
}

// The identification as sent, but with every control byte escaped, so that
// no reply can drive the terminal: a plain one prints byte for byte.
TEST(AcquireDialogEndToEnd, BannerByteForByte)
{
    struct {
        const char *scenario;
        const char *banner_line; // the identification as printed, and its line end
    } cases[] = {
        // The reply's own line end, then the banner's: an empty line.
        { "id \"HALVORINE,ZRV 2440\"\n", "ID HALVORINE,ZRV 2440\n" },
        { "id \"Q\\\"uote\\\\d; \"\n", "ID Q\"uote\\d; \n" },
        { "id \"ZRV 540\\x1b]0;owned\\x07\\x1b[2J\"\n", "ID ZRV 540\\x1B]0;owned\\x07\\x1B[2J\n" },
        { "id \"ZRV 540\\rOK\\nnext\\tline\\x9b\\x7f\"\n", "ID ZRV 540\\rOK\\nnext\\x09line\\x9B\\x7F\n" },
        { "reply \"ID?\" \"no line end\"\n", "no line end" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        e2e::Result r = e2e::run(c.scenario, answers_line("1 1 0"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(std::string("\n                  ") + c.banner_line + "\n" + banner_tail +
                                  "\tZRV WAVEFORM SOURCE SELECTION TABLE \n",
                              0),
                  0u)
            << r.out;
        std::vector<e2e::Call> reads = e2e::calls(r, "ibrd");
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].number("count"), 79);
    }
}

TEST(AcquireDialogEndToEnd, RejectedAnswersAndTypedAhead)
{
    // Source 9 and "abc" reprint the table; width 0 the prompt alone;
    // acquisitions 101 the prompt alone.
    e2e::Result r = e2e::run("", "\n9 abc 3 0 2 101 10\n\nn\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::count_of(r.out, "\tZRV WAVEFORM SOURCE SELECTION TABLE \n"), 3u);
    EXPECT_EQ(e2e::count_of(r.out, "SELECT 1 or 2 Byte Data <> "), 2u);
    EXPECT_EQ(e2e::count_of(r.out, "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>"), 2u);
    EXPECT_EQ(e2e::count_of(r.out,
                            "TABLE \n\t[1] CH1\n\t[2] CH2\n\t[3] CH3\n\t[4] CH4\n\t[5] MATH1\n\t[6] MATH2\n"
                            "\t[7] REF1\n\t[8] CH1,CH2,CH3,CH4\n\nENTER WAVEFORM LOG SOURCE<> "),
              3u);
    const std::vector<std::string> writes = e2e::written(r);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "DATA:SOURCE CH3"), 1);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "DATA:WIDTH 2"), 1);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "CURVE?"), 10);
}

TEST(AcquireDialogEndToEnd, EndOfInputAtAQuestion)
{
    for (const char *input : { "\n", "\n1 5" }) {
        e2e::Result r = e2e::run("", input);
        SCOPED_TRACE(input);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("standard input ended"), std::string::npos) << r.err;
        EXPECT_EQ(e2e::count_of(r.trace, "ibonl"), 0u);
    }
}

TEST(AcquireDialogEndToEnd, SetupCommandsInOrder)
{
    struct {
        const char *scenario;
        const char *answers;
        std::vector<std::string> writes;
    } cases[] = {
        { "record_length 500\n",
          "1 1 1",
          { "DATA:WIDTH 1", "DATA:ENCDG SRIBINARY", "DATA:SOURCE CH1", "DATA:START 1", "SELECT:CH1 ON",
            "HEADER OFF;HOR:RECO?", "DATA:STOP 500", "DESE 1;*ESE 1;*SRE 32", "ACQUIRE:STOPAFTER SEQ",
            "HEADER OFF" } },
        { "record_length 500\n",
          "5 2 1",
          { "DATA:WIDTH 2", "DATA:ENCDG SRIBINARY", "DATA:SOURCE MATH1", "DATA:START 1", "SELECT:MATH1 ON",
            "HEADER OFF;HOR:RECO?", "DATA:STOP 1000", "DESE 1;*ESE 1;*SRE 32", "ACQUIRE:STOPAFTER SEQ",
            "HEADER OFF" } },
        { "record_length 2500\n",
          "8 1 1",
          { "DATA:WIDTH 1", "DATA:ENCDG SRIBINARY", "DATA:SOURCE CH1,CH2,CH3,CH4", "DATA:START 1",
            "SELECT:CH1 ON;CH2 ON;CH3 ON;CH4 ON", "HEADER OFF;HOR:RECO?", "DATA:STOP 2500",
            "DESE 1;*ESE 1;*SRE 32", "ACQUIRE:STOPAFTER SEQ", "HEADER OFF" } },
        { "model zrv2\n",
          "8 1 0",
          { "DATA:WIDTH 1", "DATA:ENCDG SRIBINARY", "DATA:SOURCE CH1,CH2,CH3,CH4", "DATA:START 1",
            "SELECT:CH1,CH2,CH3,CH4 ON", "HEADER OFF;HOR:RECO?", "DATA:STOP 500", "DESE 1;*ESE 1;*SRE 32",
            "ACQUIRE:STOPAFTER SEQ", "HEADER OFF" } },
    };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run(c.scenario, answers_line(c.answers));
        SCOPED_TRACE(c.answers);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(setup_writes(r), c.writes);
        EXPECT_NE(r.out.find("The Scope is Setting\nAllocating Memory\n"), std::string::npos);
    }
}

TEST(AcquireDialogEndToEnd, RecordLengthThatDoesNotFitIsOutOfMemory)
{
    e2e::Result r = e2e::run("reply \"HOR:RECO?\" \"9999999999\"\n", answers_line("1 2 1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The Scope is Setting\nOUT OF MEMORY \n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 15), "OUT OF MEMORY \n");
    EXPECT_EQ(e2e::count_of(r.trace, "ibonl"), 0u);
}

TEST(AcquireDialogEndToEnd, FailedExchangesAbort)
{
    struct {
        const char *scenario;
        const char *message;
    } cases[] = {
        { "fail ibwrt 1 text=\"ID?\"\n", "ibwrt Error: ID?\n" },
        { "fail ibrd 1\n", "ibrd Error: ID?\n" },
        { "fail ibwrt 1 text=\"DATA:WIDTH 1\"\n", "ibwrt Error: Unable to Setup DATA:WIDTH\n" },
        { "fail ibwrt 1 text=\"DATA:SOURCE CH1\"\n", "ibwrt Error: Unable to Setup Data Source\n" },
        { "fail ibrd 2\n", "ibrd Error: Unable to Read Record Length\n" },
        { "fail ibwrt 1 text=\"ACQUIRE:STOPAFTER SEQ\"\n",
          "ibwrt Error: Unable to Setup waveform parameters\n" },
    };
    for (const auto &c : cases) {
        e2e::Result r = e2e::run(c.scenario, answers_line("1 1 1"));
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(std::string(c.message) + "ibsta=&H8000  < ERR >\n"), std::string::npos) << r.out;
        expect_device_then_board_offline(r);
        EXPECT_EQ(e2e::ops(r).back(), "ibonl");
    }
}

} // namespace
