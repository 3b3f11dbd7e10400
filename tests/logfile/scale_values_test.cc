#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "logfile/logfile.h"
#include "logfile_fixture.h"

namespace
{

using logfile_test::LogfileTest;

class ScaleValuesTest : public LogfileTest
{
  protected:
    harness::Outcome query()
    {
        return harness::run("", [&] { query_scale_values(run); });
    }
};

// The query names the source twice; with four channel positions the source
// becomes CH1 to CH4; a query longer than the 80-byte command goes out whole.
TEST_F(ScaleValuesTest, Queries)
{
    const std::string generic_tail = ":YOFF?;YMULT?;YZERO?;XINCR?;PT_OFF?";
    const std::string family2_tail = ":YOFF?;YMULT?;YZERO?;XINCR?;XZERO?";
    auto query_of = [](const std::string &source, const std::string &tail) {
        return "DATA:SOURCE " + source + ";:HEADER OFF;:WFMPRE:" + source + tail;
    };
    struct Case {
        int family;
        int channels;
        const char *source;
        std::vector<std::string> queries;
        const char *source_after;
    } cases[] = {
        { FAMILY_GENERIC, 1, "CH2", { query_of("CH2", generic_tail) }, "CH2" },
        { FAMILY_2, 1, "MATH1", { query_of("MATH1", family2_tail) }, "MATH1" },
        { FAMILY_3, 1, "REF1", { query_of("REF1", generic_tail) }, "REF1" },
        { FAMILY_3,
          4,
          "CH1,CH2,CH3,CH4",
          { query_of("CH1", generic_tail), query_of("CH2", generic_tail), query_of("CH3", generic_tail),
            query_of("CH4", generic_tail) },
          "CH4" },
        { FAMILY_2,
          4,
          "CH1,CH2,CH3,CH4",
          { query_of("CH1", family2_tail), query_of("CH2", family2_tail), query_of("CH3", family2_tail),
            query_of("CH4", family2_tail) },
          "CH4" },
        { FAMILY_3, 1, "CH1,CH2,CH3,CH4", { query_of("CH1,CH2,CH3,CH4", generic_tail) }, "CH1,CH2,CH3,CH4" },
        { FAMILY_2, 1, "CH1,CH2,CH3,CH4", { query_of("CH1,CH2,CH3,CH4", family2_tail) }, "CH1,CH2,CH3,CH4" },
    };
    EXPECT_EQ(cases[5].queries[0].size(), 98u);
    EXPECT_EQ(cases[6].queries[0].size(), 97u);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " on " << c.channels);
        TearDown();
        SetUp();
        run.family = c.family;
        run.channels = c.channels;
        std::strcpy(run.source, c.source);
        driver.respond = [](const std::string &) { return std::string("1;2;3;4;5\n"); };
        const harness::Outcome outcome = query();
        EXPECT_FALSE(outcome.ended);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(driver.written(), c.queries);
        EXPECT_STREQ(run.source, c.source_after);
        for (const fake::Call &read : driver.of("ibrd"))
            EXPECT_EQ(read.count, REPLY_MOST_BYTES);
    }
}

struct Values {
    float yoff, ymult, yzero, xincr, xzero;
    int32_t pt_off;
};

bool operator==(const Values &a, const Values &b)
{
    auto same = [](float x, float y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return same(a.yoff, b.yoff) && same(a.ymult, b.ymult) && same(a.yzero, b.yzero) &&
           same(a.xincr, b.xincr) && same(a.xzero, b.xzero) && a.pt_off == b.pt_off;
}

std::ostream &operator<<(std::ostream &os, const Values &v)
{
    return os << v.yoff << ';' << v.ymult << ';' << v.yzero << ';' << v.xincr << ';' << v.xzero << ';'
              << v.pt_off;
}

// Five values separated by single semicolons, each a finite float (or the
// integer pt_off), blanks before a number skipped; the reply is read to its
// end, however long.
TEST_F(ScaleValuesTest, Replies)
{
    // Past the 80 bytes one read once took: the whole reply is read.
    const std::string long_reply = std::string(71, '0') + "1;2;3;4;56\n";
    const std::string longer = std::string(5000, ' ') + "1;2;3;4;5\n";
    struct Case {
        int family;
        std::string reply;
        Values values;
    } cases[] = {
        { FAMILY_GENERIC, "4.0E-3;2.5;-0.5;1e-6;250\n", { 4.0e-3f, 2.5f, -0.5f, 1e-6f, 0, 250 } },
        { FAMILY_3, "7.8125E-3;4.0E-2;0.0E0;2.0E-5;-125\n", { 7.8125e-3f, 4.0e-2f, 0, 2.0e-5f, 0, -125 } },
        { FAMILY_2, "1;2;3;4;-5.5e-3\n", { 1, 2, 3, 4, -5.5e-3f, 0 } },
        { FAMILY_GENERIC, " 1; 2;\t3;\n4;   5", { 1, 2, 3, 4, 0, 5 } },
        { FAMILY_GENERIC, "1;2;3;4;-2147483648\n", { 1, 2, 3, 4, 0, INT32_MIN } },
        { FAMILY_GENERIC, "1;2;3;4;99999999999\n", { 1, 2, 3, 4, 0, INT32_MAX } },
        { FAMILY_GENERIC, "1;2;3;4;7.9\n", { 1, 2, 3, 4, 0, 7 } },
        { FAMILY_2, "1;2;3;4;7.9\n", { 1, 2, 3, 4, 7.9f, 0 } },
        { FAMILY_GENERIC, "1e-50;2;3;4;5\n", { 0, 2, 3, 4, 0, 5 } },
        { FAMILY_GENERIC, long_reply, { 1, 2, 3, 4, 0, 56 } },
        { FAMILY_GENERIC, longer, { 1, 2, 3, 4, 0, 5 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply.substr(0, 30)));
        TearDown();
        SetUp();
        run.family = c.family;
        std::strcpy(run.source, "CH1");
        driver.respond = [&](const std::string &) { return c.reply; };
        const harness::Outcome outcome = query();
        EXPECT_FALSE(outcome.ended) << outcome.err;
        EXPECT_EQ(
            (Values { run.yoff[0], run.ymult[0], run.yzero[0], run.xincr[0], run.xzero[0], run.pt_off[0] }),
            c.values);
        EXPECT_EQ(driver.pending, "");
    }
}

// A reply that leaves a value out, holds one that is not a finite number,
// or goes on past the bound ends the run: one line naming the channel and
// the reply, the device and then the board offline, status 1.
TEST_F(ScaleValuesTest, RefusedReplies)
{
    const std::string refused = "zrvlog: the scale reply for ";
    const std::string too_long = "1;2;3;4;5" + std::string(REPLY_MOST_BYTES, ' ') + "\n";
    struct Case {
        int family;
        int channels;
        std::string reply; // every channel's, or the one refused
        std::string err;
    } cases[] = {
        { FAMILY_GENERIC, 1, "\n", refused + "CH2 does not give five finite numbers: \"\\n\"\n" },
        { FAMILY_GENERIC, 1, "1 ;2;3;4;5\n",
          refused + "CH2 does not give five finite numbers: \"1 ;2;3;4;5\\n\"\n" },
        { FAMILY_GENERIC, 1, "1;2;;4;5\n",
          refused + "CH2 does not give five finite numbers: \"1;2;;4;5\\n\"\n" },
        { FAMILY_GENERIC, 1, "1,2;3;4;5\n",
          refused + "CH2 does not give five finite numbers: \"1,2;3;4;5\\n\"\n" },
        { FAMILY_GENERIC, 1, "1;2;3\n", refused + "CH2 does not give five finite numbers: \"1;2;3\\n\"\n" },
        { FAMILY_GENERIC, 1, "1;2;3;4;\n",
          refused + "CH2 does not give five finite numbers: \"1;2;3;4;\\n\"\n" },
        { FAMILY_GENERIC, 1, "YOFF 1;2;3;4;5\n",
          refused + "CH2 does not give five finite numbers: \"YOFF 1;2;3;4;5\\n\"\n" },
        { FAMILY_GENERIC, 1, "1e39;2;3;4;5\n",
          refused + "CH2 does not give five finite numbers: \"1e39;2;3;4;5\\n\"\n" },
        { FAMILY_GENERIC, 1, "1;-inf;3;4;5\n",
          refused + "CH2 does not give five finite numbers: \"1;-inf;3;4;5\\n\"\n" },
        { FAMILY_2, 1, "1;2;3;4;nan\n",
          refused + "CH2 does not give five finite numbers: \"1;2;3;4;nan\\n\"\n" },
        { FAMILY_GENERIC, 1, std::string("1;2\0;3;4;5\n", 11),
          refused + "CH2 does not give five finite numbers: \"1;2\\x00;3;4;5\\n\"\n" },
        { FAMILY_GENERIC, 1, too_long,
          refused + "CH2 goes on past 65536 bytes: \"1;2;3;4;5" + std::string(111, ' ') + "\"...\n" },
        // Four channel positions: the third one's reply.
        { FAMILY_GENERIC, 4, "1;2;3\n", refused + "CH3 does not give five finite numbers: \"1;2;3\\n\"\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply.substr(0, 30)));
        TearDown();
        SetUp();
        attach_gpib(bus, 5, 3);
        run.family = c.family;
        run.channels = c.channels;
        std::strcpy(run.source, "CH2");
        driver.respond = [&](const std::string &m) {
            return c.channels == 1 || m.find("CH3") != std::string::npos ? c.reply
                                                                         : std::string("1;2;3;4;5\n");
        };
        const harness::Outcome outcome = query();
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
        const std::vector<fake::Call> offline = driver.of("ibonl");
        ASSERT_EQ(offline.size(), 2u);
        EXPECT_EQ(offline[0].ud, 3);
        EXPECT_EQ(offline[1].ud, 5);
    }
}

TEST_F(ScaleValuesTest, EachChannelPositionKeepsItsOwnValues)
{
    run.channels = 4;
    driver.respond = [](const std::string &m) {
        const std::string n = m.substr(14, 1);
        return n + ";" + n + "0;" + n + "00;" + n + "e-6;-" + n + "\n";
    };
    query();
    for (int c = 0; c < 4; ++c) {
        const float n = static_cast<float>(c + 1);
        EXPECT_EQ(
            (Values { run.yoff[c], run.ymult[c], run.yzero[c], run.xincr[c], run.xzero[c], run.pt_off[c] }),
            (Values { n, 10 * n, 100 * n, n * 1e-6f, 0, -(c + 1) }));
    }
}

TEST_F(ScaleValuesTest, FailuresAbort)
{
    struct Case {
        fake::Failure failure;
        const char *message;
    } cases[] = {
        { { "ibwrt", 1 }, "ibwrt Error: WFMPRE?\n" },
        { { "ibwrt", 4 }, "ibwrt Error: WFMPRE?\n" },
        { { "ibrd", 1, 0xc100, 6 }, "ibrd Error: WFMPRE\n" },
        { { "ibrd", 3, 0xc100, 6 }, "ibrd Error: WFMPRE\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TearDown();
        SetUp();
        run.channels = 4;
        attach_gpib(bus, 5, 3);
        driver.respond = [](const std::string &) { return std::string("1;2;3;4;5\n"); };
        driver.failures = { c.failure };
        const harness::Outcome outcome = query();
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out.substr(0, std::strlen(c.message)), c.message);
        const std::vector<fake::Call> offline = driver.of("ibonl");
        ASSERT_EQ(offline.size(), 2u);
        EXPECT_EQ(offline[0].ud, 3);
        EXPECT_EQ(offline[1].ud, 5);
    }
}

} // namespace
