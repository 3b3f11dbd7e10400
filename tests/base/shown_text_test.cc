// The instrument's bytes as the terminal and a file's header line show
// them: plain text unchanged, nothing that can drive a terminal or start a
// line.
#include <gtest/gtest.h>

#include <string>

#include "base/shown_text.h"

namespace
{

struct ShownCase {
    std::string bytes;
    std::string terminal; // terminal_text
    std::string header;   // header_line
    bool cut;             // header_line met a line end
};

TEST(ShownText, TerminalAndHeaderLine)
{
    const ShownCase cases[] = {
        { "ID ZRV 540,CF:91.1CT,FV:v2.1\n", "ID ZRV 540,CF:91.1CT,FV:v2.1\n", "ID ZRV 540,CF:91.1CT,FV:v2.1",
          true },
        { "no line end", "no line end", "no line end", false },
        { "", "", "", false },
        { "\n", "\n", "", true },
        // Quotes and backslashes are plain text here.
        { "Q\"x\\n\"", "Q\"x\\n\"", "Q\"x\\n\"", false },
        { "ID\r\n", "ID\\r\n", "ID", true },
        { "a\n\n", "a\\n\n", "a", true },
        { "a\nb:;CURVE #3500\n", "a\\nb:;CURVE #3500\n", "a", true },
        { "t\x1b]0;owned\x07\x1b[2J", "t\\x1B]0;owned\\x07\\x1B[2J", "t\\x1B]0;owned\\x07\\x1B[2J", false },
        { "tab\there\x7f", "tab\\x09here\\x7F", "tab\\x09here\\x7F", false },
        { std::string("nul\0in\rside", 11), "nul\\x00in\\rside", "nul\\x00in", true },
        // Bytes from 0x80 up: escaped on the terminal (C1 controls), kept in a file.
        { "caf\xc3\xa9 \x9b"
          "2J",
          "caf\\xC3\\xA9 \\x9B2J",
          "caf\xc3\xa9 \x9b"
          "2J",
          false },
    };
    for (const ShownCase &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(terminal_text(c.bytes.data(), c.bytes.size()), c.terminal);
        bool cut = !c.cut;
        EXPECT_EQ(header_line(c.bytes.data(), c.bytes.size(), &cut), c.header);
        EXPECT_EQ(cut, c.cut);
    }
    // Messages escape quotes and backslashes too, as before.
    EXPECT_EQ(shown_text("a\"\\\n\x1b\xff", 6), "a\\\"\\\\\\n\\x1B\\xFF");
}

} // namespace
