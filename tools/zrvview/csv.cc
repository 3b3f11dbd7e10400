#include "csv.h"

#include <cstring>

#include "logfile/number_format.h"

namespace view {
namespace {

static_assert(sizeof CsvTexts::Text::text >= FORMAT_E3_MAX - 9, "room for 17 digits");

// Text from a file goes into one comment line: no control characters.
std::string one_line(const std::string &text) {
    std::string out = text;
    for (char &c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return out;
}

// A column name, quoted when a unit holds a comma or a quote.
std::string column(const char *name, const std::string &unit) {
    std::string text = unit.empty() ? name : std::string(name) + " (" + one_line(unit) + ")";
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

bool same_x(const ScaleValues &a, const ScaleValues &b) {
    return a.xincr == b.xincr && a.xzero == b.xzero && a.pt_off == b.pt_off;
}

bool same_y(const ScaleValues &a, const ScaleValues &b) {
    return a.ymult == b.ymult && a.yoff == b.yoff && a.yzero == b.yzero;
}

// Keeps texts that still fit the waveform, else starts afresh.
void prepare(const Waveform &wave, CsvTexts &t) {
    if (t.x_digits != wave.x_digits || !same_x(t.x_scale, wave.scale)) {
        t.x.assign(wave.x.size(), {});
        t.x_scale = wave.scale;
        t.x_digits = wave.x_digits;
    } else if (t.x.size() < wave.x.size()) {
        t.x.resize(wave.x.size());
    }
    if (t.y_digits != wave.y_digits || !same_y(t.y_scale, wave.scale) ||
        t.y_format.bytes != wave.format.bytes || t.y_format.is_signed != wave.format.is_signed) {
        t.y.assign(std::size_t(1) << (8 * wave.format.bytes), {});
        t.y_scale = wave.scale;
        t.y_format = wave.format;
        t.y_digits = wave.y_digits;
    }
}

char *put(char *at, CsvTexts::Text &slot, double v, int digits) {
    if (slot.length == 0) slot.length = (unsigned char)format_e3(slot.text, v, digits);
    std::memcpy(at, slot.text, slot.length);
    return at + slot.length;
}

} // namespace

bool write_csv(const Waveform &wave, FILE *out, CsvTexts &texts) {
    std::string head = "# file: " + one_line(wave.path) +
                       (wave.kind == FileKind::binary ? " (binary waveform file)\n"
                                                      : " (ASCII waveform file)\n");
    for (const auto &[name, value] : wave.facts) head += "# " + name + ": " + one_line(value) + "\n";
    head += column("time", wave.xunit) + "," + column("value", wave.yunit) + "\n";
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();

    const bool binary = !wave.codes.empty();
    if (binary) prepare(wave, texts);
    // Points go through one buffer, written in large pieces.
    static char buffer[1 << 18];
    constexpr std::size_t LINE_MAX = 2 * FORMAT_E3_MAX + 2;
    std::size_t used = 0;
    const std::size_t n = wave.x.size();
    for (std::size_t i = 0; i < n && ok; ++i) {
        char *p = buffer + used;
        if (binary) {
            p = put(p, texts.x[i], wave.x[i], wave.x_digits);
            *p++ = ',';
            p = put(p, texts.y[wave.codes[i]], wave.y[i], wave.y_digits);
        } else {
            p += format_e3(p, wave.x[i], wave.x_digits);
            *p++ = ',';
            p += format_e3(p, wave.y[i], wave.y_digits);
        }
        *p++ = '\n';
        used = std::size_t(p - buffer);
        if (used > sizeof buffer - LINE_MAX) {
            ok = std::fwrite(buffer, 1, used, out) == used;
            used = 0;
        }
    }
    if (ok && used) ok = std::fwrite(buffer, 1, used, out) == used;
    return ok;
}

std::string csv_name_for(const std::string &path) { return path + ".csv"; }

} // namespace view
