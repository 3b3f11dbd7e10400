// The writers' output in large blocks: text collects in one block and goes
// to the file a block at a time, and point lines are copied into it from
// their kept texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "numtext/number_texts.h"

// After a failed write nothing more is written and ok stays false.
struct TextBlock {
    std::FILE *file;
    char *data;
    std::size_t size;
    std::size_t used;
    bool ok;
};

// A block over the one mebibyte that every file shares (one file is written
// at a time), writing to file.
TextBlock start_block(std::FILE *file);

void block_put(TextBlock &out, const void *bytes, std::size_t count);
void block_flush(TextBlock &out);

// Where the next line goes when its numbers are formatted in place: the
// block is flushed first when fewer than LINE_ROOM bytes are left. After the
// line, set out.used to its end. Null after a failed write.
inline char *line_at(TextBlock &out)
{
    if (out.used + LINE_ROOM > out.size)
        block_flush(out);
    return out.ok ? out.data + out.used : nullptr;
}

// Writes count point lines, each x_texts[n] then the y text of point n's
// sample code: samples of width 1 (one byte a code) or 2 (two bytes a
// code, low-order byte first), or codes already read.
void put_lines(TextBlock &out, const NumberText *x_texts, const NumberText *y_texts,
               const unsigned char *samples, int width, int64_t count);
void put_lines(TextBlock &out, const NumberText *x_texts, const NumberText *y_texts, const uint16_t *codes,
               int64_t count);
