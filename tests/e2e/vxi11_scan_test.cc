// --scan and --timeout over VXI-11 against zrvsim: behind its gateway face
// the instrument at the scenario's address and nobody at the others, a LAN
// instrument itself, where a scan looked when nothing answers, and the
// time-out's messages. zrvsim serves its portmapper on a port of the
// system's choice, which ZRV_PORTMAPPER_PORT tells zrvlog.
#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "net/zrvsim_process.h"

namespace
{

const char *const ID_LINE = "ID ZRV 540,CF:91.1CT,FV:v2.1";

e2e::Result zrvlog_over(const nettest::Zrvsim &sim, const std::string &scenario,
                        const std::vector<std::string> &args,
                        std::chrono::seconds limit = std::chrono::seconds(60))
{
    e2e::Options o;
    o.args = args;
    o.trace = false;
    o.time_limit = limit;
    // Nothing but the network: no driver library to be found.
    o.library_dir = e2e::make_temp_dir();
    o.env = { { "ZRV_PORTMAPPER_PORT", std::to_string(sim.portmap_port) } };
    return e2e::run(scenario, "", o);
}

struct ScanCase {
    const char *name;
    const char *scenario;
    const char *resource;
    std::vector<std::string> more; // further options
    int status;
    std::string out;
    const char *err; // standard error, whole
};

class Vxi11Scan : public testing::TestWithParam<ScanCase>
{
};

TEST_P(Vxi11Scan, ListsWhatAnswers)
{
    const ScanCase &c = GetParam();
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start(sim, c.scenario, why)) << why;
    std::vector<std::string> args = { "--scan", "--resource", c.resource };
    args.insert(args.end(), c.more.begin(), c.more.end());
    const e2e::Result r = zrvlog_over(sim, c.scenario, args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The first field is the resource to give --resource; every link was
    // destroyed and none locked, so a run there after the scan opens the
    // instrument as the first client would.
    if (c.status == 0) {
        const std::string found = r.out.substr(0, r.out.find("  "));
        const e2e::Result after = zrvlog_over(sim, c.scenario,
                                              { "--resource", found, "--count", "0", "--save", "no",
                                                "--source", "1", "--width", "1", "--no-wait" });
        EXPECT_EQ(after.status, 0) << after.out << after.err;
    }
}

std::string found_at(const std::string &resource) { return resource + "  " + ID_LINE + "\n"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, Vxi11Scan,
    testing::Values(ScanCase { "gateway",
                               "address 7\n",
                               "TCPIP::127.0.0.1::gpib0",
                               {},
                               0,
                               found_at("TCPIP::127.0.0.1::gpib0,7::INSTR"),
                               "" },
                    // A gateway resource's address is not where the scan looks.
                    ScanCase { "gateway_address_given",
                               "address 30\n",
                               "TCPIP0::127.0.0.1::gpib0,3::INSTR",
                               {},
                               0,
                               found_at("TCPIP::127.0.0.1::gpib0,30::INSTR"),
                               "" },
                    ScanCase { "lan_instrument",
                               "",
                               "TCPIP::127.0.0.1::INSTR",
                               {},
                               0,
                               found_at("TCPIP::127.0.0.1::inst0::INSTR"),
                               "" },
                    ScanCase { "gateway_nothing",
                               "address none\n",
                               "TCPIP::127.0.0.1::gpib0,1::INSTR",
                               {},
                               1,
                               "",
                               "zrvlog: nothing answers on 127.0.0.1 (gpib0,0 to gpib0,30)\n" },
                    ScanCase { "gateway_other_board",
                               "",
                               "TCPIP::127.0.0.1::gpib1,1::INSTR",
                               {},
                               1,
                               "",
                               "zrvlog: nothing answers on 127.0.0.1 (gpib1,0 to gpib1,30)\n" },
                    ScanCase { "lan_instrument_nothing",
                               "address none\n",
                               "TCPIP::127.0.0.1::inst0::INSTR",
                               {},
                               1,
                               "",
                               "zrvlog: nothing answers on 127.0.0.1 (inst0)\n" },
                    // The instrument's own time-out for its read: listed, with the time.
                    ScanCase { "listens_but_no_reply",
                               "net_error device_read 15 1\n",
                               "TCPIP::127.0.0.1::inst0::INSTR",
                               { "--timeout", "4" },
                               0,
                               "TCPIP::127.0.0.1::inst0::INSTR  (no reply to \"ID?\" within 4 s)\n",
                               "" }),
    [](const testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

// A lost connection ends the scan with the link's report, status 1.
TEST(Vxi11ScanFailures, ConnectionLostIsReported)
{
    const char *scenario = "net_drop device_write 1\n";
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start(sim, scenario, why)) << why;
    const e2e::Result r = zrvlog_over(sim, scenario, { "--scan", "--resource", "TCPIP::127.0.0.1::gpib0" });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "device_write Error\nthe instrument closed the connection\n");
    EXPECT_NE(r.err.find("device_write failed: the instrument closed the connection"), std::string::npos)
        << r.err;
}

// A stalled reply: ended at the time-out chosen (the run is killed well
// before the default's 11 s), and the report names it.
TEST(Vxi11Timeout, StalledReplyEndsAtTheTimeChosenAndNamesIt)
{
    const char *scenario = "net_stall device_read 1\n";
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start(sim, scenario, why)) << why;
    const e2e::Result r = zrvlog_over(
        sim, scenario,
        { "--resource", "TCPIP::127.0.0.1::inst0::INSTR", "--timeout", "1", "--count", "0", "--no-wait" },
        std::chrono::seconds(8));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "device_read Error: ID?\nno reply within the time-out of 1 s\n");
    EXPECT_NE(r.err.find("device_read failed: no reply within the time-out of 1 s"), std::string::npos)
        << r.err;
}

// The instrument's own I/O time-out, which the link sends: named too.
TEST(Vxi11Timeout, InstrumentTimeOutIsNamed)
{
    const char *scenario = "net_error device_read 15 every\n";
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start(sim, scenario, why)) << why;
    const std::vector<std::string> run = { "--resource", "TCPIP::127.0.0.1::inst0::INSTR", "--count", "0",
                                           "--no-wait" };
    std::vector<std::string> chosen = run;
    chosen.insert(chosen.end(), { "--timeout", "7" });
    const e2e::Result plain = zrvlog_over(sim, scenario, run);
    const e2e::Result named = zrvlog_over(sim, scenario, chosen);
    EXPECT_EQ(plain.out, "device_read Error: ID?\nVXI-11 error 15 <I/O timeout>\n");
    EXPECT_EQ(named.out, "device_read Error: ID?\nVXI-11 error 15 <I/O timeout (the time-out of 7 s)>\n");
}

} // namespace
