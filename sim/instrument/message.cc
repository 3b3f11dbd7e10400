// Program message syntax: commands separated by ";", a leading ":" back to
// the root, and a header path that carries on from one command to the next
// ("SELECT:CH1 ON;CH2 ON" selects both).
#include "message.h"

#include <cctype>

namespace sim
{

namespace
{

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && is_space(text[b]))
        ++b;
    while (e > b && is_space(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

// The end of the command that starts at pos: the next ";" outside quoted
// strings and definite-length blocks.
std::size_t unit_end(std::string_view m, std::size_t pos)
{
    while (pos < m.size()) {
        const char c = m[pos];
        if (c == ';')
            return pos;
        if (c == '"' || c == '\'') {
            std::size_t close = m.find(c, pos + 1);
            pos = close == std::string_view::npos ? m.size() : close + 1;
            continue;
        }
        if (c == '#' && pos + 1 < m.size() && m[pos + 1] >= '1' && m[pos + 1] <= '9') {
            const std::size_t digits = static_cast<std::size_t>(m[pos + 1] - '0');
            std::size_t length = 0;
            for (std::size_t i = 0; i < digits && pos + 2 + i < m.size(); ++i)
                length = length * 10 + static_cast<std::size_t>(m[pos + 2 + i] - '0');
            pos += 2 + digits + length;
            continue;
        }
        if (c == '#' && pos + 1 < m.size() && m[pos + 1] == '0')
            return m.size(); // an indefinite block runs to the end of the message
        ++pos;
    }
    return m.size();
}

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool parse_message(std::string_view message, std::vector<Unit> &units, std::size_t &bad)
{
    std::vector<std::string> path; // where a header without a leading ":" starts
    std::size_t pos = 0;
    while (pos <= message.size()) {
        const std::size_t end = unit_end(message, pos);
        std::string text = trim(message.substr(pos, end - pos));
        pos = end + 1;
        if (text.empty())
            continue;

        Unit unit;
        std::size_t h = 0;
        const bool from_root = text[0] == ':';
        if (from_root)
            h = 1;
        std::size_t header_end = h;
        while (header_end < text.size() && !is_space(text[header_end]))
            ++header_end;
        std::string header = upper(std::string_view(text).substr(h, header_end - h));
        unit.args = trim(std::string_view(text).substr(header_end));
        if (!header.empty() && header.back() == '?') {
            unit.query = true;
            header.pop_back();
        }
        bad = units.size();
        if (header.empty())
            return false;

        if (header[0] == '*') {
            if (from_root || header.find(':') != std::string::npos)
                return false;
            unit.common = true;
            unit.path = { header };
            units.push_back(unit); // a common command leaves the path alone
            continue;
        }
        std::vector<std::string> keywords;
        for (std::size_t k = 0; k <= header.size();) {
            std::size_t colon = header.find(':', k);
            if (colon == std::string::npos)
                colon = header.size();
            if (colon == k)
                return false; // "::" or a trailing ":"
            keywords.push_back(header.substr(k, colon - k));
            k = colon + 1;
        }
        unit.path = from_root ? std::vector<std::string> {} : path;
        unit.path.insert(unit.path.end(), keywords.begin(), keywords.end());
        path.assign(unit.path.begin(), unit.path.end() - 1);
        units.push_back(unit);
    }
    return true;
}

} // namespace sim
