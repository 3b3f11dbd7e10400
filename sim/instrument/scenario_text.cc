// The words of a scenario line and what they hold: quoted texts with their
// escapes, whole and decimal numbers, durations and rates; and the escapes
// of the trace's texts.
#include "scenario_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "scenario.h"

namespace sim
{

namespace
{

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reads the quoted text whose opening quote is at line[open]; leaves in
// close the position of the closing quote.
bool read_quoted(const std::string &line, std::size_t open, std::string &value, std::size_t &close,
                 std::string &error)
{
    std::string raw;
    close = open + 1;
    while (close < line.size() && line[close] != '"') {
        if (line[close] == '\\' && close + 1 < line.size())
            raw += line[close++];
        raw += line[close++];
    }
    if (close >= line.size()) {
        error = "a quoted text without its closing quote";
        return false;
    }
    if (!unescape(raw, value)) {
        error = "a bad escape in \"" + raw + "\" (use \\n \\r \\t \\\\ \\\" or \\xHH)";
        return false;
    }
    return true;
}

} // namespace

// Splits a line into words; a word in double quotes may hold blanks and
// escapes, and so may the value of a word name="...". A "#" outside quotes
// starts a comment.
bool split_words(const std::string &line, std::vector<std::string> &words, std::string &error)
{
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        std::size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"')
            ++end;
        std::string word = line.substr(i, end - i);
        if (end < line.size() && line[end] == '"') {
            // A quoted word, or the quoted value after "name=".
            if (!word.empty() && word.back() != '=') {
                error = "a quote inside the word \"" + word + "\"";
                return false;
            }
            std::string value;
            if (!read_quoted(line, end, value, end, error))
                return false;
            word += value;
            ++end;
        }
        words.push_back(word);
        i = end;
    }
    return true;
}

bool whole_long(const std::string &text, long &value)
{
    if (text.empty())
        return false;
    // Decimal, or hexadecimal after 0x; a leading zero is no octal marker.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && *end == '\0';
}

bool whole_double(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// "5ms", "2.5s", "300us", or "0".
bool duration(const std::string &text, double &seconds)
{
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    std::string unit = end;
    if (end == text.c_str() || v < 0)
        return false;
    if (unit == "s")
        seconds = v;
    else if (unit == "ms")
        seconds = v / 1e3;
    else if (unit == "us")
        seconds = v / 1e6;
    else if (unit.empty() && v == 0)
        seconds = 0;
    else
        return false;
    return true;
}

// "unlimited", "1MB/s", "500kB/s", "2000B/s".
bool rate(const std::string &text, double &bytes_per_second)
{
    if (text == "unlimited") {
        bytes_per_second = 0;
        return true;
    }
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    std::string unit = end;
    if (end == text.c_str() || v <= 0)
        return false;
    if (unit == "B/s")
        bytes_per_second = v;
    else if (unit == "kB/s")
        bytes_per_second = v * 1e3;
    else if (unit == "MB/s")
        bytes_per_second = v * 1e6;
    else
        return false;
    return true;
}

bool unescape(const std::string &text, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string escape(const char *data, long size)
{
    std::string out;
    for (long i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

} // namespace sim
