#include "seeds.h"

namespace zfuzz
{

namespace
{

bool has(const std::string &s, const char *marker) { return s.find(marker) != std::string::npos; }

// A curve whose bytes run through every value, 0 and 10 (line feed) included.
std::string curve_bytes(std::size_t n, int seed)
{
    std::string data(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed) * 31) & 0xff);
    return data;
}

std::string block(std::size_t bytes, int length_digits, int seed)
{
    std::string length = std::to_string(bytes);
    if (length_digits > static_cast<int>(length.size()))
        length.insert(0, static_cast<std::size_t>(length_digits) - length.size(), '0');
    return "#" + std::to_string(length.size()) + length + curve_bytes(bytes, seed);
}

} // namespace

int channels_of(const Case &c)
{
    const bool known = has(c.id, "ZRV 2") || has(c.id, "ZRV 8") || has(c.id, "ZRV 3");
    return c.source == 8 && !known ? 4 : 1;
}

Script build(const Case &c)
{
    Script s;
    const int channels = channels_of(c);
    const std::size_t bytes = static_cast<std::size_t>(c.record_length) * (c.width == 2 ? 2 : 1);

    s.input = "\n" + std::to_string(c.source) + "\n" + std::to_string(c.width) + "\n" +
              std::to_string(c.acquisitions) + "\n\n" + c.save + "\n";
    const bool save = c.save == "y" || c.save == "Y";
    const bool ascii = c.kind == "a" || c.kind == "A";
    if (save) {
        s.input += c.kind + "\n";
        if (ascii)
            for (int f = 0; f < c.acquisitions * channels; ++f)
                s.input += c.header + "\n";
    }

    s.replies.push_back(c.id);
    s.replies.push_back(std::to_string(c.record_length) + "\n");
    for (int a = 0; a < c.acquisitions; ++a) {
        std::string reply;
        for (int ch = 0; ch < channels; ++ch)
            reply += block(bytes, c.length_digits, a * channels + ch) + (ch + 1 < channels ? "," : "\n");
        s.replies.push_back(reply);
    }
    if (save) {
        for (int ch = 0; ch < channels; ++ch)
            s.replies.push_back(c.preamble);
        if (ascii)
            for (int ch = 0; ch < channels; ++ch)
                s.replies.push_back(c.scale);
    }
    s.failures = c.failures;
    s.polls = c.polls;
    s.waits = c.waits;
    s.obstacles = c.obstacles;
    return s;
}

std::vector<std::pair<std::string, Script>> seed_corpus()
{
    std::vector<std::pair<std::string, Script>> out;
    auto add = [&out](const std::string &name, const Case &c) { out.emplace_back(name, build(c)); };

    // Normal runs: each family and width, both file kinds, four channels.
    const std::pair<const char *, const char *> families[] = {
        { "generic", "HALVORINE,ZRV 100,0,FV:v1.0\n" },
        { "family2", "HALVORINE,ZRV 220,0,FV:v1.0\n" },
        { "family3", "HALVORINE,ZRV 340,0,CF:91.1CT FV:v2.1\n" },
    };
    for (const auto &[family, id] : families)
        for (int width = 1; width <= 2; ++width)
            for (const char *kind : { "a", "b" }) {
                Case c;
                c.id = id;
                c.width = width;
                c.kind = kind;
                c.acquisitions = 2;
                if (std::string(family) == "family2")
                    c.scale = "0.0E0;4.0E-3;0.0E0;2.0E-6;-1.0E-4\n";
                add(std::string("normal-") + family + "-w" + std::to_string(width) + "-" + kind, c);
            }
    {
        Case c;
        c.id = "HALVORINE,ZRV 100,0,FV:v1.0\n";
        c.source = 8;
        c.acquisitions = 2;
        add("four-channels-binary", c);
        c.kind = "a";
        c.width = 2;
        c.acquisitions = 1;
        add("four-channels-ascii-w2", c);
    }
    {
        Case c;
        c.source = 8; // family 3: one curve of the four-channel source
        add("source8-family3", c);
        c.source = 5;
        c.kind = "a";
        c.header = "n";
        add("math1-ascii-no-header", c);
        c.source = 7;
        c.save = "yes";
        add("ref1-no-save", c);
        c = Case {};
        c.acquisitions = 5;
        c.record_length = 20;
        add("five-acquisitions-rate", c);
        c = Case {};
        c.acquisitions = 0;
        add("no-acquisition", c);
        c = Case {};
        c.length_digits = 6;
        add("padded-block-length", c);
        c = Case {};
        c.record_length = 16000;
        c.kind = "a";
        c.header = "n";
        add("long-record-ascii", c);
    }

    // The instrument's odd replies.
    {
        Case c;
        c.id = "%n%s%x%p%n%s ZRV 2%d%%%c" + std::string(100, 'Z') + "\n";
        add("id-format-text-long", c);
        c.id = "";
        add("id-empty", c);
        c = Case {};
        c.preamble = std::string(600, 'P');
        add("preamble-long-no-line-feed", c);
        c.preamble = "\n";
        add("preamble-empty", c);
        c = Case {};
        c.kind = "a";
        c.scale = "garbage;%n%s\n";
        add("scale-garbage", c);
        c.scale = "1e39;-1e39;nan;inf;-2147483648\n";
        add("scale-out-of-range", c);
        Script s = build(Case {});
        s.replies[1] = "9999999999";
        out.emplace_back("record-length-ten-digits", s);
        s = build(Case {});
        s.replies[1] = "\n";
        out.emplace_back("record-length-none", s);
        s = build(Case {});
        s.replies[2] = "#9999999999" + curve_bytes(100, 1) + "\n";
        out.emplace_back("block-nine-digit-length", s);
        s = build(Case {});
        s.replies[2] = "#3020" + curve_bytes(20, 1) + "\n";
        out.emplace_back("block-short", s);
        s = build(Case {});
        s.replies[2] = "#";
        out.emplace_back("block-no-digits", s);
    }

    // The operator's odd answers.
    {
        Script s = build(Case {});
        s.input = "";
        out.emplace_back("input-empty", s);
        s.input = "\n0\n9\n-3\nx\n3x\n0\n5\n2\n101\n1\n\n";
        out.emplace_back("input-rejected-answers", s);
        s.input = "x3 2 10 \n";
        out.emplace_back("input-typed-ahead", s);
        s.input = "\n1\nw\n";
        out.emplace_back("input-width-not-a-number", s);
        s.input = "\n1\n5 x\n";
        out.emplace_back("input-width-rejected-then-word", s);
        s.input = "\n" + std::string(200, '1') + "\n1\n1\n\n\ny\nb\n";
        out.emplace_back("input-long-word", s);
    }

    // Each failure of the bus, on a one-acquisition ASCII run: its 17 writes
    // and 8 reads in turn.
    Case base;
    base.kind = "a";
    for (uint32_t n = 1; n <= 17; ++n) {
        Case c = base;
        c.failures.push_back({ IBWRT, n, 0x8000, 2, 0 });
        add("fail-ibwrt-" + std::to_string(n), c);
    }
    for (uint32_t n = 1; n <= 8; ++n) {
        Case c = base;
        c.failures.push_back({ IBRD, n, 0xc100, 6, 3 });
        add("fail-ibrd-" + std::to_string(n), c);
    }
    for (Op op : { IBFIND, IBDEV, IBCLR, IBSRE, IBRSP }) {
        Case c = base;
        c.failures.push_back({ op, 1, 0x8000, 0, 2 });
        add(std::string("fail-") + op_name(op), c);
    }
    {
        Case c;
        c.obstacles = { { 1, 1, true, false } };
        add("file-cannot-be-created", c);
        c.obstacles = { { 1, 1, true, true } };
        add("file-link-to-full-device-binary", c);
        c.kind = "a";
        c.acquisitions = 2;
        c.obstacles = { { 2, 1, false, true } };
        add("file-link-to-full-device-ascii-second", c);
    }
    {
        Case c = base;
        c.waits = { 0x4000 };
        add("wait-timeout", c);
        c.waits = {};
        c.polls = { 0x40 };
        add("poll-0x40", c);
        c.polls = { 0xc0 };
        add("poll-0xc0", c);
    }
    return out;
}

} // namespace zfuzz
