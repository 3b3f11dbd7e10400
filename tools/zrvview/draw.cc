// A laid-out plot on paper: the graticule, each trace (a peak display
// where points outnumber pixel columns), the ground markers and the texts,
// drawn with cairo into a PNG, SVG or PDF picture written whole.
#include "plot.h"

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

bool picture_format(const std::string &name, PictureFormat &format)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<const char *, PictureFormat> known[] = { { "png", PictureFormat::png },
                                                             { "svg", PictureFormat::svg },
                                                             { "pdf", PictureFormat::pdf } };
    for (const auto &[e, f] : known) {
        if (ext == e) {
            format = f;
            return true;
        }
    }
    return false;
}

std::vector<std::string> page_names(const std::string &name, std::size_t count)
{
    if (count == 1)
        return { name };
    std::size_t dot = name.rfind('.');
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= count; ++i)
        names.push_back(name.substr(0, dot) + "-" + std::to_string(i) + name.substr(dot));
    return names;
}

namespace
{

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

// A pixel row on the screen: beyond it, the trace runs along its edge.
double on_screen(const Row &row, double y)
{
    return std::clamp(y, row.graticule.y + 0.5, row.graticule.y + row.graticule.h + 0.5);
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
        y = on_screen(row, y);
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
    auto y_of = [&](std::size_t i) { return on_screen(row, pixel_y(row, t, y_at(w, i))); };
    if (n == 1) {
        cairo_arc(cr, pixel_x(row, x_at(w, 0)), y_of(0), line_width, 0, 2 * M_PI);
        cairo_fill(cr);
    } else if (n <= std::size_t(4 * row.graticule.w)) {
        cairo_move_to(cr, pixel_x(row, x_at(w, 0)), y_of(0));
        for (std::size_t i = 1; i < n; ++i)
            cairo_line_to(cr, pixel_x(row, x_at(w, i)), y_of(i));
        cairo_stroke(cr);
    } else {
        draw_dense_trace(cr, row, t);
    }
    cairo_restore(cr);
}

// The ground marker in the channel's colour, left of the graticule at the
// trace's zero: a triangle pointing at the screen, or up or down at the
// edge when the zero is beyond it.
void draw_ground(cairo_t *cr, const Row &row, const Trace &t, double size)
{
    const Box &g = row.graticule;
    const double y = pixel_y(row, t, 0.0);
    const double tip = g.x - 1, back = tip - size;
    cairo_set_source_rgb(cr, t.colour.r, t.colour.g, t.colour.b);
    if (y < g.y) {
        cairo_move_to(cr, back + size / 2, g.y);
        cairo_line_to(cr, back, g.y + size);
        cairo_line_to(cr, tip, g.y + size);
    } else if (y > g.y + g.h) {
        cairo_move_to(cr, back + size / 2, g.y + g.h);
        cairo_line_to(cr, back, g.y + g.h - size);
        cairo_line_to(cr, tip, g.y + g.h - size);
    } else {
        cairo_move_to(cr, tip, y);
        cairo_line_to(cr, back, y - size / 2);
        cairo_line_to(cr, back, y + size / 2);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

void draw(cairo_t *cr, const Plot &plot)
{
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (const Row &row : plot.rows) {
        draw_graticule(cr, row.graticule);
        for (const Trace &t : row.traces)
            draw_trace(cr, row, t, std::max(1.0, plot.font / 9));
        for (const Trace &t : row.traces)
            draw_ground(cr, row, t, std::min(plot.font * 0.8, plot_padding(plot.font) - 1));
    }
    for (const auto &[box, colour] : plot.swatches) {
        cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
        cairo_rectangle(cr, box.x, box.y, box.w, box.h);
        cairo_fill(cr);
    }
    for (const Label &l : plot.labels) {
        cairo_set_source_rgb(cr, l.colour.r, l.colour.g, l.colour.b);
        cairo_set_font_size(cr, l.size);
        cairo_move_to(cr, l.x, l.baseline);
        cairo_show_text(cr, l.text.c_str());
    }
}

struct Sink {
    FILE *file;
    int error_number = 0;
};

cairo_status_t write_to(void *closure, const unsigned char *data, unsigned int length)
{
    Sink &sink = *static_cast<Sink *>(closure);
    if (std::fwrite(data, 1, length, sink.file) == length)
        return CAIRO_STATUS_SUCCESS;
    sink.error_number = errno;
    return CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

bool write_picture(const Plot &plot, const std::string &name, const Inputs &inputs, std::string &error)
{
    PictureFormat format = PictureFormat::png;
    if (!picture_format(name, format)) {
        error = "not written: name the picture .png, .svg or .pdf";
        return false;
    }
    Output out;
    if (!open_output(name, inputs, out, error))
        return false;
    Sink sink { out.file };
    cairo_surface_t *surface = nullptr;
    if (format == PictureFormat::png)
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, plot.width, plot.height);
    else if (format == PictureFormat::svg)
        surface = cairo_svg_surface_create_for_stream(write_to, &sink, plot.width, plot.height);
    else
        surface = cairo_pdf_surface_create_for_stream(write_to, &sink, plot.width, plot.height);
    cairo_status_t status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        cairo_t *cr = cairo_create(surface);
        draw(cr, plot);
        cairo_destroy(cr);
        if (format == PictureFormat::png)
            status = cairo_surface_write_to_png_stream(surface, write_to, &sink);
        cairo_surface_finish(surface);
        if (status == CAIRO_STATUS_SUCCESS)
            status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    if (status == CAIRO_STATUS_WRITE_ERROR && sink.error_number)
        return finish_output(out, true, sink.error_number, error);
    if (status != CAIRO_STATUS_SUCCESS) {
        discard_output(out);
        error = std::string("cannot draw the picture: ") + cairo_status_to_string(status);
        return false;
    }
    return finish_output(out, false, 0, error);
}

} // namespace view
