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

// Every x text of the waveform's points.
NumberText *x_texts_for(CsvTexts &t, const Waveform &w)
{
    TextColumn *c = column_for(t, t.x, same_x, w, w.x_digits, point_count(w));
    if (!c)
        return nullptr;
    make_texts(*c, point_count(w), w.x_digits, ',', [&](std::size_t i) { return x_at(w, i); });
    return c->texts.get();
}

// The y texts by sample code: all 256 of one-byte samples at once, those
// of two-byte samples as they occur (a curve rarely holds all 65536).
NumberText *y_texts_for(CsvTexts &t, const Waveform &w, bool &complete)
{
    const std::size_t codes = std::size_t(1) << (8 * w.format.bytes);
    TextColumn *c = column_for(t, t.y, same_y, w, w.y_digits, codes);
    complete = w.format.bytes == 1;
    if (!c)
        return nullptr;
    if (complete)
        make_texts(*c, codes, w.y_digits, '\n',
                   [&](std::size_t code) { return y_of_code(w, unsigned(code)); });
    return c->texts.get();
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

    // Binary files' numbers repeat: each text is made once.
    NumberText *xt = nullptr, *yt = nullptr;
    bool y_complete = false;
    if (!wave.codes.empty() && wave.x_digits <= KEPT_DIGITS && wave.y_digits <= KEPT_DIGITS) {
        xt = x_texts_for(texts, wave);
        yt = xt ? y_texts_for(texts, wave, y_complete) : nullptr;
    }
    TextBlock block = start_block(out);
    block_put(block, head.data(), head.size());
    const std::size_t n = point_count(wave);
    if (xt && yt && y_complete) {
        put_lines(block, xt, yt, wave.codes.data(), int64_t(n));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            char *p = line_at(block);
            if (!p)
                break;
            if (xt && yt) {
                NumberText &y = yt[wave.codes[i]];
                if (y.length == 0)
                    make_text(y, y_of_code(wave, wave.codes[i]), wave.y_digits, '\n');
                p = put_text(put_text(p, xt[i]), y);
            } else {
                p = put_number(p, x_at(wave, i), wave.x_digits, ',');
                p = put_number(p, y_at(wave, i), wave.y_digits, '\n');
            }
            block.used = std::size_t(p - block.data);
        }
    }
    block_flush(block);
    return block.ok;
}

std::string csv_name_for(const std::string &path) { return path + ".csv"; }

} // namespace view
