#include "plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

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

std::vector<std::vector<const Waveform *>> group_rows(const std::vector<Waveform> &waves, bool stack)
{
    std::vector<std::vector<const Waveform *>> rows;
    std::vector<int> row_acquisition;
    for (const Waveform &w : waves) {
        int a = stack ? acquisition_of(w) : 1;
        auto same = std::find(row_acquisition.begin(), row_acquisition.end(), a);
        if ((a > 0 || !stack) && same != row_acquisition.end()) {
            rows[same - row_acquisition.begin()].push_back(&w);
        } else {
            rows.push_back({ &w });
            row_acquisition.push_back(a);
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

HorizontalScale row_time_scale(const std::vector<const Waveform *> &waves)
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
    return { std::round(font), has_title ? std::round(font * 2) : 0, std::round(font * 1.8),
             std::round(font * 1.5), std::round(font * 0.6) };
}

} // namespace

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

bool lay_out_plot(const std::vector<Waveform> &waves, const PlotOptions &options, Plot &plot,
                  std::string &error)
{
    plot = Plot {};
    plot.width = options.width;
    plot.font = std::clamp(options.width / 60.0, 9.0, 20.0);
    plot.title = options.title;
    if (plot.title.empty() && waves.size() == 1)
        plot.title = waves[0].title;
    Bands b = bands_for(plot.font, !plot.title.empty());

    std::vector<std::vector<const Waveform *>> groups = group_rows(waves, options.stack);
    double fixed = 2 * b.pad + b.title;
    for (const auto &g : groups)
        fixed += b.heading + double(g.size()) * b.legend_line + b.legend_end;

    // Whole pixels per division, the same across and down.
    long div = long((options.width - 2 * b.pad) / 10);
    if (options.height > 0) {
        long fit = long((options.height - fixed) / double(groups.size()) / 8);
        div = std::min(div, fit);
        plot.height = options.height;
    } else {
        plot.height = int(std::min(fixed + double(groups.size()) * 8 * div, 1e9));
    }
    if (div < 4) {
        error = "a plot of " + std::to_string(options.width) + " x " + std::to_string(plot.height) +
                " pixels is too small for " + std::to_string(groups.size()) + " row(s)";
        return false;
    }
    if (plot.height > MOST_PIXELS) {
        error = "the plot would be " + std::to_string(plot.height) + " pixels high (at most " +
                std::to_string(MOST_PIXELS) + "); give --height or fewer rows";
        return false;
    }

    double top = b.pad + b.title;
    for (const auto &g : groups) {
        Row row;
        row.graticule = { std::round((options.width - 10.0 * div) / 2), top + b.heading, 10.0 * div,
                          8.0 * div };
        row.time = row_time_scale(g);
        std::vector<Rgb> colours = row_colours(g);
        for (std::size_t i = 0; i < g.size(); ++i) {
            double lo, hi;
            value_range(*g[i], y_at, lo, hi);
            row.traces.push_back({ g[i], colours[i], vertical_scale(lo, hi) });
        }
        top += b.heading + 8.0 * div + double(g.size()) * b.legend_line + b.legend_end;
        plot.rows.push_back(std::move(row));
    }
    return true;
}

namespace
{

void text_at(cairo_t *cr, double x, double y, const std::string &text)
{
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

double text_width(cairo_t *cr, const std::string &text)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
}

void draw_graticule(cairo_t *cr, const Box &g)
{
    double dx = g.w / 10, dy = g.h / 8;
    // Division lines dotted, the border solid; half pixels keep 1-pixel
    // lines sharp.
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.38, 0.38, 0.38);
    const double dots[] = { 1, 3 };
    cairo_set_dash(cr, dots, 2, 0);
    for (int i = 1; i < 10; ++i) {
        cairo_move_to(cr, g.x + i * dx + 0.5, g.y);
        cairo_line_to(cr, g.x + i * dx + 0.5, g.y + g.h);
    }
    for (int i = 1; i < 8; ++i) {
        cairo_move_to(cr, g.x, g.y + i * dy + 0.5);
        cairo_line_to(cr, g.x + g.w, g.y + i * dy + 0.5);
    }
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Minor ticks, five to a division, along both centre lines.
    double cx = g.x + 5 * dx + 0.5, cy = g.y + 4 * dy + 0.5, t = std::max(2.0, dx / 25);
    for (int i = 1; i < 50; ++i) {
        cairo_move_to(cr, g.x + i * dx / 5 + 0.5, cy - t);
        cairo_line_to(cr, g.x + i * dx / 5 + 0.5, cy + t);
    }
    for (int i = 1; i < 40; ++i) {
        cairo_move_to(cr, cx - t, g.y + i * dy / 5 + 0.5);
        cairo_line_to(cr, cx + t, g.y + i * dy / 5 + 0.5);
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_rectangle(cr, g.x + 0.5, g.y + 0.5, g.w, g.h);
    cairo_stroke(cr);
}

// Many more points than pixel columns: each column's points become its
// first, lowest, highest and last, in the order they came, which draws the
// same picture as every point would (a scope's peak display) at a fraction
// of the cost.
void draw_dense_trace(cairo_t *cr, const Row &row, const Trace &t)
{
    const Waveform &w = *t.wave;
    const std::size_t n = point_count(w);
    bool started = false;
    auto to = [&](double x, double y) {
        if (started) {
            cairo_line_to(cr, x, y);
        } else {
            cairo_move_to(cr, x, y);
            started = true;
        }
    };
    std::size_t i = 0;
    while (i < n) {
        const double column = std::floor(pixel_x(row, x_at(w, i)));
        double first = pixel_y(row, t, y_at(w, i)), last = first, low = first, high = first;
        std::size_t low_at = i, high_at = i;
        for (++i; i < n && std::floor(pixel_x(row, x_at(w, i))) == column; ++i) {
            last = pixel_y(row, t, y_at(w, i));
            if (last < low)
                low = last, low_at = i;
            if (last > high)
                high = last, high_at = i;
        }
        const double x = column + 0.5;
        to(x, first);
        to(x, low_at < high_at ? low : high);
        to(x, low_at < high_at ? high : low);
        to(x, last);
    }
    cairo_stroke(cr);
}

void draw_trace(cairo_t *cr, const Row &row, const Trace &t, double line_width)
{
    const Waveform &w = *t.wave;
    cairo_save(cr);
    cairo_rectangle(cr, row.graticule.x, row.graticule.y, row.graticule.w + 1, row.graticule.h + 1);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, t.colour.r, t.colour.g, t.colour.b);
    cairo_set_line_width(cr, line_width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const std::size_t n = point_count(w);
    if (n == 1) {
        cairo_arc(cr, pixel_x(row, x_at(w, 0)), pixel_y(row, t, y_at(w, 0)), line_width, 0, 2 * M_PI);
        cairo_fill(cr);
    } else if (n <= std::size_t(4 * row.graticule.w)) {
        cairo_move_to(cr, pixel_x(row, x_at(w, 0)), pixel_y(row, t, y_at(w, 0)));
        for (std::size_t i = 1; i < n; ++i)
            cairo_line_to(cr, pixel_x(row, x_at(w, i)), pixel_y(row, t, y_at(w, i)));
        cairo_stroke(cr);
    } else {
        draw_dense_trace(cr, row, t);
    }
    cairo_restore(cr);
}

void draw_row(cairo_t *cr, const Plot &plot, const Row &row)
{
    Bands b = bands_for(plot.font, !plot.title.empty());
    const Box &g = row.graticule;
    cairo_set_font_size(cr, plot.font);

    std::string names;
    for (const Trace &t : row.traces)
        names += (names.empty() ? "" : "    ") + base_name(t.wave->path);
    // The heading: file names at the left, the time scale at the right.
    const std::string &xunit = row.traces.front().wave->xunit;
    std::string time = si_text(row.time.per_div, xunit) + "/div   from " + si_text(row.time.left, xunit);
    double baseline = g.y - b.heading / 2 + plot.font / 3;
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    text_at(cr, g.x, baseline, names);
    text_at(cr, g.x + g.w - text_width(cr, time), baseline, time);

    draw_graticule(cr, g);
    for (const Trace &t : row.traces)
        draw_trace(cr, row, t, std::max(1.0, plot.font / 9));

    // Legend: one line per trace under the graticule.
    double y = g.y + g.h + b.legend_line;
    for (const Trace &t : row.traces) {
        const Waveform &w = *t.wave;
        int channel = channel_of(w);
        std::string label = channel ? "CH" + std::to_string(channel) : base_name(w.path);
        std::string scale = si_text(t.scale.per_div, w.yunit) + "/div";
        if (t.scale.centre != 0)
            scale += " at " + si_text(t.scale.centre, w.yunit);
        cairo_set_source_rgb(cr, t.colour.r, t.colour.g, t.colour.b);
        cairo_rectangle(cr, g.x, y - plot.font * 0.75, plot.font * 0.75, plot.font * 0.75);
        cairo_fill(cr);
        text_at(cr, g.x + plot.font * 1.2, y, label + "  " + scale);
        cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
        text_at(cr, g.x + plot.font * 1.2 + text_width(cr, label + "  " + scale + "    "), y, w.title);
        y += b.legend_line;
    }
}

} // namespace

bool write_png(const Plot &plot, const std::string &path, std::string &error)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, plot.width, plot.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot draw the plot: ") + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    if (!plot.title.empty()) {
        Bands b = bands_for(plot.font, true);
        cairo_set_font_size(cr, plot.font * 1.25);
        cairo_set_source_rgb(cr, 1, 1, 1);
        text_at(cr, b.pad, b.pad + plot.font * 1.25, plot.title);
    }
    for (const Row &row : plot.rows)
        draw_row(cr, plot, row);
    cairo_destroy(cr);
    cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write the PNG file: ") + cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace view
