#include "csv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numtext/text_block.h"

namespace view
{
namespace
{

// Text from a file goes into one comment line: no control characters.
std::string one_line(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

std::string base_name(const std::string &path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A column name, quoted when it holds a comma or a quote.
std::string column(const std::string &name, const std::string &unit)
{
    std::string text = one_line(unit.empty() ? name : name + " (" + unit + ")");
    if (text.find_first_of(",\"") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

bool same_x(const CsvTexts::Column &c, const Waveform &w)
{
    return c.digits == w.x_digits && c.scale.xincr == w.scale.xincr && c.scale.xzero == w.scale.xzero &&
           c.scale.pt_off == w.scale.pt_off;
}

bool same_y(const CsvTexts::Column &c, const Waveform &w)
{
    return !c.by_value && c.digits == w.y_digits && c.scale.ymult == w.scale.ymult &&
           c.scale.yoff == w.scale.yoff && c.scale.yzero == w.scale.yzero &&
           c.format.bytes == w.format.bytes && c.format.is_signed == w.format.is_signed;
}

// The column found for a curve (its slots begin shift slots in), grown to
// size slots beyond the shift; or, none found, the one used longest ago,
// made anew for this curve's scale with size slots. Null when memory is
// short.
TextColumn *take_column(CsvTexts &t, CsvTexts::Column (&columns)[CsvTexts::KEPT], CsvTexts::Column *found,
                        std::size_t size, const Waveform &w, int digits, bool by_value, std::size_t &shift,
                        CsvTexts::Column *&picked)
{
    CsvTexts::Column *pick = found;
    bool room;
    if (pick) {
        room = grow_column(pick->texts, size + shift);
    } else {
        pick = &columns[0];
        for (CsvTexts::Column &c : columns)
            if (c.last_use < pick->last_use)
                pick = &c;
        pick->scale = w.scale;
        pick->format = w.format;
        pick->digits = digits;
        pick->by_value = by_value;
        shift = 0;
        room = reset_column(pick->texts, t.room_for_shifts ? size + size / 16 : size);
    }
    pick->last_use = ++t.uses;
    if (!room)
        pick->digits = -1;
    picked = pick;
    return room ? &pick->texts : nullptr;
}

// The column of texts made with this waveform's scale, or the one used
// longest ago, emptied for it; with room for size texts, else null (no
// memory).
TextColumn *column_for(CsvTexts &t, CsvTexts::Column (&columns)[CsvTexts::KEPT],
                       bool (*same)(const CsvTexts::Column &, const Waveform &), const Waveform &w,
                       int digits, std::size_t size)
{
    CsvTexts::Column *found = nullptr;
    for (CsvTexts::Column &c : columns)
        if (c.digits >= 0 && same(c, w)) {
            found = &c;
            break;
        }
    std::size_t shift = 0;
    CsvTexts::Column *picked = nullptr;
    return take_column(t, columns, found, size, w, digits, false, shift, picked);
}

// Whether a shared column has every text of its first size slots made, so
// that reading it changes nothing.
bool complete(const CsvTexts::Column &c, std::size_t size)
{
    return c.digits >= 0 && c.texts.texts && c.texts.made == c.texts.size && size <= c.texts.size;
}

// The column for a curve that needs size slots beyond its shift: a
// complete shared one that fits (read only: the writer makes no text in a
// complete column), else one of its own that fits, grown, else one made
// anew (take_column).
template <class Fits, class ShiftIn>
TextColumn *column_that_fits(CsvTexts &t, CsvTexts::Column (&own)[CsvTexts::KEPT],
                             const CsvTexts::Column (*shared)[CsvTexts::KEPT], std::size_t size,
                             const Waveform &w, int digits, bool by_value, Fits fits, ShiftIn shift_in,
                             std::size_t &shift, CsvTexts::Column *&picked)
{
    if (shared)
        for (const CsvTexts::Column &c : *shared)
            if (fits(c) && complete(c, size + shift_in(c))) {
                shift = shift_in(c);
                picked = const_cast<CsvTexts::Column *>(&c);
                return const_cast<TextColumn *>(&c.texts);
            }
    CsvTexts::Column *found = nullptr;
    shift = 0;
    for (CsvTexts::Column &c : own)
        if (fits(c)) {
            found = &c;
            shift = shift_in(c);
            break;
        }
    return take_column(t, own, found, size, w, digits, by_value, shift, picked);
}

// The x column for a curve of n points: one with the same XINCR, XZERO and
// digits whose PT_OFF is as large or larger, where this curve's slots begin
// shift slots in (x of index i at PT_OFF p is x of index i + P - p at P),
// else one made for this curve.
TextColumn *shifted_x_column(CsvTexts &t, const Waveform &w, std::size_t n, std::size_t &shift,
                             CsvTexts::Column *&picked)
{
    auto fits = [&](const CsvTexts::Column &c) {
        return c.digits == w.x_digits && c.scale.xincr == w.scale.xincr && c.scale.xzero == w.scale.xzero &&
               c.scale.pt_off >= w.scale.pt_off && int64_t(c.scale.pt_off) - w.scale.pt_off <= int64_t(n);
    };
    auto shift_in = [&](const CsvTexts::Column &c) {
        return std::size_t(int64_t(c.scale.pt_off) - w.scale.pt_off);
    };
    return column_that_fits(t, t.x, t.shared ? &t.shared->x : nullptr, n, w, w.x_digits, false, fits,
                            shift_in, shift, picked);
}

// The texts of the lines of one table: x by the column's own scale (its
// slots may be shared by curves of other PT_OFFs), y by the curve's.
void make_line_x(const void *lines, std::size_t i, NumberText &slot)
{
    const CsvTexts::Column &c = *static_cast<const CsvTexts::Lines *>(lines)->x;
    make_text(slot, x_of_index(c.scale, i), c.digits, ',');
}

// Whole numbers that a shift of the sample keeps exact.
bool whole(float v) { return std::fabs(v) <= 1e6f && v == std::trunc(v); }

// The flip that puts a curve's codes in the order of their values: the
// sign bit of signed two-byte samples (one-byte ones stay by code).
unsigned value_flip(const SampleFormat &f) { return f.bytes == 2 && f.is_signed ? 0x8000u : 0u; }

// The y column for a curve: for two-byte samples one by value with the same
// YMULT, YZERO, format and digits whose YOFF is the same, or whole and as
// large or larger with this curve's YOFF whole (y of value s at YOFF o is y
// of value s + O - o at O: its slots begin O - o in); one-byte samples by
// code and alike. Else one made for this curve. A shift only where every
// text is made at once (shifted: true): texts made as lines first need them
// are made by the index the line gives, which is the curve's own.
TextColumn *shifted_y_column(CsvTexts &t, const Waveform &w, bool shifted, std::size_t &shift,
                             CsvTexts::Column *&picked)
{
    const bool two = w.format.bytes == 2;
    const std::size_t codes = std::size_t(1) << (8 * w.format.bytes);
    auto fits = [&](const CsvTexts::Column &c) {
        if (c.digits != w.y_digits || c.by_value != two || c.format.bytes != w.format.bytes ||
            c.format.is_signed != w.format.is_signed || c.scale.ymult != w.scale.ymult ||
            c.scale.yzero != w.scale.yzero)
            return false;
        return c.scale.yoff == w.scale.yoff ||
               (shifted && two && whole(c.scale.yoff) && whole(w.scale.yoff) &&
                c.scale.yoff >= w.scale.yoff && c.scale.yoff - w.scale.yoff <= float(codes));
    };
    auto shift_in = [&](const CsvTexts::Column &c) { return std::size_t(c.scale.yoff - w.scale.yoff); };
    return column_that_fits(t, t.y, t.shared ? &t.shared->y : nullptr, codes, w, w.y_digits, two, fits,
                            shift_in, shift, picked);
}

int sample_value(const SampleFormat &f, std::size_t slot)
{
    if (f.bytes == 1)
        return f.is_signed ? int(static_cast<int8_t>(slot)) : int(slot);
    return f.is_signed ? int(slot) - 32768 : int(slot);
}

void make_line_y(const void *lines, std::size_t slot, NumberText &out)
{
    const CsvTexts::Column &c = *static_cast<const CsvTexts::Lines *>(lines)->y;
    make_text(out, y_of_sample(c.scale, sample_value(c.format, slot)), c.digits, '\n');
}

// The same for runs of slots.
void make_lines_x(const void *lines, std::size_t begin, std::size_t end, NumberText *slots)
{
    const CsvTexts::Column &c = *static_cast<const CsvTexts::Lines *>(lines)->x;
    make_texts_of(slots, begin, end, c.digits, ',', [&c](std::size_t i) { return x_of_index(c.scale, i); });
}

void make_lines_y(const void *lines, std::size_t begin, std::size_t end, NumberText *slots)
{
    const CsvTexts::Column &c = *static_cast<const CsvTexts::Lines *>(lines)->y;
    make_texts_of(slots, begin, end, c.digits, '\n',
                  [&c](std::size_t i) { return y_of_sample(c.scale, sample_value(c.format, i)); });
}

// Below this many points a file's two-byte codes make their y texts as
// they occur.
constexpr std::size_t FEW_POINTS = 16384;

void make_x_text(const void *wave, std::size_t i, NumberText &slot)
{
    const Waveform &w = *static_cast<const Waveform *>(wave);
    make_text(slot, x_at(w, i), w.x_digits, ',');
}

void make_x_texts(const void *wave, std::size_t begin, std::size_t end, NumberText *slots)
{
    const Waveform &w = *static_cast<const Waveform *>(wave);
    make_texts_of(slots, begin, end, w.x_digits, ',', [&w](std::size_t i) { return x_at(w, i); });
}

void make_y_text(const void *wave, std::size_t code, NumberText &slot)
{
    const Waveform &w = *static_cast<const Waveform *>(wave);
    make_text(slot, y_of_code(w, unsigned(code)), w.y_digits, '\n');
}

// Binary files' numbers repeat: each text is made once, x per point index
// and y per sample code.
bool keeps_texts(const Waveform &w)
{
    return !w.codes.empty() && w.x_digits <= KEPT_DIGITS && w.y_digits <= KEPT_DIGITS;
}

// Two-byte y texts are made at once for files of many points; for fewer,
// as their codes occur (most of the 65536 would not be needed).
bool y_made_at_once(const Waveform &w) { return w.format.bytes == 1 || point_count(w) >= FEW_POINTS; }

// The columns of a table of this curve alone, with its texts made (the y
// ones where made at once), and what they are made from in lines; false
// when memory is short.
bool curve_columns(Writer &writer, CsvTexts &texts, const Waveform &w, CsvTexts::Lines &lines, TextColumn *&x,
                   TextColumn *&y, std::size_t &shift, std::size_t &y_shift)
{
    CsvTexts::Column *x_scale = nullptr, *y_scale = nullptr;
    x = shifted_x_column(texts, w, point_count(w), shift, x_scale);
    y = x ? shifted_y_column(texts, w, y_made_at_once(w), y_shift, y_scale) : nullptr;
    if (!x || !y)
        return false;
    lines = { x_scale, y_scale };
    make_all_texts(writer, *x, make_line_x, &lines, make_lines_x);
    if (y_made_at_once(w))
        make_all_texts(writer, *y, make_line_y, &lines, make_lines_y);
    return true;
}

} // namespace

void make_texts_for(Writer &writer, const Waveform &w, CsvTexts &texts)
{
    if (!keeps_texts(w))
        return;
    CsvTexts::Lines lines;
    TextColumn *x = nullptr, *y = nullptr;
    std::size_t shift = 0, y_shift = 0;
    texts.room_for_shifts = true;
    curve_columns(writer, texts, w, lines, x, y, shift, y_shift);
    texts.room_for_shifts = false;
}

std::string column_name(const Waveform &wave, bool merged)
{
    std::string name = source_of(wave);
    if (name.empty())
        name = merged ? base_name(wave.path) : "value";
    return column(name, wave.yunit);
}

bool write_csv_table(const std::vector<const Waveform *> &columns, FILE *out, CsvTexts &texts, Writer &writer,
                     const Waveform *next)
{
    // The column header comes first, where numpy's and pandas' readers look
    // for it; the comment lines after it, where they skip them.
    const Waveform &first = *columns.front();
    const bool merged = columns.size() > 1;
    std::string head = column("time", first.xunit);
    for (const Waveform *w : columns)
        head += "," + column_name(*w, merged);
    head += "\n";
    for (const Waveform *w : columns) {
        head += "# file: " + one_line(curve_name(*w)) + " (" + kind_text(w->kind) + ")";
        head += merged ? ", column " + column_name(*w, true) + "\n" : "\n";
        for (const auto &[name, value] : w->facts)
            head += "# " + name + ": " + one_line(value) + "\n";
    }
    TextBlock block = start_block(writer, out);
    block_put(block, head.data(), head.size());
    const std::size_t n = point_count(first);

    // Each text is made once, as the lines first need it; only as many
    // columns as are kept keep their texts at once.
    // The lines filled ahead for this table read its columns: filled before
    // any column changes.
    wait_for_lines_ahead(writer);
    auto y_column = [&](const Waveform &w) {
        return column_for(texts, texts.y, same_y, w, w.y_digits, std::size_t(1) << (8 * w.format.bytes));
    };
    if (columns.size() == 1 && keeps_texts(first)) {
        std::size_t shift = 0, y_shift = 0;
        TextColumn *x = nullptr, *y = nullptr;
        if (curve_columns(writer, texts, first, texts.now, x, y, shift, y_shift)) {
            // The next table's texts, made now, so that its first lines can
            // be filled while this table's last are written (they may grow
            // this table's x column, read through the column, which keeps
            // every text it had).
            LinesAhead ahead { {}, nullptr, 0, 0 };
            const LinesAhead *following = nullptr;
            if (next && keeps_texts(*next) && point_count(*next) == n && y_made_at_once(*next)) {
                std::size_t next_shift = 0, next_y_shift = 0;
                TextColumn *next_x = nullptr, *next_y = nullptr;
                if (curve_columns(writer, texts, *next, texts.ahead, next_x, next_y, next_shift,
                                  next_y_shift)) {
                    const LineTexts lines { next_x,       next_y,     make_line_x, make_line_y,
                                            &texts.ahead, next_shift, next_y_shift };
                    ahead = { lines, nullptr, 0, int64_t(n), next->codes.data(), value_flip(next->format) };
                    following = &ahead;
                }
            }
            const LineTexts lines { x, y, make_line_x, make_line_y, &texts.now, shift, y_shift };
            put_lines(block, lines, first.codes.data(), int64_t(n), following, value_flip(first.format));
            return block_finish(block);
        }
    }
    TextColumn *x =
        keeps_texts(first) ? column_for(texts, texts.x, same_x, first, first.x_digits, n) : nullptr;
    std::vector<TextColumn *> y(columns.size(), nullptr);
    for (std::size_t c = 0; c < columns.size() && x && c < std::size_t(CsvTexts::KEPT); ++c)
        if (keeps_texts(*columns[c]))
            y[c] = y_column(*columns[c]);
    // Every x text is needed: made at once.
    if (x)
        make_all_texts(writer, *x, make_x_text, &first, make_x_texts);
    const std::size_t line_room = (columns.size() + 1) * LINE_ROOM;
    for (std::size_t i = 0; i < n && block.ok; ++i) {
        if (block.used + line_room > block.size)
            block_flush(block);
        char *p = block.data + block.used;
        if (x) {
            for (; x->made <= i; ++x->made)
                make_x_text(&first, x->made, x->texts[x->made]);
            p = put_text(p, x->texts[i]);
        } else {
            p = put_number(p, x_at(first, i), first.x_digits, ',');
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const Waveform &w = *columns[c];
            if (y[c]) {
                NumberText &slot = y[c]->texts[w.codes[i]];
                if (slot.length == 0)
                    make_y_text(&w, w.codes[i], slot);
                p = put_text(p, slot);
            } else {
                p = put_number(p, y_at(w, i), w.y_digits, '\n');
            }
            if (c + 1 < columns.size())
                p[-1] = ','; // the kept texts end a line
        }
        block.used = std::size_t(p - block.data);
    }
    return block_finish(block);
}

bool write_csv(const Waveform &wave, FILE *out, CsvTexts &texts, Writer &writer)
{
    return write_csv_table({ &wave }, out, texts, writer);
}

bool same_time_axis(const Waveform &a, const Waveform &b)
{
    const std::size_t n = point_count(a);
    if (point_count(b) != n)
        return false;
    // Binary files' points in time follow from their scale values: equal
    // values make equal times, without computing each.
    if (&a == &b || (!a.codes.empty() && !b.codes.empty() && a.scale.xincr == b.scale.xincr &&
                     a.scale.xzero == b.scale.xzero && a.scale.pt_off == b.scale.pt_off))
        return true;
    // Times read from text are as precise as their digits: equal when
    // their texts at the fewer digits of the two are.
    const int digits = std::min(a.x_digits, b.x_digits);
    for (std::size_t i = 0; i < n; ++i) {
        const double ta = x_at(a, i), tb = x_at(b, i);
        if (ta == tb)
            continue;
        char text_a[FORMAT_E3_MAX], text_b[FORMAT_E3_MAX];
        const std::size_t length = format_e3(text_a, ta, digits);
        if (format_e3(text_b, tb, digits) != length || std::memcmp(text_a, text_b, length) != 0)
            return false;
    }
    return true;
}

std::string csv_name_for(const std::string &path) { return path + ".csv"; }

} // namespace view
