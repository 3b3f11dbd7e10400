// Binary waveform files: the preamble text (no line feed), ";:CURVE #", one
// digit n, n digits of the byte count L, L data bytes, one trailing byte.
#include "waveform_parts.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace view
{

namespace
{

constexpr std::string_view CURVE_HEADER = ";:CURVE #";
constexpr int GRID_NONE = 1000;

// The finest decimal place of the values the scale makes: x is a whole
// multiple of XINCR plus XZERO; y a whole multiple of YMULT, less YOFF times
// YMULT, plus YZERO. GRID_NONE when no value fixes it.
int grid_exponent(const Preamble &preamble, std::initializer_list<const char *> terms, const char *offset)
{
    int finest = GRID_NONE, e;
    for (const char *keyword : terms) {
        const PreambleField *f = find_field(preamble, keyword);
        if (f && last_digit_exponent(f->value, e))
            finest = std::min(finest, e);
    }
    int step, off;
    const PreambleField *s = find_field(preamble, *terms.begin());
    const PreambleField *o = offset ? find_field(preamble, offset) : nullptr;
    if (s && o && last_digit_exponent(s->value, step) && last_digit_exponent(o->value, off))
        finest = std::min(finest, step + off);
    return finest;
}

// Digits after the point that print every value of that grid exactly, up
// to the 7 significant digits a 32-bit scale value holds. most: the
// largest magnitude of the values.
int grid_digits(double most, int grid)
{
    if (grid == GRID_NONE || most == 0)
        return grid == GRID_NONE ? 6 : 1;
    int top = int(std::floor(std::log10(most * (1 + 1e-9))));
    return std::clamp(top - grid, 1, 6);
}

int sample_of(const SampleFormat &format, unsigned code)
{
    if (!format.is_signed)
        return int(code);
    return format.bytes == 1 ? int(static_cast<int8_t>(code)) : int(static_cast<int16_t>(code));
}

} // namespace

// Same steps as the logger's ASCII writer: the index difference in
// integers, then doubles in the written order (the library is built
// without fused multiply-add).
double y_of_sample(const ScaleValues &scale, int s)
{
    return (double(s) - double(scale.yoff)) * double(scale.ymult) + double(scale.yzero);
}

namespace
{

// The sign bit of a format's samples (0 for unsigned ones). With it
// flipped, signed samples compare as unsigned numbers do.
unsigned sign_flip(const SampleFormat &format)
{
    return format.is_signed ? (format.bytes == 1 ? 0x80u : 0x8000u) : 0u;
}

// The lowest and highest of count samples (codes, or a block's bytes), in
// one loop without branches for every format, which the compiler makes a
// vector loop.
template <class Code> void sample_range(const Code *codes, std::size_t count, unsigned flip, int &lo, int &hi)
{
    const Code f = Code(flip);
    Code low = Code(codes[0] ^ f), high = low;
    for (std::size_t i = 0; i < count; ++i) {
        const Code flipped = Code(codes[i] ^ f);
        low = std::min(low, flipped);
        high = std::max(high, flipped);
    }
    lo = int(low) - int(flip);
    hi = int(high) - int(flip);
}

// The digits of x and y, from the lowest and highest sample.
void set_grid_digits(const Preamble &preamble, Waveform &wave, int lo, int hi)
{
    const std::size_t points = wave.codes.size();
    // x runs straight from the first point to the last, y from the lowest
    // sample to the highest.
    double x_most = std::max(std::fabs(x_at(wave, 0)), std::fabs(x_at(wave, points - 1)));
    double y_most = std::max(std::fabs(y_of_sample(wave.scale, lo)), std::fabs(y_of_sample(wave.scale, hi)));
    wave.x_digits = grid_digits(x_most, grid_exponent(preamble, { "XINCR", "XZERO" }, nullptr));
    wave.y_digits = grid_digits(y_most, grid_exponent(preamble, { "YMULT", "YZERO" }, "YOFF"));
}

} // namespace

void set_grid_digits(const Preamble &preamble, Waveform &wave)
{
    if (wave.codes.empty())
        return;
    int lo, hi;
    sample_range(wave.codes.data(), wave.codes.size(), sign_flip(wave.format), lo, hi);
    set_grid_digits(preamble, wave, lo, hi);
}

std::size_t find_curve_header(std::string_view bytes)
{
    char quote = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (quote) {
            if (c == quote)
                quote = 0;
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

bool parse_binary(std::string_view bytes, std::size_t curve_header, Waveform &wave, std::string &error)
{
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
    if (!read_sample_format(preamble, length, format, error) || !read_scale_values(preamble, scale, error))
        return false;
    if (length % format.bytes != 0) {
        error = "curve block of " + std::to_string(length) + " bytes does not hold whole " +
                std::to_string(format.bytes) + "-byte points";
        return false;
    }
    take_preamble_facts(preamble, wave);
    wave.preamble = std::string(bytes.substr(0, curve_header));

    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data() + pos);
    long points = length / format.bytes;
    wave.format = format;
    wave.scale = scale;
    int lo, hi;
    if (format.bytes == 1) {
        wave.codes.assign(data, data + points); // each byte widened, none set twice
        sample_range(data, std::size_t(points), sign_flip(format), lo, hi);
    } else {
        wave.codes.resize(std::size_t(points));
        uint16_t *codes = wave.codes.data();
        if (!format.msb_first && std::endian::native == std::endian::little)
            std::memcpy(codes, data, std::size_t(points) * 2); // already as this machine holds them
        else if (format.msb_first)
            for (long i = 0; i < points; ++i)
                codes[i] = uint16_t(data[2 * i] << 8 | data[2 * i + 1]);
        else
            for (long i = 0; i < points; ++i)
                codes[i] = uint16_t(data[2 * i + 1] << 8 | data[2 * i]);
        sample_range(codes, std::size_t(points), sign_flip(format), lo, hi);
    }
    set_grid_digits(preamble, wave, lo, hi);
    return true;
}

std::size_t point_count(const Waveform &wave)
{
    return wave.codes.empty() ? wave.x.size() : wave.codes.size();
}

double x_at(const Waveform &wave, std::size_t i)
{
    return wave.codes.empty() ? wave.x[i] : x_of_index(wave.scale, i);
}

double x_of_index(const ScaleValues &scale, std::size_t i)
{
    return double(int64_t(i) - scale.pt_off) * double(scale.xincr) + double(scale.xzero);
}

double y_of_code(const Waveform &wave, unsigned code)
{
    return y_of_sample(wave.scale, sample_of(wave.format, code));
}

double y_at(const Waveform &wave, std::size_t i)
{
    return wave.codes.empty() ? wave.y[i] : y_of_code(wave, wave.codes[i]);
}

} // namespace view
