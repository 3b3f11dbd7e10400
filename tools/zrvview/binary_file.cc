// Binary waveform files: the preamble text (no line feed), ";:CURVE #", one
// digit n, n digits of the byte count L, L data bytes, one trailing byte.
#include "waveform_parts.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace view {

namespace {

constexpr std::string_view CURVE_HEADER = ";:CURVE #";
constexpr int GRID_NONE = 1000;

// The finest decimal place of the values the scale makes: x is a whole
// multiple of XINCR plus XZERO; y a whole multiple of YMULT, less YOFF times
// YMULT, plus YZERO. GRID_NONE when no value fixes it.
int grid_exponent(const Preamble &preamble, std::initializer_list<const char *> terms,
                  const char *offset) {
    int finest = GRID_NONE, e;
    for (const char *keyword : terms) {
        const PreambleField *f = find_field(preamble, keyword);
        if (f && last_digit_exponent(f->value, e)) finest = std::min(finest, e);
    }
    int step, off;
    const PreambleField *s = find_field(preamble, *terms.begin());
    const PreambleField *o = offset ? find_field(preamble, offset) : nullptr;
    if (s && o && last_digit_exponent(s->value, step) && last_digit_exponent(o->value, off))
        finest = std::min(finest, step + off);
    return finest;
}

// Digits after the point that print every value of that grid exactly, up
// to the 7 significant digits a 32-bit scale value holds.
int grid_digits(const std::vector<double> &values, int grid) {
    double most = 0;
    for (double v : values) most = std::max(most, std::fabs(v));
    if (grid == GRID_NONE || most == 0) return grid == GRID_NONE ? 6 : 1;
    int top = int(std::floor(std::log10(most * (1 + 1e-9))));
    return std::clamp(top - grid, 1, 6);
}

} // namespace

std::size_t find_curve_header(std::string_view bytes) {
    char quote = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '\n') {
            return std::string_view::npos; // a preamble never holds a line feed
        } else if (c == ';' && bytes.substr(i, CURVE_HEADER.size()) == CURVE_HEADER) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool parse_binary(std::string_view bytes, std::size_t curve_header, Waveform &wave,
                  std::string &error) {
    wave.kind = FileKind::binary;
    std::size_t pos = curve_header + CURVE_HEADER.size();
    if (pos >= bytes.size()) {
        error = "truncated curve block: the file ends after \";:CURVE #\"";
        return false;
    }
    char digit = bytes[pos++];
    if (digit < '1' || digit > '9') {
        error = "curve block is not a definite-length block (no digit 1 to 9 after '#')";
        return false;
    }
    int digits = digit - '0';
    if (bytes.size() - pos < std::size_t(digits)) {
        error = "truncated curve block: the file ends inside the byte count";
        return false;
    }
    long length = 0;
    for (int i = 0; i < digits; ++i) {
        char c = bytes[pos++];
        if (c < '0' || c > '9') {
            error = "curve block's byte count holds a character that is no digit";
            return false;
        }
        length = length * 10 + (c - '0');
    }
    std::size_t present = bytes.size() - pos;
    if (present < std::size_t(length)) {
        error = "truncated curve block: " + std::to_string(length) + " data bytes announced, " +
                std::to_string(present) + " present";
        return false;
    }
    if (length == 0) {
        error = "curve block holds no data";
        return false;
    }
    // The trailing byte (the separator or line feed the instrument sent
    // after the block) carries nothing; its absence is no loss either.

    Preamble preamble = parse_preamble(bytes.substr(0, curve_header));
    SampleFormat format;
    ScaleValues scale;
    if (!read_sample_format(preamble, length, format, error) ||
        !read_scale_values(preamble, scale, error))
        return false;
    if (length % format.bytes != 0) {
        error = "curve block of " + std::to_string(length) + " bytes does not hold whole " +
                std::to_string(format.bytes) + "-byte points";
        return false;
    }
    take_preamble_facts(preamble, wave);

    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data() + pos);
    long points = length / format.bytes;
    wave.format = format;
    wave.scale = scale;
    wave.codes.resize(points);
    wave.x.resize(points);
    wave.y.resize(points);
    const double xincr = scale.xincr, xzero = scale.xzero;
    const double ymult = scale.ymult, yoff = scale.yoff, yzero = scale.yzero;
    for (long i = 0; i < points; ++i) {
        unsigned code = data[i];
        if (format.bytes == 2) {
            unsigned first = data[2 * i], second = data[2 * i + 1];
            code = format.msb_first ? first << 8 | second : second << 8 | first;
        }
        wave.codes[i] = uint16_t(code);
        int s = !format.is_signed  ? int(code)
                : format.bytes == 1 ? int(static_cast<int8_t>(code))
                                    : int(static_cast<int16_t>(code));
        // Same steps as the logger's ASCII writer: the index difference in
        // integers, then doubles in the written order.
        wave.x[i] = double(int64_t(i) - scale.pt_off) * xincr + xzero;
        wave.y[i] = (double(s) - yoff) * ymult + yzero;
    }
    wave.x_digits = grid_digits(wave.x, grid_exponent(preamble, {"XINCR", "XZERO"}, nullptr));
    wave.y_digits = grid_digits(wave.y, grid_exponent(preamble, {"YMULT", "YZERO"}, "YOFF"));
    return true;
}

} // namespace view
