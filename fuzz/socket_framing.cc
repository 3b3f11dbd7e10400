// Holds wire::scan_frame to a reference reading written apart from it.
#include "socket_framing.h"

#include "wire/scpi_frame.h"

namespace zfuzz
{

namespace
{

struct Frames {
    std::vector<size_t> ends;  // the offset just past each message's line feed
    std::vector<bool> queries; // each message's query flag
};

bool digit(uint8_t b) { return b >= '0' && b <= '9'; }

// The reference: the whole stream at once, by index.
Frames reference(const uint8_t *s, size_t n)
{
    Frames f;
    bool query = false;
    size_t i = 0;
    while (i < n) {
        const uint8_t b = s[i];
        if (b == '\n') {
            f.ends.push_back(++i);
            f.queries.push_back(query);
            query = false;
        } else if (b == '"' || b == '\'') {
            size_t j = i + 1;
            while (j < n && s[j] != b && s[j] != '\n')
                ++j;
            i = j < n && s[j] == b ? j + 1 : j;
        } else if (b == '#' && i + 1 < n && s[i + 1] >= '1' && s[i + 1] <= '9') {
            const size_t count = s[i + 1] - '0';
            size_t j = i + 2;
            uint64_t length = 0;
            while (j < n && j < i + 2 + count && digit(s[j]))
                length = length * 10 + (s[j++] - '0');
            if (j == i + 2 + count)
                i = length > n - j ? n : j + static_cast<size_t>(length);
            else
                i = j; // cut short: the rest is text, from the byte that is no digit
        } else {
            if (b == '?')
                query = true;
            ++i;
        }
    }
    return f;
}

Frames in_pieces(const uint8_t *s, size_t n, size_t piece, std::vector<std::string> &broken)
{
    Frames f;
    wire::ScpiFrame frame;
    size_t at = 0;
    while (at < n) {
        const size_t count = piece < n - at ? piece : n - at;
        bool ended = false;
        const size_t taken = wire::scan_frame(frame, s + at, count, ended);
        if (taken > count || (!ended && taken != count) || (ended && taken == 0)) {
            broken.push_back("scan_frame took " + std::to_string(taken) + " of " + std::to_string(count) +
                             " bytes, ended " + std::to_string(ended));
            return f;
        }
        at += taken;
        if (ended) {
            if (s[at - 1] != '\n')
                broken.push_back("a message ended at byte " + std::to_string(at - 1) + ", not a line feed");
            f.ends.push_back(at);
            f.queries.push_back(frame.query);
            frame = {};
        }
    }
    return f;
}

std::string listed(const std::vector<size_t> &v)
{
    std::string text;
    for (size_t x : v)
        text += (text.empty() ? "" : ",") + std::to_string(x);
    return text;
}

} // namespace

std::vector<std::string> check_socket_framing(const uint8_t *data, size_t size)
{
    std::vector<std::string> broken;
    if (size == 0)
        return broken;
    const size_t piece = 1 + data[0] % 16;
    const uint8_t *s = data + 1;
    const size_t n = size - 1;
    const Frames want = reference(s, n);
    for (size_t p : { piece, n > 0 ? n : 1 }) {
        const Frames got = in_pieces(s, n, p, broken);
        if (got.ends != want.ends)
            broken.push_back("pieces of " + std::to_string(p) + ": ends at " + listed(got.ends) +
                             "; the reference: " + listed(want.ends));
        else if (got.queries != want.queries)
            broken.push_back("pieces of " + std::to_string(p) +
                             ": the query flags differ from the reference");
    }
    return broken;
}

} // namespace zfuzz
