#include "plot.h"

#include "logger_name.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

namespace view
{
namespace
{

// Channel colours as on a scope screen (CH1 to CH4), then more for extra
// traces in one row.
constexpr Rgb PALETTE[] = {
    { 1.00, 0.86, 0.10 }, { 0.25, 0.80, 1.00 }, { 1.00, 0.35, 0.80 }, { 0.35, 0.95, 0.35 },
    { 1.00, 0.55, 0.15 }, { 0.60, 0.60, 1.00 }, { 1.00, 0.30, 0.30 }, { 0.85, 0.85, 0.85 },
};
constexpr int COLOURS = sizeof PALETTE / sizeof PALETTE[0];
constexpr int MOST_PIXELS = 32767; // cairo's largest image side
constexpr Rgb HEADING_GREY = { 0.85, 0.85, 0.85 };
constexpr Rgb TITLE_GREY = { 0.7, 0.7, 0.7 };
constexpr Rgb WHITE = { 1, 1, 1 };
// Levels of a sample per division on the instrument's screen.
constexpr double LEVELS_PER_DIVISION_1 = 25, LEVELS_PER_DIVISION_2 = 6400;

std::vector<std::vector<const Waveform *>> group_rows(const std::vector<Waveform> &waves, bool stack)
{
    std::vector<std::vector<const Waveform *>> rows;
    std::vector<std::pair<std::string, int>> row_keys;
    for (const Waveform &w : waves) {
        std::pair<std::string, int> key = { stack ? run_of(w.path) : "", stack ? acquisition_of(w) : 1 };
        auto same = std::find(row_keys.begin(), row_keys.end(), key);
        if (key.second > 0 && same != row_keys.end()) {
            rows[std::size_t(same - row_keys.begin())].push_back(&w);
        } else {
            rows.push_back({ &w });
            row_keys.push_back(key);
        }
    }
    return rows;
}

// A channel keeps its colour; a second trace of the same channel in a row,
// or one of no known channel, takes the next free colour.
std::vector<Rgb> row_colours(const std::vector<const Waveform *> &waves)
{
    bool used[COLOURS] = {};
    std::vector<Rgb> colours;
    for (std::size_t i = 0; i < waves.size(); ++i) {
        int c = channel_of(*waves[i]) - 1;
        if (c < 0 || used[c]) {
            c = -1;
            for (int k = 0; k < COLOURS && c < 0; ++k)
                if (!used[(k + 4) % COLOURS])
                    c = (k + 4) % COLOURS;
            if (c < 0)
                c = int(i % COLOURS);
        }
        used[c] = true;
        colours.push_back(PALETTE[c]);
    }
    return colours;
}

void value_range(const Waveform &w, double (*at)(const Waveform &, std::size_t), double &lo, double &hi)
{
    lo = INFINITY;
    hi = -INFINITY;
    for (std::size_t i = 0, n = point_count(w); i < n; ++i) {
        double v = at(w, i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

HorizontalScale fitted_time(const std::vector<const Waveform *> &waves)
{
    double lo = INFINITY, hi = -INFINITY, step = INFINITY;
    for (const Waveform *w : waves) {
        double a, b;
        value_range(*w, x_at, a, b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        std::size_t n = point_count(*w);
        if (n > 1 && b > a)
            step = std::min(step, (b - a) / double(n - 1));
    }
    // A record of n points covers n steps of the screen, not n - 1.
    return horizontal_scale(lo, hi, std::isfinite(step) ? hi - lo + step : 0);
}

// The instrument's time axis when every trace of the row has the same one.
HorizontalScale row_time(const std::vector<const Waveform *> &waves, bool fit)
{
    HorizontalScale first;
    bool same = !fit;
    for (std::size_t i = 0; same && i < waves.size(); ++i) {
        HorizontalScale t;
        same = screen_time(*waves[i], t);
        if (same && i == 0)
            first = t;
        same = same && std::fabs(t.per_div - first.per_div) <= 1e-9 * first.per_div &&
               std::fabs(t.left - first.left) <= 1e-6 * first.per_div;
    }
    return same ? first : fitted_time(waves);
}

std::string base_name(const std::string &path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Layout sizes in pixels, all from the text size.
struct Bands {
    double pad, title, heading, legend_line, legend_end;
};

Bands bands_for(double font, bool has_title)
{
    return { plot_padding(font), has_title ? std::round(font * 2) : 0, std::round(font * 1.8),
             std::round(font * 1.5), std::round(font * 0.6) };
}

// Text size for a division size: the text grows and shrinks with the
// graticule.
double font_for(double division) { return std::clamp(division * 0.17, 5.0, 20.0); }

// Measures texts with the font the pictures are drawn with.
struct Measure {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t *cr = cairo_create(surface);
    Measure() { cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL); }
    ~Measure()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    double width(const std::string &text, double size)
    {
        cairo_set_font_size(cr, size);
        cairo_text_extents_t e;
        cairo_text_extents(cr, text.c_str(), &e);
        return std::max(e.x_advance, e.x_bearing + e.width);
    }
    // The text, shortened with an ellipsis at a character boundary until it
    // fits the room ("" when not even the ellipsis does).
    std::string fitted(const std::string &text, double size, double room)
    {
        if (width(text, size) <= room)
            return text;
        const std::string dots = "\xE2\x80\xA6";
        std::size_t keep = text.size();
        while (keep > 0) {
            do
                --keep;
            while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80);
            std::string shorter = text.substr(0, keep) + dots;
            if (width(shorter, size) <= room)
                return shorter;
        }
        return width(dots, size) <= room ? dots : "";
    }
    Label label(const std::string &text, double x, double baseline, double size, Rgb colour)
    {
        cairo_set_font_size(cr, size);
        cairo_font_extents_t f;
        cairo_font_extents(cr, &f);
        return { text, x,      baseline,
                 size, colour, { x, baseline - f.ascent, width(text, size), f.ascent + f.descent } };
    }
};

struct RowPlan {
    std::vector<const Waveform *> waves;
    double height; // heading, graticule, legend
};

std::string legend_scale(const Trace &t)
{
    const std::string &unit = t.wave->yunit;
    std::string text = si_text(t.scale.per_div, unit) + "/div";
    if (std::fabs(t.scale.centre) > 1e-9 * t.scale.per_div)
        text += " at " + si_text(t.scale.centre, unit);
    if (t.clipped_above || t.clipped_below)
        text += t.clipped_above && t.clipped_below ? ", clipped above and below"
                : t.clipped_above                  ? ", clipped above"
                                                   : ", clipped below";
    return text;
}

// The texts of a row: the file names and the time scale above the
// graticule, a legend line per trace under it, each within the graticule's
// width.
void label_row(Plot &plot, const Row &row, const Bands &b, Measure &m)
{
    const Box &g = row.graticule;
    const double font = plot.font;
    std::vector<std::string> names;
    for (const Trace &t : row.traces) {
        // A curve of zrvview's HDF5 file: the file and its acquisition.
        const Waveform &w = *t.wave;
        std::string name = base_name(w.path);
        if (w.kind == FileKind::hdf5 && acquisition_of(w))
            name += ":acquisition_" + std::to_string(acquisition_of(w));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string all;
    for (const std::string &n : names)
        all += (all.empty() ? "" : "    ") + n;
    const std::string &xunit = row.traces.front().wave->xunit;
    std::string time = si_text(row.time.per_div, xunit) + "/div   from " + si_text(row.time.left, xunit);
    const double baseline = g.y - b.heading / 2 + font / 3;
    time = m.fitted(time, font, g.w);
    const double time_width = m.width(time, font);
    const std::string heading = m.fitted(all, font, g.w - time_width - font * 1.5);
    if (!heading.empty())
        plot.labels.push_back(m.label(heading, g.x, baseline, font, HEADING_GREY));
    if (!time.empty())
        plot.labels.push_back(m.label(time, g.x + g.w - time_width, baseline, font, HEADING_GREY));

    double y = g.y + g.h + b.legend_line;
    for (const Trace &t : row.traces) {
        const Waveform &w = *t.wave;
        const std::string source = source_of(w);
        const double square = font * 0.75;
        plot.swatches.push_back({ { g.x, y - square, square, square }, t.colour });
        const double x = g.x + font * 1.2, room = g.x + g.w - x;
        std::string label = (source.empty() ? base_name(w.path) : source) + "  " + legend_scale(t);
        label = m.fitted(label, font, room);
        const double used = label.empty() ? 0 : m.width(label + "    ", font);
        if (!label.empty())
            plot.labels.push_back(m.label(label, x, y, font, t.colour));
        std::string title = w.title.empty() ? "" : m.fitted(w.title, font, room - used);
        if (!title.empty())
            plot.labels.push_back(m.label(title, x + used, y, font, TITLE_GREY));
        y += b.legend_line;
    }
}

} // namespace

double plot_padding(double font) { return std::round(font); }

bool screen_scale(const Waveform &wave, VerticalScale &scale)
{
    ScaleValues values = wave.scale;
    SampleFormat format = wave.format;
    if (wave.codes.empty()) {
        // An ASCII file's header, or zrvview's own file, carries the preamble.
        Preamble preamble;
        for (const auto &[keyword, value] : wave.facts)
            preamble.push_back({ keyword, value });
        std::string ignored;
        if (!find_field(preamble, "BYT_NR") || !read_sample_format(preamble, -1, format, ignored) ||
            !read_scale_values(preamble, values, ignored))
            return false;
    }
    if (!(values.ymult > 0) || !std::isfinite(values.ymult))
        return false;
    const double levels = format.bytes == 1 ? LEVELS_PER_DIVISION_1 : LEVELS_PER_DIVISION_2;
    // The screen's centre line is sample 0 (half the range of unsigned
    // samples).
    const double middle = format.is_signed ? 0 : (format.bytes == 1 ? 128 : 32768);
    scale.per_div = double(values.ymult) * levels;
    scale.centre = (middle - double(values.yoff)) * double(values.ymult) + double(values.yzero);
    return true;
}

bool screen_time(const Waveform &wave, HorizontalScale &time)
{
    const std::size_t n = point_count(wave);
    double xincr = wave.scale.xincr;
    if (wave.codes.empty()) {
        xincr = 0;
        for (const auto &[keyword, value] : wave.facts)
            if (keyword == "XINCR" && !parse_decimal(value, xincr))
                return false;
    }
    if (n == 0 || !(xincr > 0) || !std::isfinite(xincr))
        return false;
    time.per_div = xincr * double(n) / 10;
    time.left = x_at(wave, 0);
    return true;
}

double pixel_y(const Row &row, const Trace &trace, double v)
{
    const Box &g = row.graticule;
    return g.y + g.h / 2 - (v - trace.scale.centre) / trace.scale.per_div * (g.h / 8);
}

double pixel_x(const Row &row, double x)
{
    const Box &g = row.graticule;
    return g.x + (x - row.time.left) / row.time.per_div * (g.w / 10);
}

bool lay_out_plots(const std::vector<Waveform> &waves, const PlotOptions &options, std::vector<Plot> &pages,
                   std::string &error)
{
    pages.clear();
    std::string title = options.title;
    if (title.empty() && waves.size() == 1)
        title = waves[0].title;
    const std::vector<std::vector<const Waveform *>> groups = group_rows(waves, options.stack);
    if (options.height > options.max_height) {
        error = "a picture " + std::to_string(options.height) +
                " pixels high does not open in common viewers "
                "(at most " +
                std::to_string(options.max_height) + "); give --height " +
                std::to_string(options.max_height) + " or less, or --max-height " +
                std::to_string(options.height) + " to allow it";
        return false;
    }

    // The text size follows the division size, which the text bands in turn
    // limit: a few rounds settle both.
    double font = std::clamp(options.width / 60.0, 5.0, 20.0);
    long div = 0;
    Bands b {};
    for (int round = 0; round < 4; ++round) {
        b = bands_for(font, !title.empty());
        div = long((options.width - 2 * b.pad) / 10);
        if (options.height > 0) {
            double fixed = 2 * b.pad + b.title;
            for (const auto &g : groups)
                fixed += b.heading + double(g.size()) * b.legend_line + b.legend_end;
            div = std::min(div, long((options.height - fixed) / double(groups.size()) / 8));
        }
        if (round < 3)
            font = font_for(double(std::max(div, 1L)));
    }
    const int page_height_fixed = int(2 * b.pad + b.title);
    if (div < 4) {
        error = "a plot of " + std::to_string(options.width) + " x " +
                std::to_string(options.height ? options.height : 0) + " pixels is too small for " +
                std::to_string(groups.size()) + " row(s)";
        if (!options.height)
            error = "a plot " + std::to_string(options.width) + " pixels wide is too small";
        return false;
    }

    // The scales: the instrument's where the file gives them; fitted ones
    // shared by every trace of a source, so rows compare by eye.
    std::map<std::string, std::pair<double, double>> ranges; // source (or "#index") to its values' range
    auto key_of = [&](const Waveform &w) {
        const std::string source = source_of(w);
        return source.empty() ? "#" + std::to_string(&w - &waves[0]) : source;
    };
    for (const Waveform &w : waves) {
        double lo, hi;
        value_range(w, y_at, lo, hi);
        auto [it, fresh] = ranges.try_emplace(key_of(w), lo, hi);
        if (!fresh)
            it->second = { std::min(it->second.first, lo), std::max(it->second.second, hi) };
    }

    std::vector<RowPlan> plans;
    for (const auto &g : groups)
        plans.push_back(
            { g, b.heading + 8.0 * double(div) + double(g.size()) * b.legend_line + b.legend_end });
    // Rows onto pages: all on one unless a stack without a height of its own
    // is higher than a picture may be.
    std::vector<std::vector<std::size_t>> page_rows(1);
    double used = page_height_fixed;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (page_height_fixed + plans[i].height > options.max_height) {
            error = "one row would be " + std::to_string(long(page_height_fixed + plans[i].height)) +
                    " pixels high (at most " + std::to_string(options.max_height) +
                    "); give a smaller --width";
            return false;
        }
        if (!options.height && !page_rows.back().empty() && used + plans[i].height > options.max_height) {
            page_rows.emplace_back();
            used = page_height_fixed;
        }
        page_rows.back().push_back(i);
        used += plans[i].height;
    }

    Measure m;
    for (const std::vector<std::size_t> &rows : page_rows) {
        Plot plot;
        plot.width = options.width;
        plot.font = font;
        double top = b.pad + b.title;
        double total = page_height_fixed;
        for (std::size_t i : rows)
            total += plans[i].height;
        plot.height = options.height ? options.height : int(total);
        if (plot.height > MOST_PIXELS) {
            error = "the plot would be " + std::to_string(plot.height) + " pixels high (at most " +
                    std::to_string(MOST_PIXELS) + "); give --height or fewer rows";
            return false;
        }
        if (!title.empty())
            plot.labels.push_back(m.label(m.fitted(title, font * 1.25, options.width - 2 * b.pad), b.pad,
                                          b.pad + font * 1.25, font * 1.25, WHITE));
        for (std::size_t i : rows) {
            const std::vector<const Waveform *> &g = plans[i].waves;
            Row row;
            row.graticule = { std::round((options.width - 10.0 * double(div)) / 2), top + b.heading,
                              10.0 * double(div), 8.0 * double(div) };
            row.time = row_time(g, options.fit);
            std::vector<Rgb> colours = row_colours(g);
            for (std::size_t k = 0; k < g.size(); ++k) {
                Trace t { g[k], colours[k], {} };
                t.instrument = !options.fit && screen_scale(*g[k], t.scale);
                double lo, hi;
                value_range(*g[k], y_at, lo, hi);
                if (t.instrument) {
                    const double slack = 1e-6 * t.scale.per_div;
                    t.clipped_above = hi > t.scale.centre + 4 * t.scale.per_div + slack;
                    t.clipped_below = lo < t.scale.centre - 4 * t.scale.per_div - slack;
                } else {
                    const auto &range = ranges[key_of(*g[k])];
                    t.scale = vertical_scale(range.first, range.second);
                }
                row.traces.push_back(t);
            }
            label_row(plot, row, b, m);
            top += plans[i].height;
            plot.rows.push_back(std::move(row));
        }
        pages.push_back(std::move(plot));
    }
    return true;
}

} // namespace view
