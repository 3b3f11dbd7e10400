#include "base/shown_text.h"

#include <cstdio>

namespace
{

bool control_byte(unsigned char b) { return b < 0x20 || b == 0x7f; }

void append_escaped(std::string &shown, unsigned char b)
{
    if (b == '\n') {
        shown += "\\n";
    } else if (b == '\r') {
        shown += "\\r";
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        shown += hex;
    }
}

} // namespace

std::string shown_text(const char *bytes, std::size_t count)
{
    std::string shown;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (b < 0x20 || b >= 0x7f) {
            append_escaped(shown, b);
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string terminal_text(const char *bytes, std::size_t count)
{
    const bool ends_line = count > 0 && bytes[count - 1] == '\n';
    const std::size_t body = ends_line ? count - 1 : count;
    std::string shown;
    for (std::size_t i = 0; i < body; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x20 || b >= 0x7f)
            append_escaped(shown, b);
        else
            shown += bytes[i];
    }
    if (ends_line)
        shown += '\n';
    return shown;
}

std::string header_line(const char *bytes, std::size_t count, bool *cut)
{
    std::string line;
    std::size_t i = 0;
    for (; i < count && bytes[i] != '\n' && bytes[i] != '\r'; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (control_byte(b))
            append_escaped(line, b);
        else
            line += bytes[i];
    }
    if (cut)
        *cut = i < count;
    return line;
}
