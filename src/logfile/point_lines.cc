#include "logfile/point_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/families.h"

namespace
{

// The x column is kept for reuse up to this many points (64 MiB of texts).
constexpr int64_t X_TEXTS_LIMIT = int64_t { 1 } << 22;

int64_t point_count(const LogRun &run)
{
    if (run.record_bytes <= 0)
        return 0;
    return run.width == 1 ? run.record_bytes : (int64_t { run.record_bytes } + 1) / 2;
}

// Lines a column of y texts serves in all, from which on its two-byte
// codes get their y texts made at once: below, they repeat too seldom to pay
// for a column. Up to CENSUS_LINES only the codes that occur are made (found
// by a pass over the curves, cheaper than making the texts of the codes that
// never occur); from there on most codes occur and every text is made.
constexpr int64_t MANY_LINES = 16384;
constexpr int64_t CENSUS_LINES = 262144;

} // namespace

LineFormat line_format(const LogRun &run)
{
    const Family &family = family_of(run);
    const int x_precision = run.record_bytes > 15000 ? family.x_digits_long_record : family.x_digits;
    return { x_precision, run.width == 1 ? family.y_digits_one_byte : family.y_digits_two_byte };
}

int32_t sample_at(const unsigned char *curve, int width, int64_t p)
{
    if (width == 1)
        return static_cast<signed char>(curve[p]);
    return 256 * static_cast<signed char>(curve[p + 1]) + curve[p];
}

double point_x(const LogRun &run, int c, int64_t n)
{
    if (family_of(run).x_origin == XOrigin::xzero) {
        const double scaled = static_cast<double>(n) * static_cast<double>(run.xincr[c]);
        return scaled + static_cast<double>(run.xzero[c]);
    }
    // 64-bit difference: no pt_off can overflow it.
    return static_cast<double>(n - int64_t { run.pt_off[c] }) * static_cast<double>(run.xincr[c]);
}

double point_y(const LogRun &run, int c, int32_t s)
{
    const double scaled =
        (static_cast<double>(s) - static_cast<double>(run.yoff[c])) * static_cast<double>(run.ymult[c]);
    if (run.width == 1 && !family_of(run).one_byte_y_adds_yzero)
        return scaled;
    return scaled + static_cast<double>(run.yzero[c]);
}

namespace
{

// point_x and point_y with the scale values looked up before: the same
// steps, each rounded to double in the same order.
double x_of_point(const PointTexts &t, std::size_t n)
{
    const auto i = static_cast<int64_t>(n);
    return t.x_from_xzero ? static_cast<double>(i) * t.xincr + t.xzero
                          : static_cast<double>(i - t.pt_off) * t.xincr;
}

void make_x_text(const void *context, std::size_t n, NumberText &slot)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    make_text(slot, x_of_point(t, n), t.format.x_precision, ',');
}

// y of code i: two-byte y texts are kept by s + 32768 (and the column's
// shift, below), one-byte ones by the byte.
double y_of_code(const PointTexts &t, std::size_t i)
{
    const int32_t s = t.run->width == 1 ? static_cast<signed char>(i) : static_cast<int32_t>(i) - 32768;
    const double scaled = (static_cast<double>(s) - t.yoff) * t.ymult;
    return t.y_adds_yzero ? scaled + t.yzero : scaled;
}

void make_y_text(const void *context, std::size_t i, NumberText &slot)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    make_text(slot, y_of_code(t, i), t.format.y_precision, '\n');
}

void make_x_texts(const void *context, std::size_t begin, std::size_t end, NumberText *slots)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    make_texts_of(slots, begin, end, t.format.x_precision, ',',
                  [&t](std::size_t n) { return x_of_point(t, n); });
}

void make_y_texts(const void *context, std::size_t begin, std::size_t end, NumberText *slots)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    make_texts_of(slots, begin, end, t.format.y_precision, '\n',
                  [&t](std::size_t i) { return y_of_code(t, i); });
}

// The y texts of count codes, into slots of the lines' own.
void make_ys(const void *context, const unsigned *codes, std::size_t count, NumberText *slots)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    make_texts_of(slots, 0, count, t.format.y_precision, '\n',
                  [&t, codes](std::size_t j) { return y_of_code(t, codes[j]); });
}

// The two-byte codes that occur in the curves of the channel positions of
// group g, each position's codes shifted as its slots are in the shared
// column: bit i of the result is slot i. Null when memory is short.
std::unique_ptr<uint64_t[]> codes_in_use(const LogRun &run, const int (&group)[MAX_CHANNELS], int g,
                                         const ChannelTexts (&all)[MAX_CHANNELS], std::size_t codes)
{
    std::unique_ptr<uint64_t[]> wanted(new (std::nothrow) uint64_t[(codes + 63) / 64]());
    if (!wanted)
        return wanted;
    const int64_t points = point_count(run);
    for (int c = g; c < run.channels; ++c) {
        if (group[c] != g)
            continue;
        const std::size_t shift = all[c].y_shift;
        for (int i = c; i < run.curve_count; i += run.channels) {
            const unsigned char *curve = run.curves[i];
            for (int64_t n = 0; n < points; ++n) {
                const std::size_t slot =
                    ((curve[2 * n] | std::size_t { curve[2 * n + 1] } << 8) ^ 0x8000) + shift;
                wanted[slot / 64] |= uint64_t { 1 } << (slot % 64);
            }
        }
    }
    return wanted;
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Offsets that shift a column: whole numbers, small enough that a shift
// stays within a curve's length or a code range.
bool whole(float v) { return std::fabs(v) <= 1e6f && v == std::trunc(v); }

// x of channel position a at point n is x of b at point n + shift when
// both subtract their PT_OFF from the index and have the same XINCR (bit for
// bit: 0 and -0 give different texts); with XZERO, only alike values share.
bool x_alike(const LogRun &run, int a, int b)
{
    if (!same_bits(run.xincr[a], run.xincr[b]))
        return false;
    if (family_of(run).x_origin == XOrigin::xzero)
        return same_bits(run.xzero[a], run.xzero[b]);
    return true;
}

// y of a at s is y of b at s + shift with the same YMULT and YZERO and
// whole YOFFs (s - YOFF is then exact), or the same YOFF. One-byte columns
// are shared only when alike.
bool y_alike(const LogRun &run, int a, int b)
{
    if (!same_bits(run.ymult[a], run.ymult[b]) || !same_bits(run.yzero[a], run.yzero[b]))
        return false;
    if (same_bits(run.yoff[a], run.yoff[b]))
        return true;
    return run.width != 1 && whole(run.yoff[a]) && whole(run.yoff[b]);
}

// How far the slots of a position with YOFF low lie from those of the
// column's owner (YOFF high): a group's YOFFs are all alike (any value, even
// one that is not finite: no shift) or all whole.
std::size_t yoff_shift(float high, float low)
{
    return whole(high) && whole(low) ? static_cast<std::size_t>(high - low) : 0;
}

// The channel positions whose texts one column gives: group[c] is the
// first position of c's group.
template <class Alike> void group_positions(const LogRun &run, int (&group)[MAX_CHANNELS], Alike alike)
{
    for (int c = 0; c < run.channels; ++c) {
        group[c] = c;
        for (int g = 0; g < c; ++g)
            if (group[g] == g && alike(run, c, g)) {
                group[c] = g;
                break;
            }
    }
}

// The position of group g with the highest value (the owner of the group's
// column: every other position's slots lie a shift of value - low further
// in) and the group's lowest value.
template <class T> struct Span {
    int owner;
    T low;
};
template <class T>
Span<T> group_span(const LogRun &run, const int (&group)[MAX_CHANNELS], int g, const T *values)
{
    Span<T> span { g, values[g] };
    for (int c = g; c < run.channels; ++c)
        if (group[c] == g) {
            span.low = std::min(span.low, values[c]);
            if (values[c] > values[span.owner])
                span.owner = c;
        }
    return span;
}

// The texts are kept for the whole run and made at once where most of them
// will be needed (x always, y of one-byte codes always, y of two-byte codes
// when the channel position has many lines); the others as the lines need
// them. Channel positions whose texts differ only by a shift of the index
// (PT_OFF, or whole YOFFs) share one column, made with the scale values of
// the position that needs no shift; its size covers every position's range.
// A stream (curves unknown: acquisitions given, x always) makes every text
// its lines need without looking at a curve.
struct Plan {
    bool reuse_x;
    bool y_per_line;
    int acquisitions; // a stream's; 0: the run's curves
};

void prepare_all(Writer &writer, const LogRun &run, ChannelTexts (&all)[MAX_CHANNELS], const Plan &plan)
{
    const int64_t points = point_count(run);
    const bool stream = plan.acquisitions > 0;
    const int64_t acquisitions = stream ? plan.acquisitions : run.curve_count / std::max(1, run.channels);
    int group[MAX_CHANNELS];
    group_positions(run, group, [](const LogRun &r, int a, int b) { return y_alike(r, a, b); });
    for (int g = 0; g < run.channels; ++g) {
        if (group[g] != g)
            continue;
        const Span<float> span = group_span(run, group, g, run.yoff);
        const int owner = span.owner;
        const std::size_t spread = yoff_shift(run.yoff[owner], span.low);
        const std::size_t codes = run.width == 1 ? 256 : 65536 + spread;
        TextColumn &column = all[owner].y;
        int sharing = 0;
        for (int c = g; c < run.channels; ++c)
            if (group[c] == g) {
                all[c].y_used = &column;
                all[c].y_shift = yoff_shift(run.yoff[owner], run.yoff[c]);
                ++sharing;
            }
        // The lines the column serves, in the files of every position that
        // shares it; two-byte samples in few lines have theirs made with
        // the lines.
        const int64_t lines = points * acquisitions * sharing;
        if (run.width == 1 || lines >= CENSUS_LINES)
            fill_column(writer, column, codes, make_y_texts, &all[owner].context);
        else if (lines >= MANY_LINES && !plan.y_per_line)
            if (const auto wanted = codes_in_use(run, group, g, all, codes))
                fill_column_wanted(writer, column, codes, wanted.get(), make_y_text, &all[owner].context);
    }
    const bool pt_off_shifts = family_of(run).x_origin != XOrigin::xzero;
    group_positions(run, group, [](const LogRun &r, int a, int b) { return x_alike(r, a, b); });
    for (int g = 0; g < run.channels; ++g) {
        if (group[g] != g)
            continue;
        const Span<int32_t> span = group_span(run, group, g, run.pt_off);
        const int owner = span.owner;
        const int64_t spread = pt_off_shifts ? int64_t { run.pt_off[owner] } - span.low : 0;
        // Positions too far apart keep columns of their own.
        const bool shared = spread <= points;
        for (int c = g; c < run.channels; ++c) {
            if (group[c] != g)
                continue;
            const int o = shared ? owner : c;
            all[c].x_used = &all[o].x;
            all[c].x_shift =
                pt_off_shifts && shared ? static_cast<std::size_t>(run.pt_off[o] - run.pt_off[c]) : 0;
            const int64_t size = points + (shared ? spread : 0);
            if (o == c && (stream || (plan.reuse_x && size <= X_TEXTS_LIMIT)))
                fill_column(writer, all[c].x, static_cast<std::size_t>(size), make_x_texts, &all[c].context);
        }
    }
    for (int c = 0; c < run.channels; ++c)
        all[c].prepared = true;
}

void prepare_once(Writer &writer, const LogRun &run, ChannelTexts (&all)[MAX_CHANNELS], const Plan &plan)
{
    if (all[0].prepared)
        return;
    const Family &family = family_of(run);
    for (int k = 0; k < run.channels; ++k)
        all[k].context = { &run,
                           k,
                           line_format(run),
                           family.x_origin == XOrigin::xzero,
                           run.width != 1 || family.one_byte_y_adds_yzero,
                           static_cast<double>(run.xincr[k]),
                           static_cast<double>(run.xzero[k]),
                           static_cast<double>(run.yoff[k]),
                           static_cast<double>(run.ymult[k]),
                           static_cast<double>(run.yzero[k]),
                           int64_t { run.pt_off[k] } };
    prepare_all(writer, run, all, plan);
}

} // namespace

void prepare_point_texts(Writer &writer, const LogRun &run, ChannelTexts (&all)[MAX_CHANNELS], bool reuse_x,
                         bool y_per_line)
{
    prepare_once(writer, run, all, { reuse_x, y_per_line, 0 });
}

bool prepare_stream_texts(Writer &writer, const LogRun &run, ChannelTexts (&all)[MAX_CHANNELS],
                          int acquisitions)
{
    prepare_once(writer, run, all, { true, true, std::max(1, acquisitions) });
    for (int c = 0; c < run.channels; ++c)
        if (!lines_ready(point_line_texts(c, all), point_count(run)))
            return false;
    return true;
}

LineTexts point_line_texts(int c, const ChannelTexts (&all)[MAX_CHANNELS])
{
    const ChannelTexts &texts = all[c];
    return { texts.x_used,   texts.y_used,  make_x_text,   make_y_text,
             &texts.context, texts.x_shift, texts.y_shift, make_ys };
}

int64_t point_lines_count(const LogRun &run) { return point_count(run); }

void write_point_lines(Writer &writer, const LogRun &run, int c, const unsigned char *curve,
                       ChannelTexts (&all)[MAX_CHANNELS], bool reuse_x, TextBlock &out,
                       const unsigned char *next_curve)
{
    // Every channel position's texts at the first file, so that the next
    // file's lines can be filled while this one's are written.
    prepare_point_texts(writer, run, all, reuse_x, false);
    const PointTexts &context = all[c].context;
    ChannelTexts &texts = all[c];
    TextColumn &x = *texts.x_used;
    TextColumn &y = *texts.y_used;
    if (x.texts && y.texts) {
        const int next_c = (c + 1) % run.channels;
        const ChannelTexts &following = all[next_c];
        const LinesAhead next { point_line_texts(next_c, all), next_curve, run.width, point_count(run) };
        put_lines(out, point_line_texts(c, all), curve, run.width, point_count(run),
                  next_curve && following.x_used->texts && following.y_used->texts ? &next : nullptr);
        return;
    }

    // Not every text kept (one acquisition, two-byte samples in few lines,
    // or no memory for them): the others are formatted in place.
    NumberText *y_texts = y.texts ? y.texts.get() + texts.y_shift : nullptr;
    const NumberText *x_texts = x.texts ? x.texts.get() + texts.x_shift : nullptr;
    const int step = run.width == 1 ? 1 : 2;
    int64_t n = 0;
    for (int64_t p = 0; p < run.record_bytes; p += step, ++n) {
        char *at = line_at(out);
        if (!at)
            return;
        at = x_texts ? put_text(at, x_texts[n])
                     : put_number(at, point_x(run, c, n), context.format.x_precision, ',');
        const unsigned key = step == 1 ? curve[p] : (curve[p] | unsigned { curve[p + 1] } << 8) ^ 0x8000;
        if (y_texts) {
            NumberText &slot = y_texts[key];
            if (slot.length == 0)
                make_y_text(&context, key, slot);
            at = put_text(at, slot);
        } else {
            at = put_number(at, point_y(run, c, sample_at(curve, run.width, p)), context.format.y_precision,
                            '\n');
        }
        out.used = static_cast<std::size_t>(at - out.data);
    }
}
