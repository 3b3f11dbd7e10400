// The adapter's bytes: where a reply ends, the adapter's answer lines, and
// the escaping of a message.
#include "bus/prologix_reply.h"

#include <algorithm>

namespace
{

constexpr unsigned char ESC = 0x1b;

} // namespace

std::size_t scan_reply(ReplyScan &scan, const unsigned char *data, std::size_t count)
{
    using State = ReplyScan::State;
    std::size_t taken = 0;
    while (taken < count && scan.state != State::ended) {
        const unsigned char byte = data[taken];
        switch (scan.state) {
        case State::text:
            ++taken;
            if (byte == '\n')
                scan.state = State::ended;
            else if (byte == '#')
                scan.state = State::marker;
            break;
        case State::marker:
            if (byte >= '1' && byte <= '9') {
                ++taken;
                scan.digits_left = byte - '0';
                scan.length = 0;
                scan.state = State::digits;
            } else {
                // "#0" (an indefinite block) or a "#" in text: a line feed ends it.
                scan.state = State::text;
            }
            break;
        case State::digits:
            if (byte < '0' || byte > '9') {
                // Not a length: what follows is text again.
                scan.state = State::text;
                break;
            }
            // At most nine digits: the length always fits.
            ++taken;
            scan.length = scan.length * 10 + (byte - '0');
            if (--scan.digits_left == 0) {
                scan.data_left = scan.length;
                scan.state = scan.length > 0 ? State::data : State::text;
            }
            break;
        case State::data: {
            const std::size_t n =
                std::min<std::size_t>(count - taken, static_cast<std::size_t>(scan.data_left));
            taken += n;
            scan.data_left -= static_cast<long>(n);
            if (scan.data_left == 0)
                scan.state = State::text;
            break;
        }
        case State::ended:
            break;
        }
    }
    return taken;
}

std::string answer_line(const std::string &line)
{
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    return line.substr(0, end);
}

bool is_adapter_version(const std::string &line)
{
    if (line.empty() || line.size() > 200)
        return false;
    for (char c : line)
        if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~')
            return false;
    for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        std::string word = line.substr(i, 4);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
        if (word == "GPIB")
            return true;
    }
    return false;
}

bool parse_srq(const std::string &line, bool &asserted)
{
    if (line != "0" && line != "1")
        return false;
    asserted = line == "1";
    return true;
}

bool parse_status_byte(const std::string &line, int &byte)
{
    if (line.empty() || line.size() > 3)
        return false;
    int value = 0;
    for (char c : line) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > 255)
        return false;
    byte = value;
    return true;
}

std::string escaped_message(const char *data, long count)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(count) + 16);
    for (long i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == ESC || c == '\r' || c == '\n' || c == '+')
            out += static_cast<char>(ESC);
        out += static_cast<char>(c);
    }
    out += '\n';
    return out;
}
