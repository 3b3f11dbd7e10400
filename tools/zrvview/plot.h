// Waveforms drawn the way a scope screen shows them: a 10 x 8 division
// graticule per row, one colour per channel, the scales per division with
// their units, the file names and titles. Several waveforms share a row
// (overlay), or with stacking each acquisition gets a row of its own.
#pragma once

#include <string>
#include <vector>

#include "scale.h"
#include "waveform.h"

namespace view
{

struct PlotOptions {
    int width = 800;
    int height = 0;     // 0: as high as the rows need with square divisions
    bool stack = false; // one acquisition per row
    std::string title;  // empty: the title of a single waveform, else none
};

struct Rgb {
    double r, g, b;
};

// The graticule of a row, in pixels; divisions are w / 10 wide, h / 8 high.
struct Box {
    double x, y, w, h;
};

struct Trace {
    const Waveform *wave;
    Rgb colour;
    VerticalScale scale;
};

struct Row {
    Box graticule;
    HorizontalScale time;
    std::vector<Trace> traces;
};

struct Plot {
    int width = 0, height = 0;
    double font = 12; // text size in pixels
    std::string title;
    std::vector<Row> rows;
};

// Where everything goes. Fails (with the reason in error) only when the
// picture would be too large or too small to draw.
bool lay_out_plot(const std::vector<Waveform> &waves, const PlotOptions &options, Plot &plot,
                  std::string &error);

// Pixel row of value v of a trace, pixel column of x in a row.
double pixel_y(const Row &row, const Trace &trace, double v);
double pixel_x(const Row &row, double x);

// Draws the plot and writes it as a PNG file.
bool write_png(const Plot &plot, const std::string &path, std::string &error);

} // namespace view
