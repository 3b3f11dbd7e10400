#include "logfile/point_lines.h"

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

void prepare(const LogRun &run, int c, ChannelTexts &texts, bool reuse_x, int x_precision, int y_precision)
{
    texts.prepared = true;
    // The 256 one-byte texts are made at once; the 65536 of two-byte samples
    // as the samples appear.
    if (reset_column(texts.y, run.width == 1 ? 256 : 65536) && run.width == 1)
        make_texts(texts.y, 256, y_precision, '\n',
                   [&](std::size_t byte) { return point_y(run, c, static_cast<signed char>(byte)); });
    const int64_t points = point_count(run);
    if (!reuse_x || points > X_TEXTS_LIMIT)
        return;
    if (reset_column(texts.x, static_cast<std::size_t>(points)))
        make_texts(texts.x, static_cast<std::size_t>(points), x_precision, ',',
                   [&](std::size_t n) { return point_x(run, c, static_cast<int64_t>(n)); });
}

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

void write_point_lines(const LogRun &run, int c, const unsigned char *curve, ChannelTexts &texts, bool reuse_x,
                       TextBlock &out)
{
    const LineFormat format = line_format(run);
    if (!texts.prepared)
        prepare(run, c, texts, reuse_x, format.x_precision, format.y_precision);
    const NumberText *x_texts = texts.x.texts.get();
    NumberText *y_texts = texts.y.texts.get();
    if (x_texts && y_texts && run.width == 1) {
        put_lines(out, x_texts, y_texts, curve, 1, point_count(run));
        return;
    }

    const int step = run.width == 1 ? 1 : 2;
    int64_t n = 0;
    for (int64_t p = 0; p < run.record_bytes; p += step, ++n) {
        char *at = line_at(out);
        if (!at)
            return;
        if (x_texts)
            at = put_text(at, x_texts[n]);
        else
            at = put_number(at, point_x(run, c, n), format.x_precision, ',');
        const unsigned key = step == 1 ? curve[p] : curve[p] | unsigned {curve[p + 1]} << 8;
        if (y_texts) {
            NumberText &y = y_texts[key];
            if (y.length == 0)
                make_text(y, point_y(run, c, sample_at(curve, run.width, p)), format.y_precision, '\n');
            at = put_text(at, y);
        } else {
            at = put_number(at, point_y(run, c, sample_at(curve, run.width, p)), format.y_precision, '\n');
        }
        out.used = static_cast<std::size_t>(at - out.data);
    }
}
