// zrvlog over a raw SCPI socket against zrvsim --socket, beside zrvlog over
// the drop-in library with the same scenario: the same files, the same
// standard output (but for the clock's figures) and the same status; and
// what a user sees when the instrument fails on the socket. The socket face
// takes a port of the system's choice, so these run beside anything.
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

std::string resource_of(const nettest::Zrvsim &z)
{
    return "TCPIP::127.0.0.1::" + std::to_string(z.socket_port) + "::SOCKET";
}

e2e::Result over_socket(const nettest::Zrvsim &z, const std::string &scenario,
                        const std::vector<std::string> &args)
{
    return e2e::over_resource(resource_of(z), scenario, args);
}

struct SameCase {
    const char *name;
    const char *scenario;
    std::vector<std::string> args;
    std::vector<std::string> gpib_only = {}; // where the instrument is, over GPIB
};

class SocketBesideGpib : public testing::TestWithParam<SameCase>
{
};

TEST_P(SocketBesideGpib, SameFilesOutputAndStatus)
{
    const SameCase &c = GetParam();
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_socket(sim, c.scenario, why)) << why;
    std::vector<std::string> gpib_args = c.gpib_only;
    gpib_args.insert(gpib_args.end(), c.args.begin(), c.args.end());
    const e2e::Result gpib = over_gpib(c.scenario, gpib_args);
    const e2e::Result net = over_socket(sim, c.scenario, c.args);
    EXPECT_EQ(net.status, gpib.status) << net.out << net.err;
    EXPECT_EQ(without_clock(net.out), without_clock(gpib.out));
    EXPECT_EQ(files_of(net), files_of(gpib));
    EXPECT_FALSE(files_of(net).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SocketBesideGpib,
    testing::Values(
        SameCase { "one_channel_one_byte_binary", "model generic\n", unattended("1", "1", "binary") },
        SameCase { "one_channel_two_bytes_ascii", "model zrv2\nrecord_length 2000\n",
                   unattended("2", "2", "ascii") },
        SameCase { "four_channels_one_byte_ascii", "model generic\n", unattended("8", "1", "ascii") },
        SameCase { "four_channels_two_bytes_binary", "model zrv3\nrecord_length 100000\n",
                   unattended("8", "2", "binary") },
        // Blocks whose length digits are padded, and an identification with
        // a "#" and a line feed's neighbour, a carriage return, in it.
        SameCase { "padded_block_length", "length_digits 9\n", unattended("1", "2", "binary") },
        SameCase { "id_with_hash", "id \"ZRV 540 #3 unit\\r\"\n", unattended("1", "1", "binary") },
        // The instrument at another address: a socket names no address.
        SameCase { "other_address", "address 7\n", unattended("1", "2", "binary"), { "--address", "7" } }),
    [](const testing::TestParamInfo<SameCase> &info) { return std::string(info.param.name); });

// Every way the instrument fails on the socket: a report on standard output
// naming the operation and what failed, a line on standard error naming the
// resource, status 1, and no file.
TEST(SocketFailures, EachFailureIsReportedAndSavesNothing)
{
    struct Case {
        const char *scenario;
        const char *out_has;
        const char *err_has;
    } cases[] = {
        // A call of the instrument the bus refuses: the face drops the connection.
        { "fail ibwrt 1 text=\"CURVE?\" iberr=2\n",
          "Error: WAVEFORM READ\nthe instrument closed the connection\n",
          "::SOCKET: receive failed: the instrument closed the connection" },
        { "fail ibrd 2 iberr=2\n", "receive Error: Unable to Read Record Length\n", "receive failed" },
        // A block that carries more than it announces: not read as a reply's end.
        { "block_longer 1\n", "", "CURVE? reply is not a 500-byte block (acquisition 1, channel 1)" },
        // A read that times out in the instrument: no reply, and the link
        // waits out its own time-out.
        { "fail ibrd 2 ibsta=0xc000 iberr=6\n",
          "receive Error: Unable to Read Record Length\nno reply within 10 s\n",
          "receive failed: no reply within 10 s" },
        // A status byte the instrument cannot give.
        { "reply \"*STB?\" \"busy\\n\"\n", "*STB? Error\nthe reply \"busy\" is not a status byte\n",
          "*STB? failed" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        nettest::Zrvsim sim;
        std::string why;
        ASSERT_TRUE(nettest::start_socket(sim, c.scenario, why)) << why;
        const e2e::Result r = over_socket(sim, c.scenario, unattended("1", "1", "binary"));
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_TRUE(e2e::list_files(r.dir).empty());
    }
}

// Nothing listening: the report names the port, and the run ends at once.
TEST(SocketFailures, NoInstrumentOnThePort)
{
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_socket(sim, "", why)) << why;
    const std::string resource = resource_of(sim);
    nettest::stop(sim, SIGTERM);
    e2e::Options o;
    o.args = { "--resource", resource };
    o.library_dir = e2e::make_temp_dir();
    const e2e::Result r = e2e::run("", "", o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("connect Error: Unable to reach the instrument\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.err.find("connect failed: port " + resource.substr(18, resource.size() - 26) + " does not answer"),
        std::string::npos)
        << r.err;
}

// An acquisition longer than the link's time-out of 10 s ends the run as
// over GPIB, after polling the status byte all that time.
TEST(SocketFailures, LongAcquisitionTimesOutAsOverGpib)
{
    const char *scenario = "acquire_time 20s\n";
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_socket(sim, scenario, why)) << why;
    const e2e::Result r = over_socket(sim, scenario, unattended("1", "1", "binary"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Your GPIB Timed Out before ACQ was complete\n"), std::string::npos) << r.out;
    EXPECT_TRUE(e2e::list_files(r.dir).empty());
}

// A second end by signal closes the connection and says so.
TEST(SocketFailures, SigtermClosesTheConnection)
{
    const char *scenario = "acquire_time 200ms\n";
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_socket(sim, scenario, why)) << why;
    e2e::Options o;
    o.args = { "--resource", resource_of(sim), "--source", "1",        "--width", "1", "--count",
               "50",         "--save",         "binary",   "--no-wait" };
    o.trace = false;
    o.library_dir = e2e::make_temp_dir();
    o.while_running = [](e2e::Running &run) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.signal(SIGTERM);
    };
    const e2e::Result r = e2e::run(scenario, "", o);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(r.err.find("SIGTERM: the run ends; the connection to the instrument is closed"),
              std::string::npos)
        << r.err;
}

// zrvsim serves nothing unasked, and a port must be one.
TEST(SocketFaces, ZrvsimUsage)
{
    struct Case {
        std::vector<std::string> args;
        const char *err_has;
    } cases[] = {
        { {}, "say --vxi11, --socket PORT, --prologix-pty PATH or --prologix-tcp PORT" },
        { { "--socket", "65536" }, "bad option --socket 65536" },
        { { "--socket" }, "--socket needs a value" },
    };
    for (const Case &c : cases) {
        std::string err;
        EXPECT_EQ(nettest::run_to_end(c.args, err), 2);
        EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
    }
}

// The VXI-11 face and the socket face of one zrvsim reach one instrument:
// the acquisitions a run over VXI-11 took are behind a run over the socket,
// whose curves are those a run of four over the drop-in library takes third
// and fourth.
TEST(SocketFaces, BesideVxi11OneInstrument)
{
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_socket(sim, "", why, { "--vxi11", "--portmap-port", "0" })) << why;
    ASSERT_GT(sim.portmap_port, 0) << "no portmapper of its own";
    const std::vector<std::string> two = { "--source", "1",      "--width", "1",        "--count",
                                           "2",        "--save", "binary",  "--no-wait" };
    e2e::Options o;
    o.args = { "--resource", "TCPIP::127.0.0.1::inst0::INSTR" };
    o.args.insert(o.args.end(), two.begin(), two.end());
    o.trace = false;
    o.library_dir = e2e::make_temp_dir();
    o.env = { { "ZRV_PORTMAPPER_PORT", std::to_string(sim.portmap_port) } };
    const e2e::Result first = e2e::run("", "", o);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const e2e::Result second = over_socket(sim, "", two);
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    std::vector<std::string> four = two;
    four[5] = "4";
    const e2e::Result gpib = over_gpib("", four);
    ASSERT_EQ(gpib.status, 0);
    EXPECT_EQ(e2e::read_file(first.dir + "/hlv1-1-.isf"), e2e::read_file(gpib.dir + "/hlv1-1-.isf"));
    EXPECT_EQ(e2e::read_file(second.dir + "/hlv1-1-.isf"), e2e::read_file(gpib.dir + "/hlv3-1-.isf"));
    EXPECT_EQ(e2e::read_file(second.dir + "/hlv2-1-.isf"), e2e::read_file(gpib.dir + "/hlv4-1-.isf"));
}

// --scan of a LAN instrument on a socket is the instrument itself: its
// ID? reply on one line; nobody on the port is the usual failure, status 1.
TEST(SocketScan, ListsTheInstrumentItself)
{
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_socket(sim, "", why)) << why;
    const std::string resource = resource_of(sim);
    const e2e::Result found = e2e::over_resource(resource, "", { "--scan" });
    EXPECT_EQ(found.status, 0) << found.out << found.err;
    EXPECT_EQ(found.out, resource + "  ID ZRV 540,CF:91.1CT,FV:v2.1\n");
    nettest::stop(sim, SIGTERM);
    const e2e::Result nobody = e2e::over_resource(resource, "", { "--scan" });
    EXPECT_EQ(nobody.status, 1);
    EXPECT_NE(nobody.out.find("connect Error: Unable to reach the instrument\n"), std::string::npos)
        << nobody.out;
}

} // namespace
