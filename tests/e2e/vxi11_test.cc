// zrvlog over VXI-11 against zrvsim, beside zrvlog over the drop-in library
// with the same scenario: the same files, the same standard output (but for
// the clock's figures) and the same status; and what a user sees when the
// network fails. These need port 111 (the portmapper VISA clients ask), so
// they run one at a time, and are skipped where it cannot be had.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <thread>

#include "e2e/beside_gpib.h"
#include "e2e/e2e.h"
#include "net/zrvsim_process.h"

namespace
{

using e2e::files_of;
using e2e::over_gpib;
using e2e::unattended;
using e2e::without_clock;

const char *const RESOURCE = "TCPIP::127.0.0.1::inst0::INSTR";

// A zrvsim serving the scenario with the portmapper on port 111.
bool serve(nettest::Zrvsim &z, const std::string &scenario)
{
    std::string why;
    if (!nettest::start(z, scenario, why, {}))
        return false;
    return z.portmap_port == 111;
}

e2e::Result over_vxi11(const std::string &scenario, const std::vector<std::string> &args,
                       const std::string &resource = RESOURCE)
{
    return e2e::over_resource(resource, scenario, args);
}

struct SameCase {
    const char *name;
    const char *scenario;
    std::vector<std::string> args;
    const char *resource;
    const char *err_has;                     // a line standard error must hold over VXI-11 ("" none)
    std::vector<std::string> gpib_only = {}; // where the instrument is, over GPIB
};

class Vxi11BesideGpib : public testing::TestWithParam<SameCase>
{
};

TEST_P(Vxi11BesideGpib, SameFilesOutputAndStatus)
{
    const SameCase &c = GetParam();
    nettest::Zrvsim sim;
    if (!serve(sim, c.scenario))
        GTEST_SKIP() << "port 111 can be neither served nor registered with here";
    std::vector<std::string> gpib_args = c.gpib_only;
    gpib_args.insert(gpib_args.end(), c.args.begin(), c.args.end());
    const e2e::Result gpib = over_gpib(c.scenario, gpib_args);
    const e2e::Result net = over_vxi11(c.scenario, c.args, c.resource);
    EXPECT_EQ(net.status, gpib.status) << net.out << net.err;
    EXPECT_EQ(without_clock(net.out), without_clock(gpib.out));
    EXPECT_EQ(files_of(net), files_of(gpib));
    if (*c.err_has) {
        EXPECT_NE(net.err.find(c.err_has), std::string::npos) << net.err;
    }
}

// A preamble reply of 80000 bytes, past what a kept reply may have.
const std::string long_preamble_scenario = "reply \"WFMPRE?\" \"" + std::string(80000, 'P') + "\\n\"\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, Vxi11BesideGpib,
    testing::Values(SameCase { "one_channel_one_byte_binary", "model generic\n",
                               unattended("1", "1", "binary"), RESOURCE, "" },
                    SameCase { "one_channel_two_bytes_ascii", "model zrv2\nrecord_length 2000\n",
                               unattended("2", "2", "ascii"), RESOURCE, "" },
                    SameCase { "four_channels_one_byte_ascii", "model generic\n",
                               unattended("8", "1", "ascii"), RESOURCE, "" },
                    SameCase { "four_channels_two_bytes_binary", "model generic\nrecord_length 10000\n",
                               unattended("8", "2", "binary"), RESOURCE, "" },
                    // Behind a gateway: the instrument at its address on the gateway's bus.
                    SameCase { "gateway_address",
                               "address 7\n",
                               unattended("1", "2", "binary"),
                               "TCPIP0::127.0.0.1::gpib0,7::INSTR",
                               "",
                               { "--address", "7" } },
                    // Written in several pieces: the instrument takes writes of 1 KiB.
                    SameCase { "small_max_recv_size", "net_max_recv 1024\nrecord_length 5000\n",
                               unattended("1", "2", "binary"), RESOURCE, "" },
                    // Another device's request: the status byte says so.
                    SameCase { "foreign_status_byte", "poll_byte 0x40 3\n", unattended("1", "1", "binary"),
                               RESOURCE, "" },
                    // Replies read to their end over several reads; one refused.
                    SameCase { "long_scale_reply",
                               "reply \"PT_OFF?\" \"0.00000000000000E+000;4.00000000000000E-003;"
                               "0.00000000000000E+000;1.00000000000000E-005;250\\n\"\n",
                               unattended("1", "1", "ascii"), RESOURCE, "" },
                    SameCase { "preamble_past_the_bound", long_preamble_scenario.c_str(),
                               unattended("1", "1", "binary"), RESOURCE,
                               "zrvlog: the preamble reply for CH1 goes on past 65536 bytes" },
                    SameCase { "scale_reply_without_values", "reply \"PT_OFF?\" \"\\n\"\n",
                               unattended("8", "1", "ascii"), RESOURCE,
                               "zrvlog: the scale reply for CH1 does not give five finite numbers" },
                    // No interrupt channel: the status byte is polled, and the user told.
                    SameCase { "polled_without_interrupt_channel", "net_error create_intr_chan 8 1\n",
                               unattended("8", "2", "ascii"), RESOURCE, "polling the status byte" }),
    [](const testing::TestParamInfo<SameCase> &info) { return std::string(info.param.name); });

// A missing service request ends the run as over GPIB, after the link's own
// time-out (10 s: the instrument's time scale does not reach the network).
TEST(Vxi11Failures, MissingServiceRequestTimesOutAsOverGpib)
{
    const char *scenario = "no_srq\ntime_scale 0.01\n";
    nettest::Zrvsim sim;
    if (!serve(sim, scenario))
        GTEST_SKIP() << "port 111 can be neither served nor registered with here";
    const e2e::Result net = over_vxi11(scenario, unattended("1", "1", "binary"));
    const e2e::Result gpib = over_gpib(scenario, unattended("1", "1", "binary"));
    EXPECT_EQ(net.status, 1);
    EXPECT_EQ(without_clock(net.out), without_clock(gpib.out));
    EXPECT_TRUE(e2e::list_files(net.dir).empty());
}

// Every way the network fails: a report on standard output naming the
// operation and what failed, a line on standard error naming the resource,
// status 1, and no file of a short or lost curve (only the acquisitions done
// before a failed one are saved).
TEST(Vxi11Failures, EachFailureIsReportedAndSavesNothing)
{
    struct Case {
        const char *scenario;
        const char *out_has;
        const char *err_has;
        std::vector<std::string> files;
    } cases[] = {
        { "net_drop device_read 6\n",
          "device_read Error: WAVEFORM READ\n",
          "TCPIP::127.0.0.1::inst0::INSTR: device_read failed: the instrument closed the connection",
          {} },
        { "net_error device_write 15 4\n",
          "device_write Error: Unable to Setup Data Source\nVXI-11 error 15 <I/O timeout>\n",
          "device_write failed: I/O timeout (VXI-11 error 15)",
          {} },
        { "net_error create_link 3 1\n",
          "create_link Error: Unable to reach the instrument\n",
          "create_link failed: device not accessible (VXI-11 error 3)",
          {} },
        { "net_error device_readstb 17 2\n",
          "device_readstb Error\nVXI-11 error 17 <I/O error>\n",
          "device_readstb failed",
          { "hlv1-1-.isf" } },
        { "block_shorter 1\n", "", "CURVE? reply is not a 500-byte block (acquisition 1, channel 1)", {} },
        { "net_stall device_read 2\n",
          "device_read Error: Unable to Read Record Length\nno reply within the time-out\n",
          "device_read failed: no reply within the time-out",
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        nettest::Zrvsim sim;
        if (!serve(sim, c.scenario))
            GTEST_SKIP() << "port 111 can be neither served nor registered with here";
        const e2e::Result r = over_vxi11(c.scenario, unattended("1", "1", "binary"));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_EQ(e2e::list_files(r.dir), c.files);
    }
}

// Ctrl-C during the acquisitions keeps the curves read so far, as over GPIB;
// a second one (or SIGTERM) destroys the link and says so.
TEST(Vxi11Failures, SigtermDestroysTheLink)
{
    const char *scenario = "acquire_time 200ms\n";
    nettest::Zrvsim sim;
    if (!serve(sim, scenario))
        GTEST_SKIP() << "port 111 can be neither served nor registered with here";
    e2e::Options o;
    o.args = { "--resource", RESOURCE, "--source", "1",      "--width",  "1",
               "--count",    "50",     "--save",   "binary", "--no-wait" };
    o.trace = false;
    o.library_dir = e2e::make_temp_dir();
    o.while_running = [](e2e::Running &run) {
        // Standard output is a file, written at the end: a second in, the
        // acquisitions are under way.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.signal(SIGTERM);
    };
    const e2e::Result r = e2e::run(scenario, "", o);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(r.err.find("SIGTERM: the run ends; the link to the instrument is destroyed"), std::string::npos)
        << r.err;
}

} // namespace
