#include "logfile/point_lines.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "logfile/number_format.h"
#include "logfile/waveform_file.h"

// Every difference, product and sum is its own rounding step to double: no
// fused multiply-add, and on 32-bit x86 (the Windows program) SSE2 rather
// than the x87 unit, whose extended precision would round twice.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#if defined(__i386__)
#pragma GCC target("sse2,fpmath=sse")
#endif
#elif defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace {

// The x column is kept for reuse up to this many points (64 MiB of texts).
constexpr int64_t X_TEXTS_LIMIT = int64_t {1} << 22;

// Room a line needs in the block when both numbers are formatted in place.
constexpr std::size_t LINE_ROOM = 2 * FORMAT_E3_MAX + 2;

void format_text(NumberText &slot, double v, int precision, char separator)
{
    char text[FORMAT_E3_MAX + 1];
    std::size_t n = format_e3(text, v, precision);
    text[n++] = separator;
    std::memcpy(slot.text, text, sizeof slot.text);
    slot.length = static_cast<unsigned char>(n);
}

int64_t point_count(const LogRun &run)
{
    if (run.record_bytes <= 0)
        return 0;
    return run.width == 1 ? run.record_bytes : (int64_t {run.record_bytes} + 1) / 2;
}

void prepare(const LogRun &run, int c, ChannelTexts &texts, bool reuse_x, int x_precision, int y_precision)
{
    texts.prepared = true;
    // The 256 one-byte texts are made at once; the 65536 of two-byte samples
    // as the samples appear.
    texts.y.reset(new (std::nothrow) NumberText[run.width == 1 ? 256 : 65536]());
    if (texts.y && run.width == 1)
        for (int byte = 0; byte < 256; ++byte)
            format_text(texts.y[byte], point_y(run, c, static_cast<signed char>(byte)), y_precision, '\n');
    const int64_t points = point_count(run);
    if (!reuse_x || points > X_TEXTS_LIMIT)
        return;
    texts.x.reset(new (std::nothrow) NumberText[static_cast<std::size_t>(points)]);
    if (texts.x)
        for (int64_t n = 0; n < points; ++n)
            format_text(texts.x[n], point_x(run, c, n), x_precision, ',');
}

// Copies a whole slot (a fixed-size move) and advances by its length; the
// block keeps LINE_ROOM spare bytes, so the overhang is harmless.
char *put_text(char *at, const NumberText &t)
{
    std::memcpy(at, t.text, sizeof t.text);
    return at + t.length;
}

} // namespace

LineFormat line_format(const LogRun &run)
{
    if (run.family == FAMILY_2)
        return {3, run.width == 1 ? 2 : 6};
    const int x_precision = run.record_bytes > 15000 ? 5 : 3;
    return {x_precision, run.width == 1 ? 3 : 6};
}

int32_t sample_at(const unsigned char *curve, int width, int64_t p)
{
    if (width == 1)
        return static_cast<signed char>(curve[p]);
    return 256 * static_cast<signed char>(curve[p + 1]) + curve[p];
}

double point_x(const LogRun &run, int c, int64_t n)
{
    if (run.family == FAMILY_2) {
        const double scaled = static_cast<double>(n) * static_cast<double>(run.xincr[c]);
        return scaled + static_cast<double>(run.xzero[c]);
    }
    // 64-bit difference: no pt_off can overflow it.
    return static_cast<double>(n - int64_t {run.pt_off[c]}) * static_cast<double>(run.xincr[c]);
}

double point_y(const LogRun &run, int c, int32_t s)
{
    const double scaled = (static_cast<double>(s) - static_cast<double>(run.yoff[c])) * static_cast<double>(run.ymult[c]);
    if (run.family == FAMILY_2 && run.width == 1)
        return scaled;
    return scaled + static_cast<double>(run.yzero[c]);
}

void block_flush(OutputBlock &out)
{
    if (out.ok && out.used > 0)
        out.ok = write_waveform_bytes(*out.run, out.data, out.used);
    out.used = 0;
}

void block_put(OutputBlock &out, const void *bytes, std::size_t count)
{
    if (out.used + count + LINE_ROOM > out.size)
        block_flush(out);
    if (count + LINE_ROOM > out.size) {
        if (out.ok)
            out.ok = write_waveform_bytes(*out.run, bytes, count);
        return;
    }
    std::memcpy(out.data + out.used, bytes, count);
    out.used += count;
}

namespace {

// The common case, every text at hand: two fixed-size copies a line, and the
// room checked once per run of lines that surely fits.
void copy_lines(const NumberText *x_texts, const NumberText *y_texts, const unsigned char *curve, int64_t count,
                OutputBlock &out)
{
    constexpr std::size_t longest_line = 2 * sizeof(NumberText::text);
    int64_t n = 0;
    while (n < count && out.ok) {
        const std::size_t room = out.size - out.used - LINE_ROOM;
        const int64_t fit = std::min<int64_t>(count - n, static_cast<int64_t>(room / longest_line));
        char *at = out.data + out.used;
        for (const int64_t end = n + fit; n < end; ++n) {
            at = put_text(at, x_texts[n]);
            at = put_text(at, y_texts[curve[n]]);
        }
        out.used = static_cast<std::size_t>(at - out.data);
        if (n < count)
            block_flush(out);
    }
}

} // namespace

void write_point_lines(const LogRun &run, int c, const unsigned char *curve, ChannelTexts &texts, bool reuse_x,
                       OutputBlock &out)
{
    const LineFormat format = line_format(run);
    if (!texts.prepared)
        prepare(run, c, texts, reuse_x, format.x_precision, format.y_precision);
    const NumberText *x_texts = texts.x.get();
    NumberText *y_texts = texts.y.get();
    if (x_texts && y_texts && run.width == 1) {
        copy_lines(x_texts, y_texts, curve, point_count(run), out);
        return;
    }

    const int step = run.width == 1 ? 1 : 2;
    const std::size_t limit = out.size - LINE_ROOM;
    char *at = out.data + out.used;
    int64_t n = 0;
    for (int64_t p = 0; p < run.record_bytes; p += step, ++n) {
        if (static_cast<std::size_t>(at - out.data) > limit) {
            out.used = static_cast<std::size_t>(at - out.data);
            block_flush(out);
            if (!out.ok)
                return;
            at = out.data;
        }
        if (x_texts) {
            at = put_text(at, x_texts[n]);
        } else {
            at += format_e3(at, point_x(run, c, n), format.x_precision);
            *at++ = ',';
        }
        const unsigned key = step == 1 ? curve[p] : curve[p] | unsigned {curve[p + 1]} << 8;
        if (y_texts) {
            NumberText &y = y_texts[key];
            if (y.length == 0)
                format_text(y, point_y(run, c, sample_at(curve, run.width, p)), format.y_precision, '\n');
            at = put_text(at, y);
        } else {
            at += format_e3(at, point_y(run, c, sample_at(curve, run.width, p)), format.y_precision);
            *at++ = '\n';
        }
    }
    out.used = static_cast<std::size_t>(at - out.data);
}
