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

// A line: the x text, then the y text, each copied as a whole slot (one
// fixed-size move; the block keeps room for the overhang).
inline char *put_line(char *at, const NumberText &x, const NumberText &y)
{
    const std::size_t x_length = x.length;
    std::memcpy(at, &x, sizeof x);
    std::memcpy(at + x_length, &y, sizeof y);
    return at + x_length + y.length;
}

// How many lines ahead the y text of a two-byte code is fetched: their
// table (1 MiB) outgrows the caches nearest the core, and a curve's codes
// wander through it.
constexpr int64_t FETCH_AHEAD = 16;

inline void fetch_soon(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Lines n to end - 1. One-byte codes have all 256 y texts made before; two
// -byte codes make theirs on first use.
template <class CodeOf>
char *copy_run(char *at, const LineTexts &texts, int64_t n, int64_t end, int64_t count, CodeOf code_of)
{
    const NumberText *const x_texts = texts.x->texts.get();
    NumberText *const y_texts = texts.y->texts.get();
    if (texts.y->made == texts.y->size) {
        for (; n + 2 <= end; n += 2) {
            const NumberText &y0 = y_texts[code_of(n)], &y1 = y_texts[code_of(n + 1)];
            at = put_line(put_line(at, x_texts[n], y0), x_texts[n + 1], y1);
        }
        if (n < end)
            at = put_line(at, x_texts[n], y_texts[code_of(n)]);
        return at;
    }
    for (; n < end; ++n) {
        if (n + FETCH_AHEAD < count)
            fetch_soon(&y_texts[code_of(n + FETCH_AHEAD)]);
        const unsigned code = code_of(n);
        NumberText &y = y_texts[code];
        if (y.length == 0)
            texts.make_y(texts.context, code, y);
        at = put_line(at, x_texts[n], y);
    }
    return at;
}

// The lines in runs that surely fit in the block, the room checked once a
// run; the x texts of a run are made first where need be, and every y text
// of one-byte codes before the first.
template <class CodeOf> void copy_lines(TextBlock &out, const LineTexts &texts, int64_t count, CodeOf code_of)
{
    constexpr std::size_t longest_line = 2 * sizeof(NumberText::text);
    TextColumn &x = *texts.x;
    TextColumn &y = *texts.y;
    if (y.size <= 256)
        for (; y.made < y.size; ++y.made)
            if (y.texts[y.made].length == 0)
                texts.make_y(texts.context, y.made, y.texts[y.made]);
    int64_t n = 0;
    while (n < count && out.ok) {
        const std::size_t room = out.size - out.used - LINE_ROOM;
        const int64_t end = n + std::min<int64_t>(count - n, static_cast<int64_t>(room / longest_line));
        for (; x.made < static_cast<std::size_t>(end); ++x.made)
            texts.make_x(texts.context, x.made, x.texts[x.made]);
        char *at = copy_run(out.data + out.used, texts, n, end, count, code_of);
        n = end;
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

bool block_finish(TextBlock &out)
{
    block_flush(out);
    return out.ok;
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

void put_lines(TextBlock &out, const LineTexts &texts, const unsigned char *samples, int width, int64_t count)
{
    if (width == 1)
        copy_lines(out, texts, count, [samples](int64_t n) { return unsigned { samples[n] }; });
    else
        copy_lines(out, texts, count,
                   [samples](int64_t n) { return samples[2 * n] | unsigned { samples[2 * n + 1] } << 8; });
}

void put_lines(TextBlock &out, const LineTexts &texts, const uint16_t *codes, int64_t count)
{
    copy_lines(out, texts, count, [codes](int64_t n) { return unsigned { codes[n] }; });
}
