// The core channel of zrvsim byte by byte through the wire library: device
// names, what reaches the instrument, the RPC errors of calls it cannot
// take, and connections that misbehave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "rpc_client.h"
#include "wire/portmap.h"
#include "wire/record.h"
#include "wire/rpc.h"
#include "zrvsim_process.h"

namespace nettest
{
namespace
{

constexpr const char *ID_REPLY = "ID ZRV 540,CF:91.1CT,FV:v2.1\n";

class CoreChannel : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string why;
        // Time-outs a hundred times shorter, so a read with nothing pending ends soon.
        ASSERT_TRUE(start(sim, "time_scale 0.01\n", why)) << why;
        ASSERT_TRUE(connect(client, sim.vxi11_port));
    }
    Zrvsim sim;
    Client client;
};

TEST_F(CoreChannel, DeviceNamesGiveTheirLinksOrTheirErrors)
{
    struct Case {
        const char *name;
        std::int32_t create_error; // create_link's
        std::int32_t write_error;  // then a write of "ID?" to it
    };
    const Case cases[] = {
        { "inst0", 0, 0 },
        { "INST0", 0, 0 },
        { "gpib0,1", 0, 0 },
        { "gpib0,5", 0, wire::VXI11_IO_ERROR },   // nobody at that address
        { "gpib0,1,3", 0, wire::VXI11_IO_ERROR }, // the instrument has no secondary address
        { "gpib1,1", wire::VXI11_NOT_ACCESSIBLE, 0 },
        { "inst1", wire::VXI11_NOT_ACCESSIBLE, 0 },
        { "scope", wire::VXI11_NOT_ACCESSIBLE, 0 },
        { "", wire::VXI11_NOT_ACCESSIBLE, 0 },
        { "gpib0", wire::VXI11_INVALID_ADDRESS, 0 },
        { "gpib0,31", wire::VXI11_INVALID_ADDRESS, 0 },
        { "gpib0,1,31", wire::VXI11_INVALID_ADDRESS, 0 },
        { "gpib0,x", wire::VXI11_INVALID_ADDRESS, 0 },
        { "gpib0,1,", wire::VXI11_INVALID_ADDRESS, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const wire::CreateLinkResp link = create_link(client, c.name);
        ASSERT_EQ(link.error, c.create_error);
        if (link.error != 0)
            continue;
        EXPECT_EQ(link.max_recv_size, 0x100000u);
        const wire::WriteResp w = device_write(client, link.link, "ID?");
        EXPECT_EQ(w.error, c.write_error);
        if (w.error == 0) {
            std::string data;
            const wire::ReadResp r = device_read(client, link.link, data);
            EXPECT_EQ(r.error, 0);
            EXPECT_EQ(data, ID_REPLY);
            EXPECT_EQ(r.reason, wire::REASON_END);
        }
        EXPECT_EQ(error_call(client, wire::DESTROY_LINK, link_arg(link.link)), 0);
    }
}

TEST_F(CoreChannel, MessageInPiecesReachesTheInstrumentAsOne)
{
    const std::int32_t link = create_link(client, "inst0").link;
    EXPECT_EQ(device_write(client, link, "I", 0).error, 0);
    EXPECT_EQ(device_write(client, link, "D", 0).error, 0);
    EXPECT_EQ(device_write(client, link, "?", wire::FLAG_END).error, 0);
    // Read in small pieces: each full one says so, the last one ends the reply.
    std::string all, piece;
    wire::ReadResp r;
    do {
        r = device_read(client, link, piece, 8);
        ASSERT_EQ(r.error, 0);
        all += piece;
        if (!(r.reason & wire::REASON_END)) {
            EXPECT_EQ(r.reason, wire::REASON_REQCNT);
        }
    } while (!(r.reason & wire::REASON_END));
    EXPECT_EQ(all, ID_REPLY);
}

TEST_F(CoreChannel, ReadWithNothingToSayTimesOut)
{
    const std::int32_t link = create_link(client, "inst0").link;
    std::string data;
    EXPECT_EQ(device_read(client, link, data, 100, 100).error, wire::VXI11_IO_TIMEOUT);
}

TEST_F(CoreChannel, StatusAndControlProceduresSucceedOnALink)
{
    const std::int32_t link = create_link(client, "gpib0,1").link;
    EXPECT_EQ(device_readstb(client, link).error, 0);
    for (std::uint32_t procedure :
         { wire::DEVICE_TRIGGER, wire::DEVICE_CLEAR, wire::DEVICE_REMOTE, wire::DEVICE_LOCAL })
        EXPECT_EQ(error_call(client, procedure, generic_args(link)), 0) << procedure;
    // A link of another connection, or none, is no link here.
    Client other;
    ASSERT_TRUE(connect(other, sim.vxi11_port));
    EXPECT_EQ(device_readstb(other, link).error, wire::VXI11_INVALID_LINK);
    EXPECT_EQ(error_call(client, wire::DEVICE_CLEAR, generic_args(link + 100)), wire::VXI11_INVALID_LINK);
    EXPECT_EQ(error_call(client, wire::DESTROY_LINK, link_arg(link)), 0);
    EXPECT_EQ(error_call(client, wire::DESTROY_LINK, link_arg(link)), wire::VXI11_INVALID_LINK);
}

TEST_F(CoreChannel, DeviceLockKeepsOtherLinksOut)
{
    Client other;
    ASSERT_TRUE(connect(other, sim.vxi11_port));
    const std::int32_t mine = create_link(client, "inst0").link;
    const std::int32_t theirs = create_link(other, "inst0").link;
    auto lock_args = [](std::int32_t link, std::uint32_t flags) {
        wire::XdrOut out;
        wire::put_i32(out, link);
        wire::put_u32(out, flags);
        wire::put_u32(out, 50); // lock_timeout, ms
        return out.bytes;
    };
    EXPECT_EQ(error_call(client, wire::DEVICE_LOCK, lock_args(mine, 0)), 0);
    EXPECT_EQ(error_call(other, wire::DEVICE_LOCK, lock_args(theirs, 0)), wire::VXI11_LOCKED);
    EXPECT_EQ(error_call(other, wire::DEVICE_LOCK, lock_args(theirs, wire::FLAG_WAITLOCK)),
              wire::VXI11_LOCKED);
    EXPECT_EQ(device_write(other, theirs, "ID?").error, wire::VXI11_LOCKED);
    EXPECT_EQ(error_call(other, wire::DEVICE_UNLOCK, link_arg(theirs)), wire::VXI11_NO_LOCK);
    EXPECT_EQ(query(client, mine, "ID?"), ID_REPLY);
    EXPECT_EQ(error_call(client, wire::DEVICE_UNLOCK, link_arg(mine)), 0);
    EXPECT_EQ(query(other, theirs, "ID?"), ID_REPLY);
}

TEST_F(CoreChannel, CallsItCannotTakeGetTheirRpcErrors)
{
    wire::XdrOut too_long; // a write whose data claims more than any write may carry
    wire::put_i32(too_long, 1);
    wire::put_u32(too_long, 1000);
    wire::put_u32(too_long, 0);
    wire::put_u32(too_long, wire::FLAG_END);
    wire::put_u32(too_long, static_cast<std::uint32_t>(wire::DATA_MOST + 1));
    struct Case {
        const char *what;
        std::uint32_t program, version, procedure;
        std::string args;
        std::uint32_t accept_stat;
    };
    const Case cases[] = {
        { "an unknown procedure", wire::VXI11_CORE_PROGRAM, 1, 99, "", wire::PROC_UNAVAIL },
        { "procedure 1 (the abort channel's) on the core program", wire::VXI11_CORE_PROGRAM, 1, 1, "",
          wire::PROC_UNAVAIL },
        { "another program", wire::VXI11_ASYNC_PROGRAM, 1, 1, "", wire::PROG_UNAVAIL },
        { "the portmapper on the core port", wire::PMAP_PROGRAM, 2, wire::PMAPPROC_DUMP, "",
          wire::PROG_UNAVAIL },
        { "another version", wire::VXI11_CORE_PROGRAM, 2, wire::CREATE_LINK, "", wire::PROG_MISMATCH },
        { "create_link without its arguments", wire::VXI11_CORE_PROGRAM, 1, wire::CREATE_LINK, "",
          wire::GARBAGE_ARGS },
        { "device_write of too much", wire::VXI11_CORE_PROGRAM, 1, wire::DEVICE_WRITE, too_long.bytes,
          wire::GARBAGE_ARGS },
        { "device_read cut short", wire::VXI11_CORE_PROGRAM, 1, wire::DEVICE_READ, link_arg(1),
          wire::GARBAGE_ARGS },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = call(client, c.program, c.version, c.procedure, c.args);
        EXPECT_EQ(r.got, Got::not_accepted);
        EXPECT_EQ(r.detail, c.accept_stat);
    }
    // The connection serves on after all of them; docmd is an answer, not a fault.
    EXPECT_EQ(call(client, wire::VXI11_CORE_PROGRAM, 1, 0, "").got, Got::results);
    const std::int32_t link = create_link(client, "inst0").link;
    wire::XdrOut docmd;
    for (std::int32_t v : { link, 0, 1000, 0, 0x20000, 0, 0 })
        wire::put_i32(docmd, v);
    wire::put_opaque(docmd, "");
    EXPECT_EQ(error_call(client, wire::DEVICE_DOCMD, docmd.bytes), wire::VXI11_NOT_SUPPORTED);
}

TEST_F(CoreChannel, MalformedRecordClosesItsConnectionOnly)
{
    const unsigned char bad_marks[][4] = {
        { 0x00, 0x00, 0x00, 0x00 }, // an empty fragment that is not the last
        { 0xff, 0xff, 0xff, 0xff }, // a record longer than any call
    };
    for (const auto &mark : bad_marks) {
        Client bad;
        ASSERT_TRUE(connect(bad, sim.vxi11_port));
        std::string why;
        ASSERT_EQ(wire::send_all(bad.socket, mark, sizeof mark, 1000, why), wire::Io::ok);
        EXPECT_EQ(call(bad, wire::VXI11_CORE_PROGRAM, 1, 0, "").got, Got::closed);
    }
    // Not a call at all: a reply header.
    Client reply;
    ASSERT_TRUE(connect(reply, sim.vxi11_port));
    wire::XdrOut not_call;
    wire::put_accepted_reply(not_call, 7, wire::SUCCESS);
    std::string why, record;
    ASSERT_EQ(wire::send_record(reply.socket, not_call.bytes, 1000, why), wire::Io::ok);
    EXPECT_EQ(wire::read_record(reply.socket, record, 4096, 5000, why), wire::RecordRead::closed);
    // A peer that vanishes in the middle of a record.
    {
        Client gone;
        ASSERT_TRUE(connect(gone, sim.vxi11_port));
        const unsigned char half[] = { 0x80, 0x00, 0x01, 0x00, 0x01, 0x02 };
        ASSERT_EQ(wire::send_all(gone.socket, half, sizeof half, 1000, why), wire::Io::ok);
    }
    EXPECT_EQ(query(client, create_link(client, "inst0").link, "ID?"), ID_REPLY);
}

TEST(ZrvsimStart, BadScenarioOrOptionsEndWithStatus2)
{
    const std::string folder = "/tmp";
    const std::string bad = folder + "/zrvsim-bad-" + std::to_string(getpid()) + ".scenario";
    struct Case {
        std::string scenario; // "" for no scenario file
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        { "net_drop device_flush 1\n", { "--vxi11" }, "unknown VXI-11 procedure \"device_flush\"" },
        { "net_error device_read 2\n", { "--vxi11" }, "\"net_error\" takes a procedure, an error code" },
        { "net_stall device_read 0\n", { "--vxi11" }, "must be 1 or more, or every" },
        { "net_max_recv 8\n", { "--vxi11" }, "net_max_recv must be" },
        { "", { "--vxi11", "/nonexistent/x.scenario" }, "cannot read the scenario file" },
        { "", {}, "--vxi11" },
        { "", { "--vxi11", "--port", "70000" }, "bad option" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        if (!c.scenario.empty()) {
            std::ofstream(bad) << c.scenario;
            args.push_back(bad);
        }
        std::string err;
        EXPECT_EQ(run_to_end(args, err), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    std::remove(bad.c_str());
}

} // namespace
} // namespace nettest
