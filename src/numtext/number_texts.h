// Number texts made once and copied many times: a formatted number with its
// separator in a fixed 16-byte slot, and columns of such slots (x by point
// index, y by raw sample code) that the writers keep across their files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "numtext/number_format.h"
#include "numtext/writer.h"

// Most digits after the point a kept text has room for: -d.dddddde-ddd and
// its separator.
constexpr int KEPT_DIGITS = 6;

struct NumberText {
    char text[15];
    unsigned char length; // with the separator; 0: not made yet
};

// Room a line may take beyond what it leaves in the block: two numbers
// formatted in place, or two slots copied whole.
constexpr std::size_t LINE_ROOM = 2 * FORMAT_E3_MAX + 2;
static_assert(LINE_ROOM >= 2 * sizeof(NumberText), "a line's room holds the overhang of two slots");

// Makes slot the text of v with precision digits (0 to KEPT_DIGITS) and the
// separator.
void make_text(NumberText &slot, double v, int precision, char separator);

// The same for count values into slots, quicker than one at a time where
// neighbouring values mostly share their decimal exponent.
void make_texts(NumberText *slots, const double *values, std::size_t count, int precision, char separator);

// make_texts for numbers begin to end - 1 of a column, into slots[begin] on,
// the value of number i given by value_of(i): a stretch of values at a time.
template <class ValueOf>
void make_texts_of(NumberText *slots, std::size_t begin, std::size_t end, int precision, char separator,
                   ValueOf value_of)
{
    constexpr std::size_t STRETCH = 256;
    double values[STRETCH];
    for (std::size_t i = begin; i < end; i += STRETCH) {
        const std::size_t count = end - i < STRETCH ? end - i : STRETCH;
        for (std::size_t j = 0; j < count; ++j)
            values[j] = value_of(i + j);
        make_texts(slots + i, values, count, precision, separator);
    }
}

// Copies a whole slot (a fixed-size move) and advances by its length; the
// caller keeps LINE_ROOM spare bytes, so the overhang is harmless.
inline char *put_text(char *at, const NumberText &t)
{
    std::memcpy(at, t.text, sizeof t.text);
    return at + t.length;
}

// Formats v in place, then the separator.
inline char *put_number(char *at, double v, int precision, char separator)
{
    at += format_e3(at, v, precision);
    *at++ = separator;
    return at;
}

// A column of texts. Its slots are allocated without throwing: when memory
// is short the column stays empty (texts null) and the writer formats those
// numbers line by line instead.
struct TextColumn {
    std::unique_ptr<NumberText[]> texts;
    std::size_t size = 0;
    std::size_t made = 0; // slots 0 to made - 1 are made (later ones may be too)
};

// Gives the column size empty slots; false (and no slots) when memory is short.
bool reset_column(TextColumn &column, std::size_t size);

// Grows the column to size slots, keeping those it has; false (and no slots)
// when memory is short.
bool grow_column(TextColumn &column, std::size_t size);

// Makes the text of number i of a column (a point's x, a code's y).
using MakeText = void (*)(const void *context, std::size_t i, NumberText &slot);

// Makes the texts of numbers begin to end - 1 of a column into their slots
// (slots[begin] to slots[end - 1]).
using MakeTexts = void (*)(const void *context, std::size_t begin, std::size_t end, NumberText *slots);

// Gives the column size slots, each made at once (shared with the writer's
// helper threads, which also take the first touch of the fresh memory);
// false (and no slots) when memory is short.
bool fill_column(Writer &writer, TextColumn &column, std::size_t size, MakeTexts make, const void *context);

// Gives the column size slots and makes those whose bit is set in wanted
// (bit i of wanted[i / 64]), shared with the helper threads; the others stay
// empty. For columns of which only some numbers occur: each text made is one
// that will be copied. false (and no slots) when memory is short.
bool fill_column_wanted(Writer &writer, TextColumn &column, std::size_t size, const uint64_t *wanted,
                        MakeText make, const void *context);

// Makes every slot of the column that has no text yet, shared with the
// helper threads for large columns (the lines are filled on all of them too,
// so no one core holds the texts). A column with every text made is only
// read, so threads may share it.
// many, where given, makes each run of slots that has none made yet.
void make_all_texts(Writer &writer, TextColumn &column, MakeText make, const void *context,
                    MakeTexts many = nullptr);
