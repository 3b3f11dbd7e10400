// Waveforms drawn the way the instrument's screen showed them: a 10 x 8
// division graticule per row, one colour per channel, each trace at the
// instrument's own volts per division and position with its ground marker,
// the time per division of the record, the file names and titles. Several
// waveforms share a row (overlay), or with stacking each acquisition gets a
// row of its own; a stack too high for one picture is split into several.
#pragma once

#include <string>
#include <vector>

#include "output.h"
#include "scale.h"
#include "waveform.h"

namespace view
{

// Pictures higher than this do not open in common viewers.
constexpr int VIEWER_MOST_HEIGHT = 16384;

struct PlotOptions {
    int width = 800;
    int height = 0; // 0: as high as the rows need with square divisions
    int max_height = VIEWER_MOST_HEIGHT;
    bool stack = false; // one acquisition per row
    bool fit = false;   // scales fitted to the data instead of the instrument's
    std::string title;  // empty: the title of a single waveform, else none
};

struct Rgb {
    double r, g, b;
};

// A rectangle in pixels; a graticule's divisions are w / 10 wide, h / 8 high.
struct Box {
    double x, y, w, h;
};

struct Trace {
    const Waveform *wave;
    Rgb colour;
    VerticalScale scale;
    bool instrument = false; // the scale is the instrument's own (else fitted)
    // Parts of the trace beyond the screen, drawn at its edge.
    bool clipped_above = false, clipped_below = false;
};

struct Row {
    Box graticule;
    HorizontalScale time;
    std::vector<Trace> traces;
};

// A text and where it goes: its baseline starts at (x, baseline); box is
// what its glyphs may cover.
struct Label {
    std::string text;
    double x, baseline, size;
    Rgb colour;
    Box box;
};

struct Plot {
    int width = 0, height = 0;
    double font = 12; // text size in pixels
    std::vector<Row> rows;
    std::vector<Label> labels;
    std::vector<std::pair<Box, Rgb>> swatches; // the legend's colour squares
};

// The padding in pixels the layout leaves around a graticule for a text
// size; the ground markers are drawn within it (plot.cc, draw.cc).
double plot_padding(double font);

// Where everything goes, on one picture or, for a stack too high for
// options.max_height, on several. Fails (with the reason in error) when the
// pictures would be too large or too small to draw.
bool lay_out_plots(const std::vector<Waveform> &waves, const PlotOptions &options, std::vector<Plot> &pages,
                   std::string &error);

// Pixel row of value v of a trace (beyond the screen too), pixel column of x.
double pixel_y(const Row &row, const Trace &trace, double v);
double pixel_x(const Row &row, double x);

// The instrument's screen for a waveform whose file gives its sample width
// and scale: volts per division (25 levels of a one-byte sample, 6400 of a
// two-byte one) and the value at the centre line. False when it gives none.
bool screen_scale(const Waveform &wave, VerticalScale &scale);
// Time per division (the record across ten divisions) and at the left edge.
bool screen_time(const Waveform &wave, HorizontalScale &time);

enum class PictureFormat { png, svg, pdf };

// The format a picture name asks for by its extension (any case); false
// when none is supported.
bool picture_format(const std::string &name, PictureFormat &format);

// The names of the pictures of a plot split into count pages: the name
// itself for one, else run-1.png, run-2.png, ...
std::vector<std::string> page_names(const std::string &name, std::size_t count);

// Draws one picture and writes it (never over an input). On failure returns
// false with the reason in error.
bool write_picture(const Plot &plot, const std::string &name, const Inputs &inputs, std::string &error);

} // namespace view
