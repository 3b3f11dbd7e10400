// Resource strings as the operator gives them: what each names, and the
// usage error of each that names nothing.
#include <gtest/gtest.h>

#include "bus/link.h"
#include "bus/resource.h"

namespace
{

TEST(Resources, GoodOnesNameTheLinkAndTheInstrument)
{
    struct Case {
        const char *text;
        const char *kind;
        const char *board_name; // GPIB
        int pad, sad;
        const char *host; // TCPIP
        const char *device;
    } cases[] = {
        { "GPIB::1::INSTR", "GPIB", "GPIB0", 1, 0, "", "" },
        { "GPIB0::7", "GPIB", "GPIB0", 7, 0, "", "" },
        { "gpib2::30::0::instr", "GPIB", "GPIB2", 30, 96, "", "" },
        { "GPIB1::5::30::INSTR", "GPIB", "GPIB1", 5, 126, "", "" },
        { "TCPIP::10.0.0.5::INSTR", "TCPIP", "", 1, 0, "10.0.0.5", "inst0" },
        { "TCPIP0::scope.lab::inst1::INSTR", "TCPIP", "", 1, 0, "scope.lab", "inst1" },
        { "tcpip::10.0.0.5::gpib0,7::instr", "TCPIP", "", 1, 0, "10.0.0.5", "gpib0,7" },
        { "TCPIP::10.0.0.5::gpib0,7,3", "TCPIP", "", 1, 0, "10.0.0.5", "gpib0,7,3" },
        { "TCPIP::host", "TCPIP", "", 1, 0, "host", "inst0" },
        { "TCPIP::10.0.0.5::5025::SOCKET", "TCPIP", "", 1, 0, "10.0.0.5", "" },
        { "tcpip0::scope.lab::1::socket", "TCPIP", "", 1, 0, "scope.lab", "" },
        // Only the resource's last part is its class.
        { "TCPIP::socket::SOCKETS", "TCPIP", "", 1, 0, "socket", "SOCKETS" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Resource r;
        EXPECT_EQ(parse_resource(c.text, r), "");
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
        if (r.kind == "GPIB") {
            EXPECT_EQ(r.board_name, c.board_name);
            EXPECT_EQ(r.pad, c.pad);
            EXPECT_EQ(r.sad, c.sad);
        } else {
            EXPECT_EQ(r.host, c.host);
            EXPECT_EQ(r.device, c.device);
        }
    }
}

// TCPIP resources ending in ::SOCKET choose the raw socket link, every other
// TCPIP resource VXI-11; a resource from the GPIB options, the GPIB link.
TEST(Resources, TheClassChoosesAmongLinksOfOnePrefix)
{
    struct Case {
        const char *text;
        const Link *link;
        int port;
    } cases[] = {
        { "TCPIP::10.0.0.5::5025::SOCKET", &socket_link, 5025 },
        { "TCPIP3::h::65535::Socket", &socket_link, 65535 },
        { "TCPIP::10.0.0.5::inst0::INSTR", &vxi11_link, 0 },
        { "TCPIP::10.0.0.5::SOCKET::INSTR", &vxi11_link, 0 },
        { "GPIB0::1::INSTR", &gpib_link, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Resource r;
        ASSERT_EQ(parse_resource(c.text, r), "");
        EXPECT_EQ(r.link, c.link);
        EXPECT_EQ(r.port, c.port);
    }
    EXPECT_EQ(gpib_resource("GPIB0", 1, 0).link, &gpib_link);
}

TEST(Resources, BadOnesSayWhatIsWrong)
{
    struct Case {
        const char *text;
        const char *said;
    } cases[] = {
        { "", "is not a resource" },
        { "ASRL1::INSTR", "is not a resource" },
        { "GPIB", "names no instrument" },
        { "GPIB0::31::INSTR", "not a primary address" },
        { "GPIB0::1::31", "not a secondary address" },
        { "GPIB0::x", "not a primary address" },
        { "GPIB0:1", "separated by" },
        { "GPIB0::1::2::3", "GPIB[board]::address" },
        { "GPIB0::::INSTR", "separated by" },
        { "GPIB12345::1", "board number is too large" },
        { "TCPIP::", "separated by" },
        { "TCPIP::host::SOCKET", "TCPIP[board]::host::port::SOCKET" },
        { "TCPIP::host::5025::x::SOCKET", "TCPIP[board]::host::port::SOCKET" },
        { "TCPIP::host::0::SOCKET", "not a TCP port" },
        { "TCPIP::host::65536::SOCKET", "not a TCP port" },
        { "TCPIP::host::50x::SOCKET", "not a TCP port" },
        { "TCPIP::[::1]::5025::SOCKET", "IPv6 addresses are not supported" },
        { "TCPIP::a b::5025::SOCKET", "not a host name" },
        { "TCPIP::host::hislip0::INSTR", "not supported" },
        { "TCPIP::host::gpib0,31", "not gpibB,N" },
        { "TCPIP::host::gpib0,7,3,1", "not gpibB,N" },
        { "TCPIP::[::1]::inst0", "IPv6 addresses are not supported" },
        { "TCPIP::host::inst0::INSTR::more", "TCPIP[board]::host" },
        { "TCPIP::host::in\x1bst0", "not printable" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Resource r;
        r.text = "unchanged";
        const std::string why = parse_resource(c.text, r);
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_EQ(r.text, "unchanged");
    }
}

TEST(Resources, TheGpibOptionsMakeTheSameResource)
{
    Resource given;
    ASSERT_EQ(parse_resource("GPIB1::5::2::INSTR", given), "");
    const Resource options = gpib_resource("GPIB1", 5, 98);
    EXPECT_EQ(options.board_name, given.board_name);
    EXPECT_EQ(options.pad, given.pad);
    EXPECT_EQ(options.sad, given.sad);
    EXPECT_EQ(options.text, "GPIB1::5::2::INSTR");
}

} // namespace

// A GPIB adapter: pyvisa's name of the adapter with the instrument's
// address after it; on TCP two numbers after the host are the port and the
// address, one is the address on port 1234.
TEST(Resources, AdapterOnesNameThePortAndTheAddress)
{
    struct Case {
        const char *text;
        const char *kind;
        const char *device; // PRLGX-ASRL
        const char *host;   // PRLGX-TCPIP
        int port, pad, sad;
    } cases[] = {
        { "PRLGX-ASRL::/dev/ttyUSB0::7::INSTR", "PRLGX-ASRL", "/dev/ttyUSB0", "", 0, 7, 0 },
        { "prlgx-asrl0::COM3::1", "PRLGX-ASRL", "COM3", "", 0, 1, 0 },
        { "PRLGX-ASRL2::/tmp/prlgx::7::3::INSTR", "PRLGX-ASRL", "/tmp/prlgx", "", 0, 7, 99 },
        { "PRLGX-TCPIP::10.0.0.9::7::INSTR", "PRLGX-TCPIP", "", "10.0.0.9", 1234, 7, 0 },
        { "PRLGX-TCPIP0::gpib.lab::1234::30::INSTR", "PRLGX-TCPIP", "", "gpib.lab", 1234, 30, 0 },
        { "PRLGX-TCPIP::127.0.0.1::23::5::0", "PRLGX-TCPIP", "", "127.0.0.1", 23, 5, 96 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Resource r;
        EXPECT_EQ(parse_resource(c.text, r), "");
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.device, c.device);
        EXPECT_EQ(r.host, c.host);
        if (r.kind == "PRLGX-TCPIP") {
            EXPECT_EQ(r.port, c.port);
        }
        EXPECT_EQ(r.pad, c.pad);
        EXPECT_EQ(r.sad, c.sad);
    }
    struct Bad {
        const char *text;
        const char *said;
    } bad[] = {
        { "PRLGX-ASRL::/dev/ttyUSB0::INTFC", "names the adapter, not an instrument" },
        { "PRLGX-TCPIP::10.0.0.9::1234::INTFC", "names the adapter, not an instrument" },
        { "PRLGX-ASRL::/dev/ttyUSB0::INSTR", "PRLGX-ASRL[board]::device::address" },
        { "PRLGX-ASRL::/dev/ttyUSB0::31", "not a primary address" },
        { "PRLGX-ASRL::COM3::7::31", "not a secondary address" },
        { "PRLGX-TCPIP::host::0::7", "not a TCP port" },
        { "PRLGX-TCPIP::host::1234::7::1::2", "PRLGX-TCPIP[board]::host[::port]::address" },
        { "PRLGX-TCPIP::ho st::7", "not a host name" },
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.text);
        Resource r;
        const std::string why = parse_resource(c.text, r);
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
}
