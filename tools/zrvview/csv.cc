#include "csv.h"

#include <algorithm>
#include <cstring>

#include "logfile/number_format.h"

namespace view
{
namespace
{

// Digits after the point that a kept text has room for: -d.dddddde-ddd and
// its separator.
constexpr int KEPT_DIGITS = 6;
static_assert(sizeof CsvTexts::Text::text >= KEPT_DIGITS + 9, "room for a kept text");
static_assert(2 * FORMAT_E3_MAX + 2 >= 2 * sizeof(CsvTexts::Text), "a line's room holds the overhang");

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

void make_text(CsvTexts::Text &slot, double v, int digits, char separator)
{
    std::size_t n = format_e3(slot.text, v, digits);
    slot.text[n] = separator;
    slot.length = (unsigned char)(n + 1);
}

// The column of texts made with this waveform's scale, or the one used
// longest ago, emptied for it. Texts 0 to made - 1 are ready.
CsvTexts::Column &column_for(CsvTexts &t, CsvTexts::Column (&columns)[CsvTexts::KEPT],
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
    if (!(pick->digits >= 0 && same(*pick, w))) {
        pick->scale = w.scale;
        pick->format = w.format;
        pick->digits = digits;
        pick->made = 0;
        pick->texts.assign(size, {});
    } else if (pick->texts.size() < size) {
        pick->texts.resize(size);
    }
    pick->last_use = ++t.uses;
    return *pick;
}

// Every x text of the waveform's points.
std::vector<CsvTexts::Text> &x_texts_for(CsvTexts &t, const Waveform &w)
{
    CsvTexts::Column &c = column_for(t, t.x, same_x, w, w.x_digits, point_count(w));
    for (; c.made < point_count(w); ++c.made)
        make_text(c.texts[c.made], x_at(w, c.made), w.x_digits, ',');
    return c.texts;
}

// The y texts by sample code: all 256 of one-byte samples at once, those
// of two-byte samples as they occur (a curve rarely holds all 65536).
std::vector<CsvTexts::Text> &y_texts_for(CsvTexts &t, const Waveform &w, bool &complete)
{
    const std::size_t codes = std::size_t(1) << (8 * w.format.bytes);
    CsvTexts::Column &c = column_for(t, t.y, same_y, w, w.y_digits, codes);
    complete = w.format.bytes == 1;
    if (complete)
        for (; c.made < codes; ++c.made)
            make_text(c.texts[c.made], y_of_code(w, unsigned(c.made)), w.y_digits, '\n');
    return c.texts;
}

// A ready text with its separator, copied as one fixed-size piece (the
// buffer keeps room for the overhang).
char *put(char *at, const CsvTexts::Text &slot)
{
    std::memcpy(at, &slot, sizeof slot);
    return at + slot.length;
}

char *put(char *at, double v, int digits, char separator)
{
    at += format_e3(at, v, digits);
    *at++ = separator;
    return at;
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
    CsvTexts::Text *xt = nullptr, *yt = nullptr;
    bool y_complete = false;
    if (!wave.codes.empty() && wave.x_digits <= KEPT_DIGITS && wave.y_digits <= KEPT_DIGITS) {
        xt = x_texts_for(texts, wave).data();
        yt = y_texts_for(texts, wave, y_complete).data();
    }
    // The text goes through one buffer, written a mebibyte at a time (the
    // head too, unless it is very long); the room is checked once for as
    // many lines as surely fit.
    static char buffer[1 << 20];
    constexpr std::size_t LINE_MAX = 2 * FORMAT_E3_MAX + 2;
    const std::size_t n = point_count(wave);
    std::size_t used = 0;
    bool ok = true;
    if (head.size() <= sizeof buffer / 2) {
        std::memcpy(buffer, head.data(), head.size());
        used = head.size();
    } else {
        ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    }
    for (std::size_t i = 0; i < n && ok;) {
        const std::size_t fit = (sizeof buffer - used) / LINE_MAX;
        if (fit == 0) {
            ok = std::fwrite(buffer, 1, used, out) == used;
            used = 0;
            continue;
        }
        const std::size_t end = std::min(n, i + fit);
        char *p = buffer + used;
        const uint16_t *codes = wave.codes.data();
        if (xt && y_complete) {
            for (; i < end; ++i)
                p = put(put(p, xt[i]), yt[codes[i]]);
        } else if (xt) {
            for (; i < end; ++i) {
                CsvTexts::Text &y = yt[codes[i]];
                if (y.length == 0)
                    make_text(y, y_of_code(wave, codes[i]), wave.y_digits, '\n');
                p = put(put(p, xt[i]), y);
            }
        } else {
            for (; i < end; ++i) {
                p = put(p, wave.x[i], wave.x_digits, ',');
                p = put(p, wave.y[i], wave.y_digits, '\n');
            }
        }
        used = std::size_t(p - buffer);
    }
    if (ok && used)
        ok = std::fwrite(buffer, 1, used, out) == used;
    return ok;
}

std::string csv_name_for(const std::string &path) { return path + ".csv"; }

} // namespace view
