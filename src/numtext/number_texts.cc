#include "numtext/number_texts.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>

#include "numtext/helpers.h"

void make_text(NumberText &slot, double v, int precision, char separator)
{
    char text[FORMAT_E3_MAX + 1];
    std::size_t n = format_e3(text, v, precision);
    text[n++] = separator;
    // The slot is copied whole, unset tail included; length tells what counts. With 6 digits the
    // longest text, such as -1.250000e-003, has 14 characters, so the separator just fits as the
    // 15th.
    std::memcpy(slot.text, text, sizeof slot.text);
    slot.length = static_cast<unsigned char>(n);
}

static_assert(sizeof(NumberText) == SLOT_BYTES && offsetof(NumberText, length) == SLOT_TEXT_BYTES,
              "a text is laid out as the formatter's slots are");

void make_texts(NumberText *slots, const double *values, std::size_t count, int precision, char separator)
{
    format_e3_slots(values, count, precision, separator, reinterpret_cast<unsigned char *>(slots));
}

bool reset_column(TextColumn &column, std::size_t size)
{
    // Freed first, so old and new slots never take memory together. The () below zeroes each
    // length, which marks a slot as not made.
    column.texts.reset();
    column.texts.reset(new (std::nothrow) NumberText[size]());
    column.size = column.texts ? size : 0;
    column.made = 0;
    return column.texts != nullptr;
}

bool grow_column(TextColumn &column, std::size_t size)
{
    if (column.texts && size <= column.size)
        return true;
    std::unique_ptr<NumberText[]> grown(new (std::nothrow) NumberText[size]());
    // Slots past made may hold texts too, so all are copied; make_share skips those by their
    // length.
    if (grown && column.texts)
        std::copy(column.texts.get(), column.texts.get() + column.size, grown.get());
    column.texts = std::move(grown);
    column.size = column.texts ? size : 0;
    column.made = column.texts ? std::min(column.made, column.size) : 0;
    return column.texts != nullptr;
}

namespace
{

// Below this many texts the hand-over costs more than it saves.
constexpr std::size_t SHARED_TEXTS = 4096;

struct MakeAll {
    Writer *writer;
    TextColumn *column;
    MakeText make;
    MakeTexts make_many; // for a run of blank slots, where there is one
    const void *context;
    bool blank;             // no slot made yet, and none cleared
    const uint64_t *wanted; // null: every slot; else only these, the others cleared
    // The next slot to take: the parts take runs of slots as they come, so
    // a thread that starts late (or is paused) leaves its share to others.
    std::atomic<std::size_t> next { 0 };
};

// Slots a part takes at a time.
constexpr std::size_t RUN_TEXTS = 1024;

bool none_made(const TextColumn &column, std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end; ++i)
        if (column.texts[i].length != 0)
            return false;
    return true;
}

void make_run(const MakeAll &m, std::size_t begin, std::size_t end)
{
    TextColumn &column = *m.column;
    if (m.wanted) {
        for (std::size_t i = begin; i < end; ++i)
            if (m.wanted[i / 64] >> (i % 64) & 1)
                m.make(m.context, i, column.texts[i]);
            else
                column.texts[i].length = 0;
        return;
    }
    if (m.make_many && (m.blank || none_made(column, begin, end))) {
        m.make_many(m.context, begin, end, column.texts.get());
        return;
    }
    for (std::size_t i = begin; i < end; ++i)
        if (m.blank || column.texts[i].length == 0)
            m.make(m.context, i, column.texts[i]);
}

void make_share(void *context, int)
{
    MakeAll &m = *static_cast<MakeAll *>(context);
    const std::size_t size = m.column->size;
    for (;;) {
        const std::size_t begin = m.next.fetch_add(RUN_TEXTS);
        if (begin >= size)
            return;
        make_run(m, begin, std::min(size, begin + RUN_TEXTS));
    }
}

void make_shared(MakeAll &m)
{
    m.next.store(m.column->made);
    if (m.column->size - m.column->made >= SHARED_TEXTS)
        run_parts(*m.writer, make_share, &m);
    else
        make_share(&m, 0);
    m.column->made = m.column->size;
}

} // namespace

void make_all_texts(Writer &writer, TextColumn &column, MakeText make, const void *context, MakeTexts many)
{
    // A column with every text made is left untouched: threads may share it.
    if (!column.texts || column.made == column.size)
        return;
    MakeAll m { &writer, &column, make, many, context, false, nullptr };
    make_shared(m);
}

namespace
{

bool fill(Writer &writer, TextColumn &column, std::size_t size, MakeText make, MakeTexts make_many,
          const void *context, const uint64_t *wanted)
{
    column.texts.reset();
    column.texts.reset(new (std::nothrow) NumberText[size]); // each slot made or cleared below
    column.size = column.texts ? size : 0;
    column.made = 0;
    if (!column.texts)
        return false;
    MakeAll m { &writer, &column, make, make_many, context, true, wanted };
    make_shared(m);
    return true;
}

} // namespace

bool fill_column(Writer &writer, TextColumn &column, std::size_t size, MakeTexts make, const void *context)
{
    return fill(writer, column, size, nullptr, make, context, nullptr);
}

bool fill_column_wanted(Writer &writer, TextColumn &column, std::size_t size, const uint64_t *wanted,
                        MakeText make, const void *context)
{
    return fill(writer, column, size, make, nullptr, context, wanted);
}
