// The framing of a raw SCPI socket: text to the line feed, blocks by length.
#include "wire/scpi_frame.h"

#include <algorithm>

namespace wire
{

namespace
{

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

// One byte outside a block's data. Gives true when it ends the message.
bool take_text_byte(ScpiFrame &f, unsigned char b)
{
    for (;;) {
        switch (f.at) {
        case ScpiFrame::At::text:
            if (b == '\n')
                return true;
            if (b == '"' || b == '\'') {
                f.at = ScpiFrame::At::quoted;
                f.quote = static_cast<char>(b);
            } else if (b == '#') {
                f.at = ScpiFrame::At::block_count;
            } else if (b == '?') {
                f.query = true;
            }
            return false;
        case ScpiFrame::At::quoted:
            if (b == '\n')
                return true;
            // A doubled quote leaves the string and enters it again.
            if (b == static_cast<unsigned char>(f.quote))
                f.at = ScpiFrame::At::text;
            return false;
        case ScpiFrame::At::block_count:
            if (b >= '1' && b <= '9') {
                f.at = ScpiFrame::At::block_length;
                f.digits_left = b - '0';
                f.length = 0;
                return false;
            }
            // "#0" or no block at all: text, this byte with it.
            f.at = ScpiFrame::At::text;
            if (b == '0')
                return false;
            continue;
        case ScpiFrame::At::block_length:
            if (!is_digit(b)) {
                f.at = ScpiFrame::At::text;
                continue;
            }
            f.length = f.length * 10 + (b - '0');
            if (--f.digits_left == 0) {
                f.at = f.length > 0 ? ScpiFrame::At::block_data : ScpiFrame::At::text;
                if (f.length == 0)
                    ++f.blocks;
            }
            return false;
        case ScpiFrame::At::block_data:
            return false; // not reached: data is taken by the caller below
        }
    }
}

} // namespace

std::size_t scan_frame(ScpiFrame &f, const unsigned char *data, std::size_t count, bool &ended)
{
    ended = false;
    std::size_t at = 0;
    while (at < count) {
        if (f.at == ScpiFrame::At::block_data) {
            // The data whole, without a look at its bytes.
            const std::uint64_t n = std::min<std::uint64_t>(f.length, count - at);
            at += static_cast<std::size_t>(n);
            f.length -= n;
            if (f.length == 0) {
                f.at = ScpiFrame::At::text;
                ++f.blocks;
            }
            continue;
        }
        if (take_text_byte(f, data[at++])) {
            ended = true;
            break;
        }
    }
    return at;
}

} // namespace wire
