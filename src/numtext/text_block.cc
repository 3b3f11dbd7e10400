#include "numtext/text_block.h"

#include "numtext/helpers.h"
#include "numtext/text_pieces.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// Two blocks: while one is written, the next lines can be filled into the
// other (see the lines filled ahead below). A writer that works alone has
// one, smaller: it fills and writes in turn, and several such writers run
// at once. As large as a block of the logger's file workers, so that its
// writes too end at 512 kB units of the file (zrvview's CSV conversion on
// ext4 here: 1.28 times the logger's save with 256 kB blocks, 1.18 with
// 512 kB, before the writes ended at whole units).
constexpr std::size_t BLOCK_BYTES = block_storage(std::size_t { 1 } << 20);
constexpr std::size_t ALONE_BLOCK_BYTES = block_storage(std::size_t { 512 } << 10);

// Writes count bytes to the block's file, by its stream or its
// descriptor, and counts them, unless a write failed before.
void write_out(TextBlock &out, const void *bytes, std::size_t count)
{
    if (!out.ok || count == 0)
        return;
    out.ok =
        out.file ? std::fwrite(bytes, 1, count, out.file) == count : write_all(out.descriptor, bytes, count);
    out.written += count;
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
constexpr int64_t FETCH_AHEAD = 32;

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
    const NumberText *const x_texts = texts.x->texts.get() + texts.x_shift;
    if (!texts.y->texts && texts.make_ys) {
        // No y texts kept: those of a stretch of lines made at once, into
        // slots of our own (neighbouring samples mostly share their
        // exponent, which makes them quicker to make together).
        unsigned codes[LINES_AT_ONCE];
        NumberText ys[LINES_AT_ONCE];
        while (n < end) {
            const std::size_t count = static_cast<std::size_t>(std::min<int64_t>(LINES_AT_ONCE, end - n));
            for (std::size_t j = 0; j < count; ++j)
                codes[j] = code_of(n + static_cast<int64_t>(j));
            texts.make_ys(texts.context, codes, count, ys);
            for (std::size_t j = 0; j < count; ++j, ++n)
                at = put_line(at, x_texts[n], ys[j]);
        }
        return at;
    }
    if (!texts.y->texts) {
        // No y texts kept: each made for its line alone, in a slot of our own.
        NumberText y;
        for (; n < end; ++n) {
            texts.make_y(texts.context, code_of(n), y);
            at = put_line(at, x_texts[n], y);
        }
        return at;
    }
    NumberText *const y_texts = texts.y->texts.get() + texts.y_shift;
    if (texts.y->made == texts.y->size && texts.y->size > 256) {
        for (; n + 2 <= end; n += 2) {
            if (n + FETCH_AHEAD + 2 <= count) {
                fetch_soon(&y_texts[code_of(n + FETCH_AHEAD)]);
                fetch_soon(&y_texts[code_of(n + FETCH_AHEAD + 1)]);
            }
            const NumberText &y0 = y_texts[code_of(n)], &y1 = y_texts[code_of(n + 1)];
            at = put_line(put_line(at, x_texts[n], y0), x_texts[n + 1], y1);
        }
        if (n < end)
            at = put_line(at, x_texts[n], y_texts[code_of(n)]);
        return at;
    }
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

// A block filled by the caller and the helpers at once: the block is cut
// into one piece per part, each part copies its share of the lines into its
// piece, and the pieces go to the file in one gathered write.
constexpr int MOST_PIECES = 8;

template <class CodeOf> struct PieceFill {
    const LineTexts *texts;
    CodeOf code_of;
    int64_t count;
    int64_t begin[MOST_PIECES];
    int64_t end[MOST_PIECES];
    char *start[MOST_PIECES];
    char *stop[MOST_PIECES];
};

template <class CodeOf> void fill_piece(void *context, int part)
{
    PieceFill<CodeOf> &f = *static_cast<PieceFill<CodeOf> *>(context);
    f.stop[part] = f.begin[part] < f.end[part]
                       ? copy_run(f.start[part], *f.texts, f.begin[part], f.end[part], f.count, f.code_of)
                       : f.start[part];
}

// Worth the hand-over from this many lines on (about 60 kB of text).
constexpr std::size_t SHARED_LINES = 2048;

// The sample codes of the lines, by kind.
struct ByteCodes {
    const unsigned char *samples;
    unsigned operator()(int64_t n) const { return samples[n]; }
};
struct PairCodes {
    const unsigned char *samples;
    unsigned operator()(int64_t n) const
    {
        return (samples[2 * n] | unsigned { samples[2 * n + 1] } << 8) ^ 0x8000;
    }
};
struct WordCodes {
    const uint16_t *codes;
    unsigned flip;
    unsigned operator()(int64_t n) const { return codes[n] ^ flip; }
};

// Lines of the next file filled ahead, into the block that is not being
// written, by the helpers while the caller writes the last block of this
// file and goes on to the next file (its name, its question, its header).
// The first piece leaves room for that file's header in front of it.
constexpr std::size_t HEAD_ROOM = 4096;

template <class CodeOf> struct Ahead {
    PieceFill<CodeOf> fill;
    LineTexts texts;
    const void *samples = nullptr;
};
template <class CodeOf> constexpr int kind_of = 0;
template <> constexpr int kind_of<ByteCodes> = 1;
template <> constexpr int kind_of<PairCodes> = 2;
template <> constexpr int kind_of<WordCodes> = 3;
// The sample width of each kind (the codes already read have none).
template <class CodeOf> constexpr int width_of = 0;
template <> constexpr int width_of<ByteCodes> = 1;
template <> constexpr int width_of<PairCodes> = 2;

} // namespace

// A writer's blocks and the lines it filled ahead.
struct BlockStore {
    std::unique_ptr<char[]> storage[2];
    std::size_t size = 0;
    Ahead<ByteCodes> bytes;
    Ahead<PairCodes> pairs;
    Ahead<WordCodes> words;
    int ahead_kind = 0;  // 0: none; 1, 2, 3: ByteCodes, PairCodes or WordCodes
    int ahead_block = 0; // the block it is in
};

namespace
{

template <class CodeOf> Ahead<CodeOf> &ahead_in(BlockStore &b)
{
    if constexpr (kind_of<CodeOf> == 1)
        return b.bytes;
    else if constexpr (kind_of<CodeOf> == 2)
        return b.pairs;
    else
        return b.words;
}

BlockStore &blocks_of(Writer &writer)
{
    if (!writer.blocks) {
        writer.blocks = { new BlockStore, [](BlockStore *b) { delete b; } };
        BlockStore &b = *writer.blocks;
        const bool alone = writer.use == WriterUse::alone;
        b.size = alone ? ALONE_BLOCK_BYTES : BLOCK_BYTES;
        b.storage[0].reset(new char[b.size]);
        if (!alone)
            b.storage[1].reset(new char[b.size]);
    }
    return *writer.blocks;
}

const void *samples_of(const ByteCodes &c) { return c.samples; }
const void *samples_of(const PairCodes &c) { return c.samples; }
const void *samples_of(const WordCodes &c) { return c.codes; }

// Every text the lines need is made and kept.
bool texts_made(const LineTexts &texts, int64_t count)
{
    return lines_ready(texts, count) && texts.y->texts && texts.y->made == texts.y->size;
}

bool ready_to_share(const LineTexts &texts, int64_t count)
{
    return count >= static_cast<int64_t>(SHARED_LINES) && texts_made(texts, count);
}

// Starts filling the block of lines from (of count) on the helpers.
template <class CodeOf>
void start_ahead(Writer &writer, const LineTexts &texts, CodeOf code_of, int64_t from, int64_t count,
                 int parts, int block)
{
    BlockStore &b = *writer.blocks;
    Ahead<CodeOf> &a = ahead_in<CodeOf>(b);
    a.texts = texts;
    a.samples = samples_of(code_of);
    PieceFill<CodeOf> &f = a.fill;
    f = { &a.texts, code_of, count, {}, {}, {}, {} };
    const int helpers = parts - 1;
    const std::size_t piece_size = (b.size - HEAD_ROOM) / static_cast<std::size_t>(helpers);
    const auto room = static_cast<int64_t>((piece_size - LINE_ROOM) / LONGEST_LINE);
    const int64_t share = std::min(room, (count - from + helpers - 1) / helpers);
    char *const data = b.storage[block].get();
    f.start[0] = f.stop[0] = data;
    f.begin[0] = f.end[0] = from;
    int64_t n = from;
    for (int i = 1; i < parts; ++i) {
        f.start[i] = data + HEAD_ROOM + piece_size * static_cast<std::size_t>(i - 1);
        f.begin[i] = n;
        n = std::min(count, n + share);
        f.end[i] = n;
    }
    b.ahead_kind = kind_of<CodeOf>;
    b.ahead_block = block;
    start_parts(writer, fill_piece<CodeOf>, &f);
}

// The lines filled ahead for these lines, if they are; any others are
// dropped. The caller's header goes in front of them.
template <class CodeOf>
bool take_ahead(TextBlock &out, const LineTexts &texts, int64_t count, CodeOf code_of, PieceFill<CodeOf> &f)
{
    BlockStore &b = *out.writer->blocks;
    if (b.ahead_kind == 0)
        return false;
    finish_parts(*out.writer);
    const Ahead<CodeOf> &a = ahead_in<CodeOf>(b);
    const bool match = b.ahead_kind == kind_of<CodeOf> && a.samples == samples_of(code_of) &&
                       a.texts.x == texts.x && a.texts.y == texts.y && a.texts.x_shift == texts.x_shift &&
                       a.texts.y_shift == texts.y_shift && a.fill.count == count && a.fill.begin[0] == 0;
    b.ahead_kind = 0;
    if (!match)
        return false;
    f = a.fill;
    f.texts = &texts;
    if (out.used > 0 && out.used <= HEAD_ROOM) {
        f.start[1] -= out.used;
        std::memcpy(f.start[1], out.data, out.used);
        out.used = 0;
    }
    block_flush(out);
    return true;
}

template <class CodeOf>
void copy_lines_shared(TextBlock &out, const LineTexts &texts, int64_t count, CodeOf code_of, int parts,
                       const LinesAhead *next)
{
    const std::size_t piece_size = out.size / static_cast<std::size_t>(parts);
    Writer &writer = *out.writer;
    BlockStore &b = *writer.blocks;
    PieceFill<CodeOf> f { &texts, code_of, count, {}, {}, {}, {} };
    bool filled = take_ahead(out, texts, count, code_of, f);
    int block = filled ? b.ahead_block : static_cast<int>(out.data == b.storage[1].get());
    int64_t n = filled ? f.end[parts - 1] : 0;
    if (!filled && out.used > piece_size / 4)
        block_flush(out);
    while (out.ok) {
        if (!filled) {
            // Each piece's room, the first after what the block already
            // holds; the lines shared out evenly within that room.
            int64_t room[MOST_PIECES], total = 0;
            for (int i = 0; i < parts; ++i) {
                const std::size_t skip = i == 0 ? out.used : 0;
                f.start[i] = out.data + piece_size * static_cast<std::size_t>(i) + skip;
                room[i] = static_cast<int64_t>((piece_size - skip - LINE_ROOM) / LONGEST_LINE);
                total += room[i];
            }
            const int64_t lines = std::min(count - n, total);
            const int64_t share = (lines + parts - 1) / parts;
            const int64_t first = n;
            for (int i = 0; i < parts; ++i) {
                f.begin[i] = n;
                n += std::min({ share, room[i], lines - (n - first) });
                f.end[i] = n;
            }
            run_parts(writer, fill_piece<CodeOf>, &f);
            if (out.used > 0)
                f.start[0] = out.data;
            out.used = 0;
            block = static_cast<int>(out.data == b.storage[1].get());
        }
        // The next block begins to fill while this one is written: the
        // next of these lines, or the first of the next file's.
        if (n < count)
            start_ahead(writer, texts, code_of, n, count, parts, 1 - block);
        else if constexpr (width_of<CodeOf> != 0) {
            if (next && next->width == width_of<CodeOf> && ready_to_share(next->texts, next->count))
                start_ahead(writer, next->texts, CodeOf { next->samples }, 0, next->count, parts, 1 - block);
        } else if (next && next->width == 0 && next->codes && ready_to_share(next->texts, next->count)) {
            start_ahead(writer, next->texts, WordCodes { next->codes, next->code_flip }, 0, next->count,
                        parts, 1 - block);
        }
        TextPiece pieces[MOST_PIECES];
        for (int i = 0; i < parts; ++i)
            pieces[i] = { f.start[i], static_cast<std::size_t>(f.stop[i] - f.start[i]) };
        out.ok = write_pieces(out.file, pieces, parts);
        for (int i = 0; i < parts; ++i)
            out.written += pieces[i].size;
        if (n >= count)
            break;
        finish_parts(writer);
        f = ahead_in<CodeOf>(b).fill;
        f.texts = &texts;
        b.ahead_kind = 0;
        block = b.ahead_block;
        n = f.end[parts - 1];
        filled = true;
    }
    if (!out.ok)
        drop_lines_ahead(writer);
}

// Writes the block's bytes up to where the file reaches end (or all it
// holds, if less); the rest moves to the block's start.
void flush_to(TextBlock &out, uint64_t end)
{
    const std::size_t part =
        end > out.written ? static_cast<std::size_t>(std::min<uint64_t>(end - out.written, out.used)) : 0;
    write_out(out, out.data, part);
    std::memmove(out.data, out.data + part, out.used - part);
    out.used -= part;
}

// The lines in runs that surely fit in the block, the room checked once a
// run; the x texts of a run are made first where need be, and every y text
// of one-byte codes before the first.
template <class CodeOf>
void copy_lines(TextBlock &out, const LineTexts &texts, int64_t count, CodeOf code_of, const LinesAhead *next)
{
    TextColumn &x = *texts.x;
    TextColumn &y = *texts.y;
    if (y.size <= 256)
        for (; y.made < y.size; ++y.made)
            if (y.texts[y.made].length == 0)
                texts.make_y(texts.context, y.made, y.texts[y.made]);
    // A block of the caller's own storage is filled by the caller alone.
    if (out.writer && ready_to_share(texts, count)) {
        const int parts = std::min(helper_parts(*out.writer), MOST_PIECES);
        if (parts > 1) {
            copy_lines_shared(out, texts, count, code_of, parts, next);
            return;
        }
    }
    // Each write ends where a whole number of units of the file ends (see
    // write_unit); the lines are copied in runs that surely fit before that
    // end, each run shorter, until one line crosses it.
    const std::size_t unit = write_unit(out.size);
    int64_t n = 0;
    while (n < count && out.ok) {
        const uint64_t end_of_unit = (out.written / unit + 1) * unit;
        for (;;) {
            const uint64_t held = out.written + out.used;
            if (n >= count || held >= end_of_unit)
                break;
            const auto fits = static_cast<int64_t>((end_of_unit - held) / LONGEST_LINE);
            const int64_t end = n + std::clamp<int64_t>(fits, 1, count - n);
            for (; x.made < static_cast<std::size_t>(end); ++x.made)
                texts.make_x(texts.context, x.made, x.texts[x.made]);
            char *at = copy_run(out.data + out.used, texts, n, end, count, code_of);
            n = end;
            out.used = static_cast<std::size_t>(at - out.data);
        }
        if (n < count)
            flush_to(out, end_of_unit);
    }
}

} // namespace

TextBlock start_block(Writer &writer, std::FILE *file)
{
    BlockStore &b = blocks_of(writer);
    // Not the block that holds lines filled ahead.
    return { file, b.storage[b.ahead_kind != 0 ? 1 - b.ahead_block : 0].get(), b.size, 0, true, &writer };
}

TextBlock start_block_in(std::FILE *file, char *storage, std::size_t size)
{
    return { file, storage, size, 0, true, nullptr };
}

TextBlock start_block_on(int descriptor, char *storage, std::size_t size)
{
    return { nullptr, storage, size, 0, true, nullptr, 0, descriptor };
}

void block_flush(TextBlock &out)
{
    write_out(out, out.data, out.used);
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
        write_out(out, bytes, count);
        return;
    }
    std::memcpy(out.data + out.used, bytes, count);
    out.used += count;
}

void drop_lines_ahead(Writer &writer)
{
    if (writer.blocks && writer.blocks->ahead_kind != 0) {
        finish_parts(writer);
        writer.blocks->ahead_kind = 0;
    }
}

void put_lines(TextBlock &out, const LineTexts &texts, const unsigned char *samples, int width, int64_t count,
               const LinesAhead *next)
{
    if (width == 1)
        copy_lines(out, texts, count, ByteCodes { samples }, next);
    else
        copy_lines(out, texts, count, PairCodes { samples }, next);
}

void put_lines(TextBlock &out, const LineTexts &texts, const uint16_t *codes, int64_t count,
               const LinesAhead *next, unsigned code_flip)
{
    copy_lines(out, texts, count, WordCodes { codes, code_flip }, next);
}

bool lines_ready(const LineTexts &texts, int64_t count)
{
    return count >= 0 && texts.x && texts.y && texts.x->texts &&
           texts.x->made >= static_cast<std::size_t>(count) + texts.x_shift &&
           (!texts.y->texts || texts.y->made == texts.y->size);
}

void wait_for_lines_ahead(Writer &writer)
{
    if (writer.blocks && writer.blocks->ahead_kind != 0)
        finish_parts(writer);
}
