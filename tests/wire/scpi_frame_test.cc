// The framing of a raw SCPI socket: where each message ends, whatever
// pieces its bytes come in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/scpi_frame.h"

namespace
{

struct Framed {
    std::vector<std::string> messages; // each with its line feed
    std::string rest;                  // bytes after the last end
    bool query_in_first = false;
    wire::ScpiFrame::At at_end = wire::ScpiFrame::At::text;
};

// The stream cut into messages, fed in pieces of at most piece bytes.
Framed frame_all(const std::string &stream, std::size_t piece)
{
    Framed f;
    wire::ScpiFrame frame;
    std::string current;
    std::size_t at = 0;
    bool first = true;
    while (at < stream.size()) {
        const std::size_t n = std::min(piece, stream.size() - at);
        bool ended = false;
        const std::size_t taken =
            wire::scan_frame(frame, reinterpret_cast<const unsigned char *>(stream.data()) + at, n, ended);
        current.append(stream, at, taken);
        at += taken;
        if (ended) {
            if (first)
                f.query_in_first = frame.query;
            first = false;
            f.messages.push_back(current);
            current.clear();
            frame = {};
        }
    }
    f.rest = current;
    f.at_end = frame.at;
    return f;
}

TEST(ScpiFrame, EachMessageEndsAtItsLineFeedWhateverThePieces)
{
    const std::string block_with_line_feeds = std::string("CURVE #210") + std::string(10, '\n') + "\n";
    struct Case {
        const char *name;
        std::string stream;
        std::vector<std::string> messages;
        std::string rest;
        bool query;
    } cases[] = {
        { "two queries", "ID?\n*STB?\n", { "ID?\n", "*STB?\n" }, "", true },
        { "a command", "HEADER OFF\n", { "HEADER OFF\n" }, "", false },
        { "a block of line feeds",
          block_with_line_feeds + "*OPC\n",
          { block_with_line_feeds, "*OPC\n" },
          "",
          false },
        { "blocks after a header and a comma",
          "CURVE #13\n\n\n,#201\n\n",
          { "CURVE #13\n\n\n,#201\n\n" },
          "",
          false },
        { "a zero-length block", "#10\nX\n", { "#10\n", "X\n" }, "", false },
        { "a block of no stated length", "#0abc\nX\n", { "#0abc\n", "X\n" }, "", false },
        { "a hash without digits", "ID \"#x\"\n#\n#\x39\n", { "ID \"#x\"\n", "#\n", "#\x39\n" }, "", false },
        { "length digits cut short", "#3 1\n", { "#3 1\n" }, "", false },
        { "a question mark in a string", "MESSAGE \"why?\"\n", { "MESSAGE \"why?\"\n" }, "", false },
        { "a line feed in a string still ends", "ID \"a\nb\"\n", { "ID \"a\n", "b\"\n" }, "", false },
        { "a doubled quote", "X \"a\"\"?\"\n", { "X \"a\"\"?\"\n" }, "", false },
        { "a query after a string", "X 'a';Y?\n", { "X 'a';Y?\n" }, "", true },
        { "a reply cut in its block", "#15ab", {}, "#15ab", false },
        { "a nine-digit length",
          std::string("#9000000003\n\n\n\n", 15),
          { std::string("#9000000003\n\n\n\n", 15) },
          "",
          false },
    };
    for (const Case &c : cases) {
        for (std::size_t piece :
             { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 7 }, c.stream.size() }) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Framed f = frame_all(c.stream, piece);
            EXPECT_EQ(f.messages, c.messages);
            EXPECT_EQ(f.rest, c.rest);
            if (!c.messages.empty()) {
                EXPECT_EQ(f.query_in_first, c.query);
            }
        }
    }
}

TEST(ScpiFrame, ABlockCutShortLeavesTheFrameInItsData)
{
    const Framed f = frame_all("CURVE? #3500abc", 4);
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.at_end, wire::ScpiFrame::At::block_data);
}

} // namespace
