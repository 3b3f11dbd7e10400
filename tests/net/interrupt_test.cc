// The interrupt channel: zrvsim connects back to the client's listener and
// sends one device_intr_srq a service request of an armed link, the next
// only after the link has read the status byte; disarming, destroying the
// link or the client's vanishing stops the watch, and the server still ends
// on SIGTERM with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include "rpc_client.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "zrvsim_process.h"

namespace nettest
{
namespace
{

struct Listener {
    wire::Socket socket;
    wire::Socket accepted;
    ~Listener()
    {
        wire::close_socket(accepted);
        wire::close_socket(socket);
    }
};

std::string remote_func(std::uint16_t port)
{
    wire::XdrOut out;
    wire::RemoteFunc where;
    where.host_address = 0x7f000001;
    where.host_port = port;
    wire::put(out, where);
    return out.bytes;
}

std::string enable_args(std::int32_t link, bool enable, const std::string &handle)
{
    wire::XdrOut out;
    wire::EnableSrqParms p;
    p.link = link;
    p.enable = enable;
    p.handle = handle;
    wire::put(out, p);
    return out.bytes;
}

// The handle of the next device_intr_srq on the channel, replying to it as
// a client's interrupt server does; "" when none came.
std::string next_srq(wire::Socket &channel)
{
    std::string record, why;
    if (wire::read_record(channel, record, 4096, 10000, why) != wire::RecordRead::ok)
        return "";
    wire::XdrIn in = wire::xdr_reader(record);
    wire::CallHeader call;
    if (!wire::get_call(in, call) || call.program != wire::VXI11_INTR_PROGRAM ||
        call.procedure != wire::DEVICE_INTR_SRQ)
        return "";
    const std::string handle(wire::get_srq_handle(in));
    wire::XdrOut reply;
    wire::put_accepted_reply(reply, call.xid, wire::SUCCESS);
    wire::send_record(channel, reply.bytes, 1000, why);
    return in.ok ? handle : "";
}

class Interrupts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(start(sim, "", why)) << why;
        ASSERT_TRUE(connect(client, sim.vxi11_port));
        ASSERT_EQ(wire::listen_tcp(listener.socket, "127.0.0.1", 0, why), wire::Io::ok) << why;
        ASSERT_EQ(error_call(client, wire::CREATE_INTR_CHAN, remote_func(wire::local_port(listener.socket))),
                  0);
        ASSERT_EQ(wire::accept_tcp(listener.socket, listener.accepted, 5000, why), wire::Io::ok) << why;
        link = create_link(client, "inst0").link;
        ASSERT_GT(link, 0);
    }
    Zrvsim sim;
    Client client;
    Listener listener;
    std::int32_t link = 0;
};

TEST_F(Interrupts, EachRequestIsOneCallAfterTheStatusByteWasRead)
{
    ASSERT_EQ(error_call(client, wire::DEVICE_ENABLE_SRQ, enable_args(link, true, "scope-7")), 0);
    // Message available (16) enabled for service requests, and a reply waiting.
    ASSERT_EQ(device_write(client, link, "*SRE 16;ID?").error, 0);
    EXPECT_EQ(next_srq(listener.accepted), "scope-7");
    const wire::ReadStbResp stb = device_readstb(client, link);
    EXPECT_EQ(stb.error, 0);
    EXPECT_EQ(stb.stb & 0x50, 0x50);
    std::string data;
    EXPECT_EQ(device_read(client, link, data).error, 0);
    // The next request, with a new handle given while armed.
    ASSERT_EQ(error_call(client, wire::DEVICE_ENABLE_SRQ, enable_args(link, true, "scope-8")), 0);
    ASSERT_EQ(device_write(client, link, "ID?").error, 0);
    EXPECT_EQ(next_srq(listener.accepted), "scope-8");

    EXPECT_EQ(error_call(client, wire::DEVICE_ENABLE_SRQ, enable_args(link, false, "")), 0);
    EXPECT_EQ(error_call(client, wire::CREATE_INTR_CHAN, remote_func(1)), wire::VXI11_CHANNEL_EXISTS);
    EXPECT_EQ(error_call(client, wire::DESTROY_INTR_CHAN, ""), 0);
    EXPECT_EQ(error_call(client, wire::DESTROY_INTR_CHAN, ""), wire::VXI11_NO_CHANNEL);
    EXPECT_EQ(stop(sim, SIGTERM), 0);
}

TEST_F(Interrupts, ArmedLinksEndWithTheirLinkOrTheirClient)
{
    ASSERT_EQ(error_call(client, wire::DEVICE_ENABLE_SRQ, enable_args(link, true, "a")), 0);
    EXPECT_EQ(error_call(client, wire::DESTROY_LINK, link_arg(link)), 0);
    // A second link armed and left so: its client vanishes.
    const std::int32_t second = create_link(client, "gpib0,1").link;
    ASSERT_EQ(error_call(client, wire::DEVICE_ENABLE_SRQ, enable_args(second, true, "b")), 0);
    wire::close_socket(client.socket);
    // A third armed and never stopped: the server's end stops it.
    Client other;
    ASSERT_TRUE(connect(other, sim.vxi11_port));
    const std::int32_t third = create_link(other, "inst0").link;
    ASSERT_EQ(error_call(other, wire::DEVICE_ENABLE_SRQ, enable_args(third, true, "c")), 0);
    EXPECT_EQ(stop(sim, SIGTERM), 0);
}

TEST(InterruptChannel, ListenerNobodyServesIsNoChannel)
{
    Zrvsim sim;
    std::string why;
    ASSERT_TRUE(start(sim, "", why)) << why;
    Client client;
    ASSERT_TRUE(connect(client, sim.vxi11_port));
    wire::Socket closed_port;
    ASSERT_EQ(wire::listen_tcp(closed_port, "127.0.0.1", 0, why), wire::Io::ok);
    const std::uint16_t port = wire::local_port(closed_port);
    wire::close_socket(closed_port);
    EXPECT_EQ(error_call(client, wire::CREATE_INTR_CHAN, remote_func(port)), wire::VXI11_NO_CHANNEL);
}

} // namespace
} // namespace nettest
