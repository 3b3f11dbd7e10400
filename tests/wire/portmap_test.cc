// The portmapper's messages: a mapping laid out by hand, and DUMP's list
// with its end and its bound.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "wire/portmap.h"
#include "wire_test_util.h"

namespace
{

using namespace wire;
using wire_test::hex;

auto fields(const Mapping &m) { return std::tie(m.program, m.version, m.protocol, m.port); }

TEST(Portmap, MappingIsProgramVersionProtocolPort)
{
    const std::string bytes = hex("00 06 07 af  00 00 00 01  00 00 00 06  00 00 03 ff");
    XdrOut out;
    put_mapping(out, Mapping { 0x0607af, 1, IPPROTO_TCP_NUMBER, 1023 });
    EXPECT_EQ(out.bytes, bytes);
    XdrIn in = xdr_reader(bytes);
    Mapping m = get_mapping(in);
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(fields(m), fields(Mapping { 0x0607af, 1, IPPROTO_TCP_NUMBER, 1023 }));
}

TEST(Portmap, ListRoundTripsUpToItsBound)
{
    const std::vector<Mapping> list = { { PMAP_PROGRAM, PMAP_VERSION, IPPROTO_TCP_NUMBER, PMAP_PORT },
                                        { PMAP_PROGRAM, PMAP_VERSION, IPPROTO_UDP_NUMBER, PMAP_PORT },
                                        { 0x0607af, 1, IPPROTO_TCP_NUMBER, 40000 } };
    XdrOut out;
    put_mapping_list(out, list);
    EXPECT_EQ(out.bytes.size(), 3 * 20 + 4u);
    for (std::size_t most : { 3, 4 }) {
        XdrIn in = xdr_reader(out.bytes);
        std::vector<Mapping> got = get_mapping_list(in, most);
        EXPECT_TRUE(in.ok);
        EXPECT_EQ(in.left, 0u);
        ASSERT_EQ(got.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(fields(got[i]), fields(list[i]));
    }
}

TEST(Portmap, ListFaultsFailTheReader)
{
    const std::string entry = hex("00 00 00 01  00 01 86 a0  00 00 00 02  00 00 00 06  00 00 00 6f");
    const std::pair<const char *, std::string> cases[] = {
        { "more entries than the most", entry + entry + entry + hex("00 00 00 00") },
        { "no end", entry + entry },
        { "an entry cut short", entry.substr(0, 12) },
        { "a follows-flag of 2", entry + hex("00 00 00 02") },
    };
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        XdrIn in = xdr_reader(bytes);
        EXPECT_TRUE(get_mapping_list(in, 2).empty());
        EXPECT_FALSE(in.ok);
    }
    const std::string end = hex("00 00 00 00");
    XdrIn empty = xdr_reader(end);
    EXPECT_TRUE(get_mapping_list(empty, 0).empty());
    EXPECT_TRUE(empty.ok);
}

} // namespace
