// The bus layer: the error report, opening the bus and the abort path,
// against the in-process fake driver.
#include <gtest/gtest.h>

#include <functional>

#include "base/log_run.h"
#include "bus/bus.h"
#include "bus/gpib.h"
#include "bus/gpib_report.h"
#include "support/fake_driver.h"
#include "support/run_harness.h"

namespace
{

class BusTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        init_log_run(run);
        fake::install(driver);
    }
    void TearDown() override { fake::uninstall(); }

    LogRun run;
    fake::FakeDriver driver;
};

struct ReportCase {
    int status;
    int error;
    long count;
    const char *expected;
};

class ReportTest : public BusTest, public testing::WithParamInterface<ReportCase>
{
};

TEST_P(ReportTest, PrintsFourLinesByteForByte)
{
    const ReportCase &c = GetParam();
    driver.sta = c.status;
    driver.err = c.error;
    driver.cnt = c.count;
    harness::Outcome o = harness::run("", [] { report_gpib_error("some message"); });
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.out, std::string("some message\n") + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportTest,
    testing::Values(
        ReportCase { 0xc100, 6, 0,
                     "ibsta=&Hc100  < ERR TIMO CMPL >\niberr= 6 EABO <Op. aborted>\nibcntl= 0 (0x0)\n" },
        ReportCase { 0x8000, 0, 2, "ibsta=&H8000  < ERR >\niberr= 0 EDVR <DOS Error>\nibcntl= 2 (0x2)\n" },
        ReportCase { 0x8400, 2, 0, "ibsta=&H8400  < ERR >\niberr= 2 ENOL <No Listener>\nibcntl= 0 (0x0)\n" },
        ReportCase { 0x8000, 8, 0, "ibsta=&H8000  < ERR >\niberr= 8\nibcntl= 0 (0x0)\n" },
        ReportCase { 0x8000, -3, 0, "ibsta=&H8000  < ERR >\niberr= -3\nibcntl= 0 (0x0)\n" },
        ReportCase { 0x2100, 0, 500,
                     "ibsta=&H2100  < END CMPL >\niberr= 0 EDVR <DOS Error>\nibcntl= 500 (0x1F4)\n" },
        ReportCase { 0x0600, 20, 0, "ibsta=&H600  < >\niberr= 20 ETAB <Table Overflow>\nibcntl= 0 (0x0)\n" },
        ReportCase { 0xffff, 14, 0,
                     "ibsta=&Hffff  < ERR TIMO END SRQI RQS CMPL LOK REM CIC ATN TACS LACS DTAS DCAS >\n"
                     "iberr= 14 EBUS <Command error>\nibcntl= 0 (0x0)\n" }),
    [](const testing::TestParamInfo<ReportCase> &info) { return "case" + std::to_string(info.index); });

// Why a driver call failed, in words naming the board and the address:
// the error code decides, with the time-out bit for an aborted transfer.
TEST(GpibFailureWhy, NamesTheBoardAndTheAddress)
{
    const GpibPlace place { "GPIB1::7::INSTR", "GPIB1", 7, 0 };
    const GpibPlace secondary { "GPIB0::3::2::INSTR", "GPIB0", 3, 98 };
    const GpibPlace unknown {};
    struct Case {
        const GpibPlace &place;
        int status;
        int error;
        unsigned long count;
        const char *why;
    } cases[] = {
        { place, 0x8000, 2, 0, "no listener at GPIB1 address 7" },
        { secondary, 0x8000, 2, 0, "no listener at GPIB0 address 3 secondary 2" },
        { place, 0xc100, 6, 0, "timed out at GPIB1 address 7" },
        { place, 0x8100, 6, 0, "the transfer with GPIB1 address 7 was aborted" },
        { place, 0x8000, 0, 0, "the driver failed" },
        { place, 0x8000, 0, 13, "the driver failed (system error 13)" },
        { place, 0x8000, 1, 0, "GPIB1 is not the controller in charge" },
        { place, 0x8000, 7, 0, "no GPIB board GPIB1" },
        { place, 0x8000, 16, 0, "the service request line of GPIB1 is stuck on" },
        { place, 0x8000, 8, 0, "driver error 8 at GPIB1 address 7" },
        { unknown, 0x8000, 2, 0, "no listener at the board" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(gpib_failure_why(c.place, c.status, c.error, c.count), c.why);
    }
}

TEST_F(BusTest, ReportPrintsTheMessageLiterally)
{
    driver.sta = 0x8000;
    harness::Outcome o = harness::run("", [] { report_gpib_error("100%n %s%d"); });
    EXPECT_EQ(o.out.substr(0, 11), "100%n %s%d\n");
}

TEST_F(BusTest, OpenBusSucceedsQuietly)
{
    driver.board = 3;
    driver.device = 7;
    Bus bus;
    harness::Outcome o = harness::run("", [&] { open_bus(bus, gpib_resource("GPIB0", 1, 0)); });
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(o.out, "");
    ASSERT_EQ(driver.ops(), (std::vector<std::string> { "ibfind", "ibdev", "ibclr", "ibsre" }));
    EXPECT_EQ(driver.calls[0].data, "GPIB0");
    EXPECT_EQ(driver.calls[1].ud, 3);    // board index: the board's descriptor
    EXPECT_EQ(driver.calls[1].count, 1); // primary address
    EXPECT_EQ(driver.calls[1].data, "0,13,1,0");
    EXPECT_EQ(driver.calls[2].ud, 7);
    EXPECT_EQ(driver.calls[3].ud, 3);
    EXPECT_EQ(driver.calls[3].count, 0);
}

struct OpenFailure {
    const char *op;
    const char *message;
    std::vector<std::string> ops; // every call, in order
    std::vector<int> offline;     // descriptors taken offline, in order
};

class OpenBusFailure : public BusTest, public testing::WithParamInterface<OpenFailure>
{
};

TEST_P(OpenBusFailure, ReportsReleasesAndEndsWithOne)
{
    const OpenFailure &c = GetParam();
    driver.board = 4;
    driver.device = 9;
    driver.failures.push_back({ c.op, 1, 0x8000, 7, 0 });
    Bus bus;
    harness::Outcome o = harness::run("", [&] { open_bus(bus, gpib_resource("GPIB0", 1, 0)); });
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, std::string(c.message) +
                         "\nibsta=&H8000  < ERR >\niberr= 7 ENEB <No GPIB board>\nibcntl= 0 (0x0)\n");
    EXPECT_EQ(driver.ops(), c.ops);
    std::vector<int> offline;
    for (const fake::Call &call : driver.of("ibonl")) {
        offline.push_back(call.ud);
        EXPECT_EQ(call.count, 0);
    }
    EXPECT_EQ(offline, c.offline);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OpenBusFailure,
    testing::Values(
        OpenFailure { "ibfind", "ibfind Error: Unable to find board!", { "ibfind" }, {} },
        OpenFailure { "ibdev", "ibdev Error: Unable to find device!", { "ibfind", "ibdev", "ibonl" }, { 4 } },
        OpenFailure { "ibclr",
                      "ibclr/ibsre Error: Unable to clear device/board!",
                      { "ibfind", "ibdev", "ibclr", "ibonl", "ibonl" },
                      { 9, 4 } },
        OpenFailure { "ibsre",
                      "ibclr/ibsre Error: Unable to clear device/board!",
                      { "ibfind", "ibdev", "ibclr", "ibsre", "ibonl", "ibonl" },
                      { 9, 4 } }),
    [](const testing::TestParamInfo<OpenFailure> &info) { return std::string(info.param.op); });

TEST_F(BusTest, SendWritesExactlyTheTextsBytesAndQueryReadsOnce)
{
    Bus bus;
    attach_gpib(bus, 0, 1);
    driver.pending = "abcdef";
    char buffer[4] = {};
    bool ended = true;
    harness::Outcome o = harness::run("", [&] {
        send_or_abort(bus, "ID?", "unused");
        EXPECT_EQ(query_or_abort(bus, "X", "unused", buffer, 4, "unused", &ended), 4);
    });
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(driver.ops(), (std::vector<std::string> { "ibwrt", "ibwrt", "ibrd" }));
    EXPECT_EQ(driver.calls[0].count, 3);
    EXPECT_EQ(driver.calls[0].data, "ID?");
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_FALSE(ended);
}

TEST_F(BusTest, AFailedExchangeReportsTheCallThenTakesDeviceThenBoardOffline)
{
    struct Case {
        const char *op;
        std::function<void(Bus &)> exchange;
        const char *message;
    };
    char reply[8];
    const Case cases[] = {
        { "ibwrt", [](Bus &b) { send_or_abort(b, "CURVE?", "Unable to Send CURVE?"); },
          "ibwrt Error: Unable to Send CURVE?" },
        { "ibrd", [&](Bus &b) { query_or_abort(b, "ID?", "ID?", reply, 8, "ID?"); }, "ibrd Error: ID?" },
        { "ibwait", [](Bus &b) { await_completion(b, 0x60); }, "ibwait Error" },
        { "ibrsp", [](Bus &b) { await_completion(b, 0x60); }, "ibrsp Error" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        TearDown();
        driver = fake::FakeDriver {};
        fake::install(driver);
        driver.failures.push_back({ c.op, 1, 0xc100, 6, 0 });
        Bus bus;
        attach_gpib(bus, 2, 5);
        harness::Outcome o = harness::run("", [&] { c.exchange(bus); });
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, std::string(c.message) + "\nibsta=&Hc100  < ERR TIMO CMPL >\n"
                                                  "iberr= 6 EABO <Op. aborted>\nibcntl= 0 (0x0)\n");
        ASSERT_EQ(driver.of("ibonl").size(), 2u);
        EXPECT_EQ(driver.of("ibonl")[0].ud, 5);
        EXPECT_EQ(driver.of("ibonl")[1].ud, 2);
    }
}

// The loop's variants say the same, on both streams, but return the failure
// instead of ending: nothing goes offline, so the run can save first.
TEST_F(BusTest, TheLoopsVariantsReportAndReturnWithoutReleasing)
{
    struct Case {
        const char *op;
        std::function<bool(Bus &)> exchange;
        const char *message;
        const char *err;
    };
    unsigned char block[5] = {};
    const BlockExpected expected { 4, BlockPlace::last, "CURVE?", 2, 1, "WAVEFORM READ" };
    const Case cases[] = {
        { "ibwrt", [](Bus &b) { return send_or_report(b, "CURVE?", "Unable to Send CURVE?"); },
          "ibwrt Error: Unable to Send CURVE?", "zrvlog: board 2: ibwrt failed: timed out at board 2\n" },
        { "ibwait",
          [](Bus &b) {
              Awaited a {};
              return await_or_report(b, 0x60, a);
          },
          "ibwait Error", "zrvlog: board 2: ibwait failed: timed out at board 2\n" },
        { "ibrsp",
          [](Bus &b) {
              Awaited a {};
              return await_or_report(b, 0x60, a);
          },
          "ibrsp Error", "zrvlog: board 2: ibrsp failed: timed out at board 2\n" },
        { "ibrd",
          [&](Bus &b) {
              BlockRead seen {};
              return read_block_or_report(b, block, expected, seen);
          },
          "ibrd Error: WAVEFORM READ",
          "zrvlog: board 2: ibrd failed: timed out at board 2\n"
          "zrvlog: CURVE? reply (acquisition 2, channel 1): the read of the block's marker failed\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        TearDown();
        driver = fake::FakeDriver {};
        fake::install(driver);
        driver.failures.push_back({ c.op, 1, 0xc100, 6, 0 });
        Bus bus;
        attach_gpib(bus, 2, 5);
        bool went = true;
        harness::Outcome o = harness::run("", [&] { went = c.exchange(bus); });
        EXPECT_FALSE(o.ended);
        EXPECT_FALSE(went);
        EXPECT_EQ(o.out, std::string(c.message) + "\nibsta=&Hc100  < ERR TIMO CMPL >\n"
                                                  "iberr= 6 EABO <Op. aborted>\nibcntl= 0 (0x0)\n");
        EXPECT_EQ(o.err, c.err);
        EXPECT_TRUE(driver.of("ibonl").empty());
    }
}

} // namespace
