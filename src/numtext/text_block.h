// The writers' output in large blocks: text collects in a block and goes to
// the file a block at a time, and point lines are copied into it from their
// kept texts. Long runs of lines whose texts are all made are shared with
// helper threads: each fills a piece of the block, the pieces go to the file
// in one gathered write, and while the caller writes one block the helpers
// fill the next (of the same file, or the first of the file that follows).
// Writing and filling in turn on one thread left the file system's copy
// waiting for the filling; the helpers' pieces travel to the kernel's copy
// from their caches, which costs less than that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "numtext/number_texts.h"
#include "numtext/writer.h"

// ok turns false when a write fails; nothing more is written then.
struct TextBlock {
    std::FILE *file;
    char *data;
    std::size_t size;
    std::size_t used;
    bool ok;
    Writer *writer = nullptr; // whose blocks these are; null: the caller's own storage
    uint64_t written = 0;     // bytes the file has taken so far
    int descriptor = -1;      // without a file: where the bytes go
};

// Lines go to the file in writes that each end where a whole number of
// these units of the file ends: the largest power of two that a block of
// size bytes holds with a line beyond it. ext4 keeps such runs of a file in
// large pages of its cache; writes that end anywhere cost it a third more
// here (two-byte curves of 100000 points, 512 kB at a time). A block of
// block_storage(u) bytes writes u bytes at a time.
constexpr std::size_t LONGEST_LINE = 2 * sizeof(NumberText::text);
constexpr std::size_t write_unit(std::size_t size)
{
    std::size_t unit = 1;
    while (2 * unit + LONGEST_LINE + LINE_ROOM <= size)
        unit *= 2;
    return unit;
}
constexpr std::size_t block_storage(std::size_t unit) { return unit + LONGEST_LINE + LINE_ROOM; }
static_assert(write_unit(block_storage(std::size_t { 1 } << 19)) == std::size_t { 1 } << 19);

// A block of the writer's writing to file. One file is written at a time
// through a writer: its blocks' storage (two of one mebibyte, or one of
// 512 kB for a writer that works alone) serves every file.
TextBlock start_block(Writer &writer, std::FILE *file);

// A block of the caller's own storage (size bytes, at least LINE_ROOM
// more than a line), for a thread that writes files of its own beside
// others: the caller fills it alone (no helpers, no lines filled ahead).
TextBlock start_block_in(std::FILE *file, char *storage, std::size_t size);

// The same, for a file held by its descriptor alone.
TextBlock start_block_on(int descriptor, char *storage, std::size_t size);

void block_put(TextBlock &out, const void *bytes, std::size_t count);

void block_flush(TextBlock &out);

// Writes what is left; returns ok. Call it before the file is closed.
bool block_finish(TextBlock &out);

// Where the next line goes when its numbers are formatted in place: the
// block is flushed first when fewer than LINE_ROOM bytes are left. After the
// line, set out.used to its end. Null after a failed write.
inline char *line_at(TextBlock &out)
{
    if (out.used + LINE_ROOM > out.size)
        block_flush(out);
    return out.ok ? out.data + out.used : nullptr;
}

// Where the texts of the point lines come from: x by point index, made in
// order as the lines need them; y by raw sample code, made the first time
// a code occurs. Both columns keep their texts for later curves.
// Lines whose y texts are not kept have them made this many at a time.
constexpr std::size_t LINES_AT_ONCE = 128;

struct LineTexts {
    TextColumn *x;
    TextColumn *y;
    MakeText make_x;
    MakeText make_y;
    const void *context;
    // Where these lines' slots begin in columns shared with other lines
    // (their index shifted); a shifted x column is always whole.
    std::size_t x_shift = 0;
    std::size_t y_shift = 0;
    // Without a y column: makes the y texts of count codes (at most
    // LINES_AT_ONCE) into slots of the lines' own, many at a time; null:
    // make_y makes each on its own.
    void (*make_ys)(const void *context, const unsigned *codes, std::size_t count,
                    NumberText *slots) = nullptr;
};

// The lines a writer puts next, into another file: their first block can
// be filled while the last block of these lines is written. samples of
// width 1 or 2, or (width 0) codes already read.
struct LinesAhead {
    LineTexts texts;
    const unsigned char *samples;
    int width;
    int64_t count;
    const uint16_t *codes = nullptr;
    unsigned code_flip = 0; // with codes: as put_lines takes it
};

// Forgets the lines filled ahead (waiting for the helpers to finish them):
// call it when a writer ends, and whenever the lines it said would come
// next will not (before their texts and samples go away or are reused).
void drop_lines_ahead(Writer &writer);

// Waits until the lines filled ahead are filled, keeping them: after it,
// the texts and samples they came from may change.
void wait_for_lines_ahead(Writer &writer);

// Writes count point lines (at most x's size), each the x text of point n
// then the y text of its sample code: samples of width 1 (one byte a code,
// y by the byte) or 2 (two bytes a code, low-order byte first, y by the
// signed value + 32768), or codes already read (y by the code, or by the
// code with the bits of code_flip flipped: 0x8000 puts signed two-byte
// codes in the order of their values). next: the lines put next, if known.
void put_lines(TextBlock &out, const LineTexts &texts, const unsigned char *samples, int width, int64_t count,
               const LinesAhead *next = nullptr);
void put_lines(TextBlock &out, const LineTexts &texts, const uint16_t *codes, int64_t count,
               const LinesAhead *next = nullptr, unsigned code_flip = 0);

// Whether copying count lines changes no column, so that any thread may
// copy them, several at once (each into a block of its own storage): every
// x text is made, and the y column holds every text or none (each y is then
// made for its line alone).
bool lines_ready(const LineTexts &texts, int64_t count);
