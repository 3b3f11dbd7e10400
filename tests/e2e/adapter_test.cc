// zrvlog behind a GPIB adapter (zrvsim's, on a pseudo-terminal and on TCP)
// beside zrvlog over the drop-in library with the same scenario: the same
// files, the same standard output (but for the clock's figures) and the same
// status; and what a user sees when the adapter fails. Each run has a
// zrvsim of its own, as the instrument's curves go on from run to run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

enum class Face { pty, tcp };

std::string resource_of(const nettest::Zrvsim &z, Face face, const std::string &address)
{
    return face == Face::pty
               ? "PRLGX-ASRL::" + z.adapter_pty + "::" + address + "::INSTR"
               : "PRLGX-TCPIP::127.0.0.1::" + std::to_string(z.adapter_tcp_port) + "::" + address + "::INSTR";
}

e2e::Result over_adapter(const std::string &resource, const std::vector<std::string> &args)
{
    return e2e::over_resource(resource, "", args);
}

struct SameCase {
    const char *name;
    Face face;
    const char *scenario;
    std::vector<std::string> args;
    const char *address = "1"; // the instrument's, as the scenario has it
    bool saves = true;         // the run saves its curves (else it ends with 1)
    bool files = true;         // files are left (a run that fails part way keeps the ones before)
};

class AdapterBesideGpib : public testing::TestWithParam<SameCase>
{
};

TEST_P(AdapterBesideGpib, SameFilesOutputAndStatus)
{
    const SameCase &c = GetParam();
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_adapter(sim, c.scenario, why)) << why;
    std::vector<std::string> gpib_args = { "--address", c.address };
    gpib_args.insert(gpib_args.end(), c.args.begin(), c.args.end());
    const e2e::Result gpib = over_gpib(c.scenario, gpib_args);
    const e2e::Result adapter = over_adapter(resource_of(sim, c.face, c.address), c.args);
    EXPECT_EQ(gpib.status, c.saves ? 0 : 1) << gpib.out << gpib.err;
    EXPECT_EQ(files_of(gpib).empty(), !c.files);
    EXPECT_EQ(adapter.status, gpib.status) << adapter.out << adapter.err;
    EXPECT_EQ(without_clock(adapter.out), without_clock(gpib.out));
    EXPECT_EQ(files_of(adapter), files_of(gpib));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AdapterBesideGpib,
    testing::Values(
        SameCase { "pty_one_channel_one_byte_binary", Face::pty, "model generic\n",
                   unattended("1", "1", "binary") },
        SameCase { "tcp_one_channel_one_byte_binary", Face::tcp, "model generic\n",
                   unattended("1", "1", "binary") },
        SameCase { "pty_four_channels_two_bytes_binary", Face::pty, "model generic\nrecord_length 10000\n",
                   unattended("8", "2", "binary") },
        SameCase { "tcp_four_channels_one_byte_ascii", Face::tcp, "model generic\n",
                   unattended("8", "1", "ascii") },
        SameCase { "pty_two_bytes_ascii_long_record", Face::pty, "model zrv2\nrecord_length 20000\n",
                   unattended("2", "2", "ascii") },
        // Two-byte curves of 5000 points: line feeds in the data end no reply.
        SameCase { "tcp_at_address_7", Face::tcp, "address 7\nrecord_length 5000\n",
                   unattended("1", "2", "binary"), "7" },
        // An identification longer than the run reads: the rest of it is
        // thrown away, and never passes for the next reply.
        SameCase { "tcp_rest_of_a_long_reply", Face::tcp,
                   "reply \"ID?\" \"ID ZRV 540,CF:91.1CT,FV:v2.1 ID? HOR:RECO? 500 ...................."
                   "........................................................................................"
                   "........................................................................................"
                   "................................................................\\n\"\n",
                   unattended("1", "1", "binary") },
        // The first ++ver lost (an adapter restarting as its port opens):
        // asked again, it answers.
        SameCase { "pty_first_version_question_lost", Face::pty, "adapter_no_ver 1\n",
                   unattended("1", "1", "binary") },
        // Another device's request at the third acquisition: the status
        // byte says so, and the two before it are saved.
        SameCase { "pty_foreign_status_byte", Face::pty, "poll_byte 0x40 3\n", unattended("1", "1", "binary"),
                   "1", false, true }),
    [](const testing::TestParamInfo<SameCase> &info) { return std::string(info.param.name); });

// A stand-in on a TCP port that answers every line with what a scope would
// say, as a wrong port might.
struct WrongPeer {
    int listener = -1;
    std::uint16_t port = 0;
    std::thread thread;

    WrongPeer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            const int client = accept(listener, nullptr, nullptr);
            if (client < 0)
                return;
            char byte = 0;
            while (read(client, &byte, 1) == 1)
                if (byte == '\n' && write(client, "ID ZRV 540\n", 11) != 11)
                    break;
            close(client);
        });
    }
    ~WrongPeer()
    {
        shutdown(listener, SHUT_RDWR);
        close(listener);
        if (thread.joinable())
            thread.join();
    }
};

TEST(AdapterFailures, SomethingElseAnsweringIsNoAdapter)
{
    WrongPeer peer;
    ASSERT_NE(peer.port, 0);
    const e2e::Result r = over_adapter("PRLGX-TCPIP::127.0.0.1::" + std::to_string(peer.port) + "::1::INSTR",
                                       unattended("1", "1", "binary"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("++ver Error: Unable to reach the adapter\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("answers ++ver with \"ID ZRV 540\", not as a GPIB adapter"), std::string::npos)
        << r.err;
}

TEST(AdapterFailures, NoAdapterOnThePort)
{
    const e2e::Result r =
        over_adapter("PRLGX-ASRL::/nonexistent/tty::1::INSTR", unattended("1", "1", "binary"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("PRLGX-ASRL::/nonexistent/tty::1::INSTR: open failed: cannot open the serial port"),
              std::string::npos)
        << r.err;
}

// SIGTERM during the acquisitions closes the port and says so.
TEST(AdapterFailures, SigtermClosesThePort)
{
    const char *scenario = "acquire_time 200ms\n";
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_adapter(sim, scenario, why)) << why;
    e2e::Options o;
    o.args = { "--resource", resource_of(sim, Face::pty, "1"),
               "--source",   "1",
               "--width",    "1",
               "--count",    "50",
               "--save",     "binary",
               "--no-wait" };
    o.trace = false;
    o.library_dir = e2e::make_temp_dir();
    o.while_running = [](e2e::Running &run) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.signal(SIGTERM);
    };
    const e2e::Result r = e2e::run("", "", o);
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_NE(r.err.find("SIGTERM: the run ends; the port to the GPIB adapter is closed"), std::string::npos)
        << r.err;
}

// The adapter's faults: each ends the run after the link's own time-out,
// naming it, with status 1 and no file (a short curve is never saved).
struct FaultCase {
    const char *name;
    Face face;
    const char *scenario;
    const char *out_has;
    const char *err_has;
};

class AdapterFaults : public testing::TestWithParam<FaultCase>
{
};

TEST_P(AdapterFaults, EndTheRunWithinTheTimeOut)
{
    const FaultCase &c = GetParam();
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_adapter(sim, c.scenario, why)) << why;
    const e2e::Result r = over_adapter(resource_of(sim, c.face, "1"), unattended("1", "1", "binary"));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    // A fault part way keeps the acquisitions before it, and says so.
    EXPECT_EQ(e2e::list_files(r.dir).empty(), r.err.find("; saving the ") == std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AdapterFaults,
    testing::Values(FaultCase { "pty_no_version_answer", Face::pty, "adapter_no_ver\n",
                                "++ver Error: Unable to reach the adapter\n", "nothing answers ++ver on " },
                    // A byte of the first curve's data lost: the block never ends.
                    FaultCase { "tcp_lost_byte", Face::tcp, "adapter_lose_byte 1000\n",
                                "++read Error: ", "++read failed: the reply did not end within 10 s (" },
                    FaultCase { "pty_stalled_read", Face::pty, "adapter_stall_read 2\n",
                                "++read Error: Unable to Read Record Length\nno reply within 10 s\n",
                                "++read failed: no reply within 10 s" },
                    // Nobody at the address: the adapter says nothing, the reply never comes.
                    FaultCase { "tcp_wrong_address", Face::tcp, "address 9\n",
                                "++read Error: ID?\nno reply within 10 s\n",
                                "::1::INSTR: ++read failed: no reply within 10 s" }),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// --scan behind the adapter: every address asked in turn, the instrument
// found at the scenario's address alone (one line, whatever address the
// resource started at), and nothing cleared, so a run after it still works.
TEST(AdapterScan, FindsTheInstrumentAtItsAddressAlone)
{
    nettest::Zrvsim sim;
    std::string why;
    ASSERT_TRUE(nettest::start_adapter(sim, "address 7\n", why)) << why;
    const e2e::Result r = over_adapter(resource_of(sim, Face::tcp, "1"), { "--scan" });
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, resource_of(sim, Face::tcp, "7") + "  ID ZRV 540,CF:91.1CT,FV:v2.1\n");
    const e2e::Result after = over_adapter(resource_of(sim, Face::tcp, "7"), unattended("1", "1", "binary"));
    EXPECT_EQ(after.status, 0) << after.out << after.err;
}

} // namespace
