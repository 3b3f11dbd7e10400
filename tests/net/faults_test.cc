// The scenario's network faults as a client sees them: a dropped call ends
// its connection at once, a stalled one leaves the client to its own
// time-out, an error is a reply with the code and nothing done; the calls
// are counted over the server's life, across connections.
#include <gtest/gtest.h>

#include "rpc_client.h"
#include "zrvsim_process.h"

namespace nettest
{
namespace
{

constexpr const char *ID_REPLY = "ID ZRV 540,CF:91.1CT,FV:v2.1\n";

struct Server {
    Zrvsim sim;
    bool start_with(const std::string &scenario)
    {
        std::string why;
        const bool started = start(sim, "time_scale 0.01\n" + scenario, why);
        EXPECT_TRUE(started) << why;
        return started;
    }
};

// The arguments of a call of the procedure on the link.
std::string args_of(std::uint32_t procedure, std::int32_t link)
{
    wire::XdrOut out;
    switch (procedure) {
    case wire::CREATE_LINK: {
        wire::CreateLinkParms p;
        p.device = "inst0";
        wire::put(out, p);
        return out.bytes;
    }
    case wire::DEVICE_WRITE: {
        wire::WriteParms p;
        p.link = link;
        p.io_timeout = 1000;
        p.flags = wire::FLAG_END;
        p.data = "ID?";
        wire::put(out, p);
        return out.bytes;
    }
    case wire::DEVICE_READ: {
        wire::ReadParms p;
        p.link = link;
        p.request_size = 1000;
        p.io_timeout = 1000;
        wire::put(out, p);
        return out.bytes;
    }
    case wire::DESTROY_LINK:
        return link_arg(link);
    default:
        return generic_args(link);
    }
}

TEST(NetFaults, EachKindAsTheClientSeesIt)
{
    struct Case {
        const char *scenario;
        std::uint32_t procedure; // the call that the fault hits (its first)
        Got got;                 // what the client gets
        std::int32_t error;      // the error in the results, for Got::results
    };
    const Case cases[] = {
        { "net_drop create_link 1", wire::CREATE_LINK, Got::closed, 0 },
        { "net_drop device_write 1", wire::DEVICE_WRITE, Got::closed, 0 },
        { "net_drop device_read every", wire::DEVICE_READ, Got::closed, 0 },
        { "net_stall device_read 1", wire::DEVICE_READ, Got::timed_out, 0 },
        { "net_stall device_readstb 1", wire::DEVICE_READSTB, Got::timed_out, 0 },
        { "net_error create_link 9 1", wire::CREATE_LINK, Got::results, 9 },
        { "net_error device_write 15 1", wire::DEVICE_WRITE, Got::results, 15 },
        { "net_error device_read 17 1", wire::DEVICE_READ, Got::results, 17 },
        { "net_error device_readstb 17 every", wire::DEVICE_READSTB, Got::results, 17 },
        { "net_error device_clear 23 1", wire::DEVICE_CLEAR, Got::results, 23 },
        { "net_error destroy_link 4 1", wire::DESTROY_LINK, Got::results, 4 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Server s;
        ASSERT_TRUE(s.start_with(std::string(c.scenario) + "\n"));
        Client client;
        ASSERT_TRUE(connect(client, s.sim.vxi11_port));
        std::int32_t link = 0;
        if (c.procedure != wire::CREATE_LINK) {
            link = create_link(client, "inst0").link;
            ASSERT_GT(link, 0);
            // A reply waits, so that only the fault keeps a read from it.
            if (c.procedure != wire::DEVICE_WRITE) {
                ASSERT_EQ(device_write(client, link, "ID?").error, 0);
            }
        }
        const Reply r = core_call(client, c.procedure, args_of(c.procedure, link), 500);
        const Got got = r.got;
        wire::XdrIn in = wire::xdr_reader(r.results);
        const std::int32_t error = wire::get_i32(in); // every result begins with its error
        EXPECT_EQ(got, c.got);
        if (got == Got::results) {
            EXPECT_EQ(error, c.error);
        }
        if (c.procedure == wire::DEVICE_WRITE && got == Got::results) {
            // A write answered with an error never reached the instrument.
            std::string data;
            EXPECT_EQ(device_read(client, link, data, 100, 100).error, wire::VXI11_IO_TIMEOUT);
        }
        // The server serves a new connection whatever came of the old one.
        Client again;
        ASSERT_TRUE(connect(again, s.sim.vxi11_port));
        EXPECT_EQ(call(again, wire::VXI11_CORE_PROGRAM, 1, 0, "").got, Got::results);
    }
}

TEST(NetFaults, StalledConnectionAnswersItsLaterCalls)
{
    Server s;
    ASSERT_TRUE(s.start_with("net_stall device_readstb 1\n"));
    Client client;
    ASSERT_TRUE(connect(client, s.sim.vxi11_port));
    const std::int32_t link = create_link(client, "inst0").link;
    EXPECT_EQ(core_call(client, wire::DEVICE_READSTB, generic_args(link), 300).got, Got::timed_out);
    EXPECT_EQ(query(client, link, "ID?"), ID_REPLY);
}

TEST(NetFaults, CallsAreCountedAcrossConnections)
{
    Server s;
    ASSERT_TRUE(s.start_with("net_error device_write 17 2\nnet_drop create_link 3\n"));
    const std::int32_t expected_write_errors[] = { 0, wire::VXI11_IO_ERROR, 0 };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Client client;
        ASSERT_TRUE(connect(client, s.sim.vxi11_port));
        Got got = Got::bad;
        const wire::CreateLinkResp link = create_link(client, "inst0", &got);
        if (i == 2) {
            EXPECT_EQ(got, Got::closed); // the third create_link of the server's life
            continue;
        }
        ASSERT_EQ(link.error, 0);
        EXPECT_EQ(device_write(client, link.link, "*CLS").error, expected_write_errors[i]);
    }
    Client last;
    ASSERT_TRUE(connect(last, s.sim.vxi11_port));
    const wire::CreateLinkResp link = create_link(last, "inst0");
    ASSERT_EQ(link.error, 0);
    EXPECT_EQ(device_write(last, link.link, "*CLS").error, 0); // the third write
}

} // namespace
} // namespace nettest
