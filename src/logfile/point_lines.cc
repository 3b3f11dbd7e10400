#include "logfile/point_lines.h"

#include <algorithm>
#include <cstring>

#include "base/families.h"

namespace {

// The x column is kept for reuse up to this many points (64 MiB of texts).
constexpr int64_t X_TEXTS_LIMIT = int64_t {1} << 22;

int64_t point_count(const LogRun &run)
{
    if (run.record_bytes <= 0)
        return 0;
    return run.width == 1 ? run.record_bytes : (int64_t {run.record_bytes} + 1) / 2;
}

// Lines a channel position's files have in all, from which on its two-byte
// codes get every y text made at once: most of them occur.
constexpr int64_t MANY_LINES = 16384;

} // namespace

LineFormat line_format(const LogRun &run)
{
    const Family &family = family_of(run);
    const int x_precision = run.record_bytes > 15000 ? family.x_digits_long_record : family.x_digits;
    return {x_precision, run.width == 1 ? family.y_digits_one_byte : family.y_digits_two_byte};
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
    return static_cast<double>(n - int64_t {run.pt_off[c]}) * static_cast<double>(run.xincr[c]);
}

double point_y(const LogRun &run, int c, int32_t s)
{
    const double scaled = (static_cast<double>(s) - static_cast<double>(run.yoff[c])) * static_cast<double>(run.ymult[c]);
    if (run.width == 1 && !family_of(run).one_byte_y_adds_yzero)
        return scaled;
    return scaled + static_cast<double>(run.yzero[c]);
}

namespace {

// What the texts of channel position c are made from.
struct PointTexts {
    const LogRun *run;
    int c;
    LineFormat format;
};

void make_x_text(const void *context, std::size_t n, NumberText &slot)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    make_text(slot, point_x(*t.run, t.c, static_cast<int64_t>(n)), t.format.x_precision, ',');
}

void make_y_text(const void *context, std::size_t code, NumberText &slot)
{
    const PointTexts &t = *static_cast<const PointTexts *>(context);
    const unsigned char bytes[2] = { static_cast<unsigned char>(code & 0xFF), static_cast<unsigned char>(code >> 8) };
    make_text(slot, point_y(*t.run, t.c, sample_at(bytes, t.run->width, 0)), t.format.y_precision, '\n');
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Bit for bit: 0 and -0 give different texts.
bool same_x_scale(const LogRun &run, int a, int b)
{
    return same_bits(run.xincr[a], run.xincr[b]) && same_bits(run.xzero[a], run.xzero[b]) &&
           run.pt_off[a] == run.pt_off[b];
}

bool same_y_scale(const LogRun &run, int a, int b)
{
    return same_bits(run.yoff[a], run.yoff[b]) && same_bits(run.ymult[a], run.ymult[b]) &&
           same_bits(run.yzero[a], run.yzero[b]);
}

// The texts are kept for the whole run and made at once where most of them
// will be needed (x always, y of one-byte codes always, y of two-byte codes
// when the channel position has many lines); the others as the lines need
// them. An earlier channel position's columns serve where they fit.
void prepare(const LogRun &run, const PointTexts &context, ChannelTexts (&all)[MAX_CHANNELS], bool reuse_x)
{
    const int c = context.c;
    ChannelTexts &texts = all[c];
    texts.prepared = true;
    texts.x_used = &texts.x;
    texts.y_used = &texts.y;
    for (int earlier = 0; earlier < c; ++earlier) {
        if (!all[earlier].prepared)
            continue;
        if (all[earlier].x_used->texts && same_x_scale(run, c, earlier) && texts.x_used == &texts.x)
            texts.x_used = all[earlier].x_used;
        if (all[earlier].y_used->texts && same_y_scale(run, c, earlier) && texts.y_used == &texts.y)
            texts.y_used = all[earlier].y_used;
    }
    const std::size_t codes = run.width == 1 ? 256 : 65536;
    if (texts.y_used == &texts.y) {
        if (run.width == 1 || point_count(run) * (run.curve_count / std::max(1, run.channels)) >= MANY_LINES)
            fill_column(texts.y, codes, make_y_text, &context);
        else
            reset_column(texts.y, codes);
    }
    const int64_t points = point_count(run);
    if (texts.x_used == &texts.x && reuse_x && points <= X_TEXTS_LIMIT)
        fill_column(texts.x, static_cast<std::size_t>(points), make_x_text, &context);
}

} // namespace

void write_point_lines(const LogRun &run, int c, const unsigned char *curve, ChannelTexts (&all)[MAX_CHANNELS],
                       bool reuse_x, TextBlock &out, const unsigned char *next_curve)
{
    // Every channel position's texts at the first file, so that the next
    // file's lines can be filled while this one's are written.
    static PointTexts contexts[MAX_CHANNELS];
    for (int k = 0; k < run.channels && k < MAX_CHANNELS; ++k)
        if (!all[k].prepared) {
            contexts[k] = { &run, k, line_format(run) };
            prepare(run, contexts[k], all, reuse_x);
        }
    const PointTexts &context = contexts[c];
    ChannelTexts &texts = all[c];
    TextColumn &x = *texts.x_used;
    TextColumn &y = *texts.y_used;
    if (x.texts && y.texts) {
        const int next_c = (c + 1) % run.channels;
        const ChannelTexts &following = all[next_c];
        const LinesAhead next { { following.x_used, following.y_used, make_x_text, make_y_text, &contexts[next_c] },
                                next_curve, run.width, point_count(run) };
        put_lines(out, { &x, &y, make_x_text, make_y_text, &context }, curve, run.width, point_count(run),
                  next_curve && following.x_used->texts && following.y_used->texts ? &next : nullptr);
        return;
    }

    // Not every text kept (one acquisition, or no memory for them): the
    // others are formatted in place.
    NumberText *y_texts = y.texts.get();
    const int step = run.width == 1 ? 1 : 2;
    int64_t n = 0;
    for (int64_t p = 0; p < run.record_bytes; p += step, ++n) {
        char *at = line_at(out);
        if (!at)
            return;
        at = put_number(at, point_x(run, c, n), context.format.x_precision, ',');
        const unsigned key = step == 1 ? curve[p] : curve[p] | unsigned {curve[p + 1]} << 8;
        if (y_texts) {
            NumberText &slot = y_texts[key];
            if (slot.length == 0)
                make_y_text(&context, key, slot);
            at = put_text(at, slot);
        } else {
            at = put_number(at, point_y(run, c, sample_at(curve, run.width, p)), context.format.y_precision, '\n');
        }
        out.used = static_cast<std::size_t>(at - out.data);
    }
}
