// The virtual instrument as the real program loads it: starting (or failing
// to start) from its scenario, the opening exchanges, and the trace.
#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace
{

const char *const board_report_start = "ibfind Error: Unable to find board!\n"
                                       "ibsta=&H8000  < ERR >\n"
                                       "iberr= 0 EDVR <DOS Error>\n";

TEST(SimOpenEndToEnd, OpeningExchangesInTheTrace)
{
    e2e::Result r = e2e::run("", "");
    const std::vector<e2e::Call> calls = e2e::calls(r);
    ASSERT_GE(calls.size(), 6u) << r.trace;
    EXPECT_EQ(calls[0].line, "ibfind name=\"GPIB0\" -> ud=0 ibsta=0x0100 iberr=0 ibcntl=0");
    EXPECT_EQ(calls[1].line,
              "ibdev board=0 pad=1 sad=0 tmo=13 eot=1 eos=0 -> ud=16 ibsta=0x0100 iberr=0 ibcntl=0");
    EXPECT_EQ(calls[2].line, "ibclr ud=16 -> ibsta=0x0100 iberr=0 ibcntl=0");
    EXPECT_EQ(calls[3].line, "ibsre ud=0 v=0 -> ibsta=0x0100 iberr=0 ibcntl=0");
    EXPECT_EQ(calls[4].op, "ibwrt");
    EXPECT_EQ(calls[4].data(), "ID?");
    EXPECT_EQ(calls[5].data(), "ID ZRV 540,CF:91.1CT,FV:v2.1\n");
    EXPECT_EQ(calls[5].ibsta(), 0x2100);
}

TEST(SimOpenEndToEnd, BadScenarioLineIsADriverThatDidNotStart)
{
    e2e::Result r = e2e::run("record_length 1000\nfrobnicate 3\n", "\n1\n1\n1\n\n\nn\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(board_report_start, 0), 0u) << r.out;
    EXPECT_NE(r.err.find("/scenario:2: unknown setting \"frobnicate\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did not start"), std::string::npos) << r.err;
    EXPECT_EQ(e2e::ops(r), std::vector<std::string> { "ibfind" }) << "nothing is taken offline";
}

TEST(SimOpenEndToEnd, UnreadableScenarioFileIsADriverThatDidNotStart)
{
    e2e::Options options;
    options.env = { { "ZRV_SIM_SCENARIO", "/nonexistent/zrv.scenario" } };
    e2e::Result r = e2e::run("", "", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(board_report_start, 0), 0u) << r.out;
    EXPECT_NE(r.err.find("cannot read the scenario file /nonexistent/zrv.scenario"), std::string::npos)
        << r.err;
}

TEST(SimOpenEndToEnd, OpeningFaults)
{
    struct Case {
        const char *scenario;
        const char *report;
        std::vector<std::string> offline; // descriptors taken offline, in order
    };
    const Case cases[] = {
        { "fail ibfind 1\n", "ibfind Error: Unable to find board!\nibsta=&H8000  < ERR >\n", {} },
        { "fail ibdev 1 ibsta=0x8000 iberr=7\n",
          "ibdev Error: Unable to find device!\nibsta=&H8000  < ERR >\niberr= 7 ENEB <No GPIB board>\n",
          { "0" } },
        { "fail ibclr 1 ibsta=0xc100 iberr=6\n",
          "ibclr/ibsre Error: Unable to clear device/board!\nibsta=&Hc100  < ERR TIMO CMPL >\n"
          "iberr= 6 EABO <Op. aborted>\nibcntl= 0 (0x0)\n",
          { "16", "0" } },
        { "fail ibsre 1 ibcntl=500\n",
          "ibclr/ibsre Error: Unable to clear device/board!\nibsta=&H8000  < ERR >\niberr= 0 EDVR <DOS "
          "Error>\n"
          "ibcntl= 500 (0x1F4)\n",
          { "16", "0" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        e2e::Result r = e2e::run(c.scenario, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(c.report, 0), 0u) << r.out;
        std::vector<std::string> offline;
        for (const e2e::Call &call : e2e::calls(r, "ibonl"))
            offline.push_back(call.arg("ud"));
        EXPECT_EQ(offline, c.offline);
        EXPECT_EQ(e2e::calls(r, "ibwrt").size(), 0u);
    }
}

} // namespace
