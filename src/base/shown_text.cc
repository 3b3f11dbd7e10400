#include "base/shown_text.h"

#include <cstdio>

std::string shown_text(const char *bytes, std::size_t count)
{
    std::string shown;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '"' || c == '\\') {
            shown += '\\';
            shown += c;
        } else if (b < 0x20 || b >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}
