#include "numtext/text_block.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr std::size_t BLOCK_BYTES = std::size_t { 1 } << 20;
char storage[BLOCK_BYTES];

bool write_bytes(std::FILE *file, const void *bytes, std::size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// Two fixed-size copies a line, the room checked once per run of lines
// that surely fits.
template <class CodeOf>
void copy_lines(TextBlock &out, const NumberText *x_texts, const NumberText *y_texts, int64_t count,
                CodeOf code_of)
{
    constexpr std::size_t longest_line = 2 * sizeof(NumberText::text);
    int64_t n = 0;
    while (n < count && out.ok) {
        const std::size_t room = out.size - out.used - LINE_ROOM;
        const int64_t fit = std::min<int64_t>(count - n, static_cast<int64_t>(room / longest_line));
        char *at = out.data + out.used;
        for (const int64_t end = n + fit; n < end; ++n) {
            at = put_text(at, x_texts[n]);
            at = put_text(at, y_texts[code_of(n)]);
        }
        out.used = static_cast<std::size_t>(at - out.data);
        if (n < count)
            block_flush(out);
    }
}

} // namespace

TextBlock start_block(std::FILE *file) { return { file, storage, BLOCK_BYTES, 0, true }; }

void block_flush(TextBlock &out)
{
    if (out.ok && out.used > 0)
        out.ok = write_bytes(out.file, out.data, out.used);
    out.used = 0;
}

void block_put(TextBlock &out, const void *bytes, std::size_t count)
{
    if (out.used + count + LINE_ROOM > out.size)
        block_flush(out);
    if (count + LINE_ROOM > out.size) {
        if (out.ok)
            out.ok = write_bytes(out.file, bytes, count);
        return;
    }
    std::memcpy(out.data + out.used, bytes, count);
    out.used += count;
}

void put_lines(TextBlock &out, const NumberText *x_texts, const NumberText *y_texts,
               const unsigned char *samples, int width, int64_t count)
{
    if (width == 1)
        copy_lines(out, x_texts, y_texts, count, [samples](int64_t n) { return samples[n]; });
    else
        copy_lines(out, x_texts, y_texts, count,
                   [samples](int64_t n) { return samples[2 * n] | unsigned { samples[2 * n + 1] } << 8; });
}

void put_lines(TextBlock &out, const NumberText *x_texts, const NumberText *y_texts, const uint16_t *codes,
               int64_t count)
{
    copy_lines(out, x_texts, y_texts, count, [codes](int64_t n) { return codes[n]; });
}
