#include "adapter_checks.h"

#include <algorithm>

#include "bus/prologix_reply.h"

namespace zfuzz
{

namespace
{

// The reply scanned in pieces of `piece` bytes: where it ended (npos: it
// did not), with a broken invariant noted.
std::size_t scan_in_pieces(const unsigned char *bytes, std::size_t size, std::size_t piece,
                           std::vector<std::string> &broken)
{
    ReplyScan scan;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = std::min(piece, size - at);
        const std::size_t taken = scan_reply(scan, bytes + at, n);
        if (taken > n)
            broken.push_back("the scan took more bytes than it was given");
        at += std::min(taken, n);
        if (scan.state == ReplyScan::State::ended) {
            if (scan_reply(scan, bytes + at, size - at) != 0)
                broken.push_back("the scan took bytes after the reply's end");
            return at;
        }
        if (taken < n) {
            broken.push_back("the scan stopped short of its bytes without an end");
            return std::string::npos;
        }
    }
    return std::string::npos;
}

// The message's bytes back from the escaped ones; false when the escaped
// bytes hold an unescaped CR, LF or "+" before their end, or do not end
// with exactly one unescaped line feed.
bool unescape(const std::string &escaped, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '\x1b') {
            if (++i == escaped.size())
                return false;
            out += escaped[i];
        } else if (c == '\n') {
            return i + 1 == escaped.size();
        } else if (c == '\r' || c == '+') {
            return false;
        } else {
            out += c;
        }
    }
    return false;
}

} // namespace

std::vector<std::string> check_adapter_parsers(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> broken;
    if (size == 0)
        return broken;
    const std::size_t piece = 1 + data[0] % 64;
    const unsigned char *bytes = data + 1;
    const std::size_t count = size - 1;

    const std::size_t whole = scan_in_pieces(bytes, count, count == 0 ? 1 : count, broken);
    const std::size_t pieces = scan_in_pieces(bytes, count, piece, broken);
    if (whole != pieces)
        broken.push_back("the reply's end depends on the pieces it came in");
    if (whole != std::string::npos && (whole == 0 || bytes[whole - 1] != '\n'))
        broken.push_back("a reply ended on a byte that is no line feed");

    const std::string text(reinterpret_cast<const char *>(bytes), count);
    std::string back;
    if (!unescape(escaped_message(text.data(), static_cast<long>(text.size())), back) || back != text)
        broken.push_back("the escaped message does not give back the message");

    const std::string line = answer_line(text);
    if (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        broken.push_back("an answer line keeps its line end");
    bool srq = false;
    if (parse_srq(line, srq) && line != (srq ? "1" : "0"))
        broken.push_back("++srq's answer read as what it does not say");
    int byte = -1;
    if (parse_status_byte(line, byte) && (byte < 0 || byte > 255 || std::stoi(line) != byte))
        broken.push_back("++spoll's answer read as what it does not say");
    if (is_adapter_version(line) &&
        std::any_of(line.begin(), line.end(), [](char c) { return c < ' ' || c > '~'; }))
        broken.push_back("an unprintable ++ver answer taken for an adapter's");
    return broken;
}

} // namespace zfuzz
