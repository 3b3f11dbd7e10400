// The portmapper zrvsim serves, and its registration with one already
// there: a second zrvsim told the first one's port registers its core
// channel with it, and takes the mapping back at its end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "rpc_client.h"
#include "wire/portmap.h"
#include "wire/rpc.h"
#include "zrvsim_process.h"

namespace nettest
{
namespace
{

wire::Mapping core_of(std::uint32_t port = 0)
{
    return { wire::VXI11_CORE_PROGRAM, wire::VXI11_VERSION, wire::IPPROTO_TCP_NUMBER, port };
}

std::string mapping_args(const wire::Mapping &m)
{
    wire::XdrOut out;
    wire::put_mapping(out, m);
    return out.bytes;
}

Reply portmap(std::uint16_t port, std::uint32_t procedure, const std::string &args)
{
    Client c;
    if (!connect(c, port))
        return {};
    return call(c, wire::PMAP_PROGRAM, wire::PMAP_VERSION, procedure, args);
}

std::uint32_t getport(std::uint16_t port, const wire::Mapping &m)
{
    const Reply r = portmap(port, wire::PMAPPROC_GETPORT, mapping_args(m));
    wire::XdrIn in = wire::xdr_reader(r.results);
    const std::uint32_t found = wire::get_u32(in);
    return r.got == Got::results && in.ok ? found : 0xffffffff;
}

bool set_or_unset(std::uint16_t port, std::uint32_t procedure, const wire::Mapping &m)
{
    const Reply r = portmap(port, procedure, mapping_args(m));
    wire::XdrIn in = wire::xdr_reader(r.results);
    return r.got == Got::results && wire::get_bool(in) && in.ok;
}

TEST(Portmapper, ServesItsTable)
{
    Zrvsim sim;
    std::string why;
    ASSERT_TRUE(start(sim, "", why)) << why;
    ASSERT_EQ(sim.lines.size(), 2u);
    EXPECT_EQ(sim.lines[0], "portmapper tcp " + std::to_string(sim.portmap_port));
    EXPECT_EQ(sim.lines[1], "vxi11 tcp " + std::to_string(sim.vxi11_port));

    const Reply dump = portmap(sim.portmap_port, wire::PMAPPROC_DUMP, "");
    ASSERT_EQ(dump.got, Got::results);
    wire::XdrIn in = wire::xdr_reader(dump.results);
    const std::vector<wire::Mapping> table = wire::get_mapping_list(in, 100);
    ASSERT_TRUE(in.ok);
    auto has = [&](std::uint32_t program, std::uint32_t protocol, std::uint32_t port) {
        return std::any_of(table.begin(), table.end(), [&](const wire::Mapping &m) {
            return m.program == program && m.protocol == protocol && m.port == port;
        });
    };
    EXPECT_TRUE(has(wire::PMAP_PROGRAM, wire::IPPROTO_TCP_NUMBER, sim.portmap_port));
    EXPECT_TRUE(has(wire::VXI11_CORE_PROGRAM, wire::IPPROTO_TCP_NUMBER, sim.vxi11_port));

    EXPECT_EQ(getport(sim.portmap_port, core_of()), sim.vxi11_port);
    const wire::Mapping other { 0x20000099, 1, wire::IPPROTO_TCP_NUMBER, 4242 };
    EXPECT_EQ(getport(sim.portmap_port, other), 0u);
    EXPECT_TRUE(set_or_unset(sim.portmap_port, wire::PMAPPROC_SET, other));
    EXPECT_FALSE(set_or_unset(sim.portmap_port, wire::PMAPPROC_SET, other)); // taken
    EXPECT_EQ(getport(sim.portmap_port, other), 4242u);
    EXPECT_TRUE(set_or_unset(sim.portmap_port, wire::PMAPPROC_UNSET, other));
    EXPECT_EQ(getport(sim.portmap_port, other), 0u);
    EXPECT_EQ(portmap(sim.portmap_port, 5, "").detail, wire::PROC_UNAVAIL); // CALLIT is not served
}

// A port that nobody serves and nobody else is given while it is held:
// bound, never listening, and not to be shared.
struct HeldPort {
    int fd = -1;
    std::uint16_t port = 0;
    HeldPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    HeldPort(const HeldPort &) = delete;
    HeldPort &operator=(const HeldPort &) = delete;
    ~HeldPort() { release(); }
    void release()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
};

TEST(Portmapper, SecondServerTakesOverAStaleMappingAndGivesItBackAtItsEnd)
{
    // A mapping left by a server that ended without its UNSET: to a port
    // nobody serves, or to the very port the new server is given.
    for (const bool own_port : { false, true }) {
        SCOPED_TRACE(own_port ? "to its own port" : "to a dead port");
        Zrvsim first, second;
        std::string why;
        ASSERT_TRUE(start(first, "", why)) << why;
        HeldPort gone;
        ASSERT_GT(gone.port, 0);
        const std::uint16_t stale = gone.port;
        ASSERT_TRUE(set_or_unset(first.portmap_port, wire::PMAPPROC_UNSET, core_of()));
        ASSERT_TRUE(set_or_unset(first.portmap_port, wire::PMAPPROC_SET, core_of(stale)));

        std::vector<std::string> args = { "--portmap-port", std::to_string(first.portmap_port) };
        if (own_port) {
            gone.release();
            args.insert(args.end(), { "--port", std::to_string(stale) });
        }
        ASSERT_TRUE(start(second, "", why, args)) << why;
        ASSERT_EQ(second.lines.size(), 2u) << error_text(second);
        EXPECT_EQ(second.lines[0], "portmapper registered " + std::to_string(first.portmap_port));
        EXPECT_EQ(getport(first.portmap_port, core_of()), second.vxi11_port);

        // A client that finds the core channel through the portmapper reaches the second.
        Client client;
        ASSERT_TRUE(connect(client, static_cast<std::uint16_t>(getport(first.portmap_port, core_of()))));
        EXPECT_EQ(create_link(client, "inst0").error, 0);

        EXPECT_EQ(stop(second, SIGINT), 0);
        EXPECT_EQ(getport(first.portmap_port, core_of()), 0u);
    }
}

TEST(Portmapper, SecondServerLeavesALiveMappingAlone)
{
    Zrvsim first, second;
    std::string why;
    ASSERT_TRUE(start(first, "", why)) << why;
    ASSERT_TRUE(start(second, "", why, { "--portmap-port", std::to_string(first.portmap_port) })) << why;
    EXPECT_EQ(second.lines.size(), 1u); // its core channel's line alone
    EXPECT_NE(error_text(second).find("registered already, at port " + std::to_string(first.vxi11_port)),
              std::string::npos)
        << error_text(second);
    EXPECT_EQ(stop(second, SIGTERM), 0);
    EXPECT_EQ(getport(first.portmap_port, core_of()), first.vxi11_port);
}

TEST(Portmapper, NoneToServeOrRegisterWithIsSaidAndServedAnyway)
{
    // A port that is taken by a listener that is no portmapper.
    wire::Socket taken;
    std::string why;
    ASSERT_EQ(wire::listen_tcp(taken, "127.0.0.1", 0, why), wire::Io::ok);
    const std::uint16_t port = wire::local_port(taken);
    Zrvsim sim;
    // Its connection is never accepted: the registration's exchange times out.
    ASSERT_TRUE(start(sim, "", why, { "--portmap-port", std::to_string(port) })) << why;
    ASSERT_EQ(sim.lines.size(), 1u);
    EXPECT_NE(error_text(sim).find("no portmapper on port " + std::to_string(port)), std::string::npos);
    Client client;
    ASSERT_TRUE(connect(client, sim.vxi11_port));
    EXPECT_EQ(create_link(client, "inst0").error, 0);
    wire::close_socket(taken);
    EXPECT_EQ(stop(sim, SIGTERM), 0);
}

} // namespace
} // namespace nettest
