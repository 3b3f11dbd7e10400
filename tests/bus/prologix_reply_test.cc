// The GPIB adapter's bytes: where a reply ends when nothing but its bytes
// say so, the adapter's answers, and the escaping of a message.
#include <gtest/gtest.h>

#include <string>

#include "bus/prologix_reply.h"

namespace
{

// The reply's length as the scan finds it, the bytes given in pieces of
// `piece` bytes; npos when it never ends.
std::size_t reply_length(const std::string &bytes, std::size_t piece)
{
    ReplyScan scan;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        const std::size_t taken =
            scan_reply(scan, reinterpret_cast<const unsigned char *>(bytes.data()) + at, n);
        at += taken;
        if (scan.state == ReplyScan::State::ended)
            return at;
        if (taken < n)
            return std::string::npos; // stopped short without an end: a fault of the scan
    }
    return std::string::npos;
}

TEST(AdapterReplies, EndAtTheLineFeedOutsideEveryBlock)
{
    const std::string block = std::string("#210") + "ab\ncd\n\n#9\n" + "\n";
    struct Case {
        const char *name;
        std::string bytes;
        std::size_t length; // npos: no end in these bytes
    } cases[] = {
        { "text", "ID ZRV 540\nstale\n", 11 },
        { "block with line feeds in its data", block + "stale", block.size() },
        { "two blocks", "#13a\nb,#12\n\n\n", 13 },
        { "a block's data cut short", "#15ab\n", std::string::npos },
        { "an indefinite block ends at its line feed", "#0ab\n", 5 },
        { "a # in text", "A#B\n", 4 },
        { "a # then no length digit", "#x\n", 3 },
        { "length digits that are not digits", "#3a\n", 4 },
        { "a zero length", "#10\n", 4 },
        { "nine length digits", "#9000000002ab\n", 14 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : { std::size_t(1), std::size_t(3), std::size_t(4096) })
            EXPECT_EQ(reply_length(c.bytes, piece), c.length) << "in pieces of " << piece;
    }
}

TEST(AdapterReplies, AnswersAreReadWholeOrRefused)
{
    bool srq = false;
    int byte = 0;
    EXPECT_TRUE(parse_srq(answer_line("1\r\n"), srq));
    EXPECT_TRUE(srq);
    EXPECT_TRUE(parse_srq(answer_line("0\n"), srq));
    EXPECT_FALSE(srq);
    for (const char *bad : { "", "2", "01", "1 ", "yes" })
        EXPECT_FALSE(parse_srq(bad, srq)) << bad;
    EXPECT_TRUE(parse_status_byte(answer_line("80\r\n"), byte));
    EXPECT_EQ(byte, 80);
    EXPECT_TRUE(parse_status_byte("255", byte));
    EXPECT_EQ(byte, 255);
    for (const char *bad : { "", "256", "-1", "1000", "6 4", "0x40" })
        EXPECT_FALSE(parse_status_byte(bad, byte)) << bad;
    EXPECT_TRUE(is_adapter_version("zrvsim GPIB adapter version 1.0"));
    EXPECT_TRUE(is_adapter_version("USB-gpib controller, ver. 0.5"));
    for (const char *bad : { "", "ID ZRV 540", "OK", "GPI\x01B", "\x1bgpib" })
        EXPECT_FALSE(is_adapter_version(bad)) << bad;
}

TEST(AdapterReplies, MessagesEscapeWhatTheAdapterWouldTake)
{
    // A NUL passes as it is.
    const std::string data = std::string("CURVE #13+\r\n\x1b\0", 14);
    EXPECT_EQ(escaped_message(data.data(), static_cast<long>(data.size())),
              std::string("CURVE #13\x1b+\x1b\r\x1b\n\x1b\x1b\0\n", 19));
    EXPECT_EQ(escaped_message("ID?", 3), "ID?\n");
    EXPECT_EQ(escaped_message("++ver", 5), "\x1b+\x1b+ver\n");
}

} // namespace
