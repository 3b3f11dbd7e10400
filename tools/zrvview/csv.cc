#include "csv.h"

#include <algorithm>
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

// A column name, quoted when a unit holds a comma or a quote.
std::string column(const char *name, const std::string &unit)
{
    std::string text = unit.empty() ? name : std::string(name) + " (" + one_line(unit) + ")";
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
    return c.digits == w.y_digits && c.scale.ymult == w.scale.ymult && c.scale.yoff == w.scale.yoff &&
           c.scale.yzero == w.scale.yzero && c.format.bytes == w.format.bytes &&
           c.format.is_signed == w.format.is_signed;
}

// The column of texts made with this waveform's scale, or the one used
// longest ago, emptied for it; with room for size texts, else null (no
// memory).
TextColumn *column_for(CsvTexts &t, CsvTexts::Column (&columns)[CsvTexts::KEPT],
                       bool (*same)(const CsvTexts::Column &, const Waveform &), const Waveform &w,
                       int digits, std::size_t size)
{
    CsvTexts::Column *pick = &columns[0];
    for (CsvTexts::Column &c : columns) {
        if (c.digits >= 0 && same(c, w)) {
            pick = &c;
            break;
        }
        if (c.last_use < pick->last_use)
            pick = &c;
    }
    pick->last_use = ++t.uses;
    bool room;
    if (!(pick->digits >= 0 && same(*pick, w))) {
        pick->scale = w.scale;
        pick->format = w.format;
        pick->digits = digits;
        room = reset_column(pick->texts, size);
    } else {
        room = grow_column(pick->texts, size);
    }
    if (!room)
        pick->digits = -1;
    return room ? &pick->texts : nullptr;
}

void make_x_text(const void *wave, std::size_t i, NumberText &slot)
{
    const Waveform &w = *static_cast<const Waveform *>(wave);
    make_text(slot, x_at(w, i), w.x_digits, ',');
}

void make_y_text(const void *wave, unsigned code, NumberText &slot)
{
    const Waveform &w = *static_cast<const Waveform *>(wave);
    make_text(slot, y_of_code(w, code), w.y_digits, '\n');
}

} // namespace

bool write_csv(const Waveform &wave, FILE *out, CsvTexts &texts)
{
    std::string head =
        "# file: " + one_line(wave.path) +
        (wave.kind == FileKind::binary ? " (binary waveform file)\n" : " (ASCII waveform file)\n");
    for (const auto &[name, value] : wave.facts)
        head += "# " + name + ": " + one_line(value) + "\n";
    head += column("time", wave.xunit) + "," + column("value", wave.yunit) + "\n";

    // Binary files' numbers repeat: each text is made once, x per point
    // index and y per sample code, as the lines first need it.
    TextColumn *x = nullptr, *y = nullptr;
    const std::size_t n = point_count(wave);
    if (!wave.codes.empty() && wave.x_digits <= KEPT_DIGITS && wave.y_digits <= KEPT_DIGITS) {
        x = column_for(texts, texts.x, same_x, wave, wave.x_digits, n);
        y = x ? column_for(texts, texts.y, same_y, wave, wave.y_digits,
                           std::size_t(1) << (8 * wave.format.bytes))
              : nullptr;
    }
    TextBlock block = start_block(out);
    block_put(block, head.data(), head.size());
    if (x && y) {
        put_lines(block, { x, y, make_x_text, make_y_text, &wave }, wave.codes.data(), int64_t(n));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            char *p = line_at(block);
            if (!p)
                break;
            p = put_number(p, x_at(wave, i), wave.x_digits, ',');
            p = put_number(p, y_at(wave, i), wave.y_digits, '\n');
            block.used = std::size_t(p - block.data);
        }
    }
    return block_finish(block);
}

std::string csv_name_for(const std::string &path) { return path + ".csv"; }

} // namespace view
