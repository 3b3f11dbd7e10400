// XDR: the byte layout against RFC 4506's own example, the padding, and the
// bounds every decode must keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "wire/xdr.h"
#include "wire_test_util.h"

namespace
{

using namespace wire;
using wire_test::hex;

// RFC 4506's example file: name "sillyprog", kind EXEC (2), interpreter
// "lisp", owner "john", data "(quit)". Two strings need fill, one of three
// bytes and one of two.
const std::string SILLYPROG = hex("00 00 00 09  73 69 6c 6c  79 70 72 6f  67 00 00 00"
                                  "00 00 00 02  00 00 00 04  6c 69 73 70"
                                  "00 00 00 04  6a 6f 68 6e"
                                  "00 00 00 06  28 71 75 69  74 29 00 00");

TEST(Xdr, EncodesTheExampleFileByteForByte)
{
    XdrOut out;
    put_opaque(out, "sillyprog");
    put_u32(out, 2);
    put_opaque(out, "lisp");
    put_opaque(out, "john");
    put_opaque(out, "(quit)");
    EXPECT_EQ(out.bytes, SILLYPROG);
}

TEST(Xdr, DecodesTheExampleFileAndEndsAtItsLastByte)
{
    XdrIn in = xdr_reader(SILLYPROG);
    EXPECT_EQ(get_opaque(in, 255), "sillyprog");
    EXPECT_EQ(get_u32(in), 2u);
    EXPECT_EQ(get_opaque(in, 255), "lisp");
    EXPECT_EQ(get_opaque(in, 255), "john");
    EXPECT_EQ(get_opaque(in, 255), "(quit)");
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(in.left, 0u);
}

TEST(Xdr, IntegersAreBigEndianAndSignedOnesTwosComplement)
{
    XdrOut out;
    put_u32(out, 0x01020304);
    put_i32(out, -2);
    put_bool(out, true);
    put_bool(out, false);
    EXPECT_EQ(out.bytes, hex("01 02 03 04  ff ff ff fe  00 00 00 01  00 00 00 00"));
    XdrIn in = xdr_reader(out.bytes);
    EXPECT_EQ(get_u32(in), 0x01020304u);
    EXPECT_EQ(get_i32(in), -2);
    EXPECT_TRUE(get_bool(in));
    EXPECT_FALSE(get_bool(in));
    EXPECT_TRUE(in.ok);
}

TEST(Xdr, OpaqueIsPaddedWithZerosToFourBytesAndTheNextValueFollowsThePadding)
{
    for (std::size_t length = 0; length <= 8; ++length) {
        SCOPED_TRACE(length);
        std::string data(length, 'x');
        XdrOut out;
        put_opaque(out, data);
        put_u32(out, 0xcafef00d);
        std::size_t padded = (length + 3) / 4 * 4;
        ASSERT_EQ(out.bytes.size(), 4 + padded + 4);
        EXPECT_EQ(out.bytes.substr(4 + length, padded - length), std::string(padded - length, '\0'));
        XdrIn in = xdr_reader(out.bytes);
        EXPECT_EQ(get_opaque(in, length), data);
        EXPECT_EQ(get_u32(in), 0xcafef00du);
        EXPECT_TRUE(in.ok);
    }
}

struct BadOpaque {
    const char *what;
    std::string bytes;
    std::size_t most;
};

TEST(Xdr, OpaqueThatDoesNotFitFailsTheReader)
{
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    const BadOpaque cases[] = {
        { "length beyond the bytes left", hex("00 00 00 05  61 62 63 64"), any },
        { "data there but not its padding", hex("00 00 00 05  61 62 63 64  65"), any },
        { "padding cut short", hex("00 00 00 05  61 62 63 64  65 00 00"), any },
        { "length beyond the most accepted", hex("00 00 00 04  61 62 63 64"), 3 },
        { "length of 2^32-1", hex("ff ff ff ff  61 62 63 64"), any },
        { "length whose padding would wrap", hex("ff ff ff fd  61 62 63 64"), any },
        { "length cut short", hex("00 00 00"), any },
    };
    for (const BadOpaque &c : cases) {
        SCOPED_TRACE(c.what);
        XdrIn in = xdr_reader(c.bytes);
        EXPECT_EQ(get_opaque(in, c.most), "");
        EXPECT_FALSE(in.ok);
    }
}

TEST(Xdr, OpaqueOfExactlyTheMostIsAccepted)
{
    std::string bytes = hex("00 00 00 04  61 62 63 64");
    XdrIn in = xdr_reader(bytes);
    EXPECT_EQ(get_opaque(in, 4), "abcd");
    EXPECT_TRUE(in.ok);
}

TEST(Xdr, BooleanOtherThanZeroOrOneFailsTheReader)
{
    for (const char *bytes : { "00 00 00 02", "ff ff ff ff", "80 00 00 01", "01 00 00 00" }) {
        SCOPED_TRACE(bytes);
        std::string b = hex(bytes);
        XdrIn in = xdr_reader(b);
        EXPECT_FALSE(get_bool(in));
        EXPECT_FALSE(in.ok);
    }
}

TEST(Xdr, TooFewBytesForAnIntegerFailsTheReader)
{
    for (std::size_t size = 0; size < 4; ++size) {
        std::string bytes(size, '\x7f');
        XdrIn in = xdr_reader(bytes);
        EXPECT_EQ(get_u32(in), 0u);
        EXPECT_FALSE(in.ok);
    }
}

TEST(Xdr, AFailedReaderStaysFailedThoughGoodBytesFollow)
{
    // A bad boolean, then a good integer, a good boolean and a good string.
    std::string bytes = hex("00 00 00 02  00 00 00 07  00 00 00 01  00 00 00 01  61 00 00 00");
    XdrIn in = xdr_reader(bytes);
    get_bool(in);
    ASSERT_FALSE(in.ok);
    EXPECT_EQ(get_u32(in), 0u);
    EXPECT_EQ(get_i32(in), 0);
    EXPECT_FALSE(get_bool(in));
    EXPECT_EQ(get_opaque(in, 100), "");
    EXPECT_FALSE(in.ok);
}

} // namespace
