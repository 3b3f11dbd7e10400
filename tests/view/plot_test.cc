#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot.h"
#include "view_fixture.h"

namespace
{

using view_test::ViewTest;

TEST(Scale, OneTwoFiveSteps)
{
    const struct {
        double v, nice;
    } cases[] = { { 0.143, 0.2 },    { 0.2, 0.2 }, { 4.99e-4, 5e-4 }, { 5e-4, 5e-4 },
                  { 5.01e-4, 1e-3 }, { 7, 10 },    { 1, 1 },          { 1.2e3, 2e3 } };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(view::nice_at_least(c.v), c.nice) << c.v;
    EXPECT_DOUBLE_EQ(view::next_nice(0.2), 0.5);
    EXPECT_DOUBLE_EQ(view::next_nice(5e-4), 1e-3);
}

TEST(Scale, VerticalScaleFitsTheTraceAroundAWholeDivision)
{
    const struct {
        double lo, hi, per_div, centre;
    } cases[] = {
        { -0.2, 0.2, 0.1, 0 },                               // around zero
        { 0, 1, 0.2, 0.6 },                                  // one-sided: moved by whole divisions
        { -0.512, 0.508, 0.2, 0 }, { 2.0, 2.1, 0.02, 2.04 }, // a small signal on a large offset
        { 0, 0, 0.2, 0 },                                    // flat at zero
        { -3, -3, 0.5, -3 },                                 // flat elsewhere
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " to " + std::to_string(c.hi));
        view::VerticalScale s = view::vertical_scale(c.lo, c.hi);
        EXPECT_NEAR(s.per_div, c.per_div, 1e-12);
        EXPECT_NEAR(s.centre, c.centre, 1e-12);
        EXPECT_GE(c.lo, s.centre - 3.5 * s.per_div - 1e-12);
        EXPECT_LE(c.hi, s.centre + 3.5 * s.per_div + 1e-12);
    }
}

TEST(Scale, HorizontalScaleShowsTheRecordOnTenDivisions)
{
    // 500 points 10 us apart, the trigger in the middle: 500 us/div from -2.5 ms.
    view::HorizontalScale s = view::horizontal_scale(-2.5e-3, 2.49e-3, 5e-3);
    EXPECT_DOUBLE_EQ(s.per_div, 5e-4);
    EXPECT_NEAR(s.left, -2.5e-3, 1e-15);
    // From 0: 10 000 points of 1 us, 1 ms/div.
    s = view::horizontal_scale(0, 9.999e-3, 1e-2);
    EXPECT_DOUBLE_EQ(s.per_div, 1e-3);
    EXPECT_EQ(s.left, 0);
    // Values from 32-bit scale values, a little off the decimal ones: still
    // 100 000 points of 50 ns on 500 us/div.
    const double xincr = double(5e-8f);
    s = view::horizontal_scale(-50000 * xincr, 49999 * xincr, 100000 * xincr);
    EXPECT_DOUBLE_EQ(s.per_div, 5e-4);
    EXPECT_NEAR(s.left, -2.5e-3, 1e-12);
    // An odd start still shows the whole record.
    s = view::horizontal_scale(-1.3e-3, 3.7e-3, 5e-3);
    EXPECT_LE(s.left, -1.3e-3);
    EXPECT_GE(s.left + 10 * s.per_div, 3.7e-3);
}

TEST(Scale, SiTexts)
{
    EXPECT_EQ(view::si_text(5e-4, "s"), "500 \xC2\xB5s");
    EXPECT_EQ(view::si_text(0.1, "V"), "100 mV");
    EXPECT_EQ(view::si_text(-1.5, "V"), "-1.5 V");
    EXPECT_EQ(view::si_text(0, "V"), "0 V");
    EXPECT_EQ(view::si_text(2e3, "Hz"), "2 kHz");
    EXPECT_EQ(view::si_text(2e-9, "s"), "2 ns");
    EXPECT_EQ(view::si_text(0.02, ""), "0.02");
}

// A square wave between 0 V and 1 V: 10 half periods of `level` points.
view::Waveform square_wave(const std::string &path, int level = 20)
{
    view::Waveform w;
    w.path = path;
    w.title = "Ch1, square";
    w.xunit = "s";
    w.yunit = "V";
    for (int i = 0; i < 10 * level; ++i) {
        w.x.push_back((i - 5 * level) * 1e-5);
        w.y.push_back((i / level) % 2 ? 1.0 : 0.0);
    }
    return w;
}

struct Image {
    cairo_surface_t *surface;
    int width, height, stride;
    const unsigned char *data;
    explicit Image(const std::string &path)
    {
        surface = cairo_image_surface_create_from_png(path.c_str());
        width = cairo_image_surface_get_width(surface);
        height = cairo_image_surface_get_height(surface);
        stride = cairo_image_surface_get_stride(surface);
        cairo_surface_flush(surface);
        data = cairo_image_surface_get_data(surface);
    }
    ~Image() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && data; }
    // Channel 1's yellow: red and green well above blue (the graticule and
    // the text are grey, the background black).
    bool trace_at(int x, int y) const
    {
        uint32_t p = *reinterpret_cast<const uint32_t *>(data + y * stride + 4 * x);
        int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        return r > 60 && g > 50 && b < r / 2;
    }
};

bool draw(const std::vector<view::Waveform> &waves, const view::PlotOptions &options, view::Plot &plot,
          const std::string &path)
{
    std::string error;
    bool ok = view::lay_out_plot(waves, options, plot, error) && view::write_png(plot, path, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST_F(ViewTest, PngHasTheAskedSize)
{
    const struct {
        int width, height;
        bool stack;
    } cases[] = {
        { 640, 480, false }, { 1200, 300, false }, { 300, 900, true }, { 800, 0, false }, { 500, 0, true }
    };
    std::vector<view::Waveform> waves = { square_wave("hlv1-1-.isf"), square_wave("hlv2-1-.isf") };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        view::PlotOptions options;
        options.width = c.width;
        options.height = c.height;
        options.stack = c.stack;
        view::Plot plot;
        ASSERT_TRUE(draw(waves, options, plot, "plot.png"));
        EXPECT_EQ(view_test::read_file("plot.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
        Image image("plot.png");
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height ? c.height : plot.height);
        for (const view::Row &row : plot.rows) { // inside the picture, divisions square
            EXPECT_GE(row.graticule.x, 0);
            EXPECT_LE(row.graticule.x + row.graticule.w, image.width);
            EXPECT_LE(row.graticule.y + row.graticule.h, image.height);
            EXPECT_EQ(row.graticule.w / 10, row.graticule.h / 8);
        }
    }
}

// The two levels land on the rows their values map to (0 V and 1 V are 5
// divisions apart), and a column of a flat part holds no trace pixel
// anywhere else: with few points, and with many more than pixel columns.
TEST_F(ViewTest, SquareWaveDrawsItsTwoLevelsAndNothingElse)
{
    for (int level : { 20, 10000 }) {
        SCOPED_TRACE(std::to_string(10 * level) + " points");
        view::PlotOptions options;
        options.width = 800;
        view::Plot plot;
        const view::Waveform wave = square_wave("hlv1-1-.isf", level);
        ASSERT_TRUE(draw({ wave }, options, plot, "square.png"));
        const view::Row &row = plot.rows.at(0);
        const view::Trace &trace = row.traces.at(0);
        EXPECT_DOUBLE_EQ(trace.scale.per_div, 0.2);
        EXPECT_NEAR(trace.scale.centre, 0.6, 1e-12);
        const double low = view::pixel_y(row, trace, 0.0), high = view::pixel_y(row, trace, 1.0);
        EXPECT_NEAR(low - high, 5 * row.graticule.h / 8, 1e-9);
        EXPECT_NEAR(low, row.graticule.y + row.graticule.h / 2 + 3 * row.graticule.h / 8, 1e-9);

        Image image("square.png");
        ASSERT_TRUE(image.ok());
        int columns = 0;
        for (int x = int(row.graticule.x) + 1; x < int(row.graticule.x + row.graticule.w); ++x) {
            // The point under the column's middle; columns near an edge are skipped.
            const double t =
                row.time.left + (x + 0.5 - row.graticule.x) / (row.graticule.w / 10) * row.time.per_div;
            const double i = t / 1e-5 + 5 * level;
            if (i < 0 || std::fmod(i, level) < 0.15 * level || std::fmod(i, level) > 0.85 * level)
                continue;
            const double level_row = (long(i) / level) % 2 ? high : low;
            int near_level = 0;
            for (int y = int(row.graticule.y) + 2; y < int(row.graticule.y + row.graticule.h) - 1; ++y) {
                if (!image.trace_at(x, y))
                    continue;
                if (std::fabs(y + 0.5 - level_row) <= 2) {
                    ++near_level;
                } else {
                    ADD_FAILURE() << "trace pixel at column " << x << ", row " << y << ", level row "
                                  << level_row;
                }
            }
            EXPECT_GE(near_level, 1) << "column " << x;
            ++columns;
        }
        EXPECT_GT(columns, 400);
    }
}

TEST(Plot, RowsAndColours)
{
    std::vector<view::Waveform> waves;
    for (const char *name : { "hlv1-1-.isf", "hlv1-2-.isf", "hlv1-3-.isf", "hlv1-4-.isf", "hlv2-1-.isf",
                              "hlv2-2-.isf", "other.dat", "hlv2-3-.isf" }) {
        waves.push_back(square_wave(name));
        waves.back().title.clear();
    }
    view::PlotOptions options;
    view::Plot overlay, stacked;
    std::string error;
    ASSERT_TRUE(view::lay_out_plot(waves, options, overlay, error)) << error;
    ASSERT_EQ(overlay.rows.size(), 1u);
    EXPECT_EQ(overlay.rows[0].traces.size(), 8u);
    options.stack = true;
    ASSERT_TRUE(view::lay_out_plot(waves, options, stacked, error)) << error;
    ASSERT_EQ(stacked.rows.size(), 3u); // acquisition 1, acquisition 2, the other file
    EXPECT_EQ(stacked.rows[0].traces.size(), 4u);
    EXPECT_EQ(stacked.rows[1].traces.size(), 3u);
    EXPECT_EQ(stacked.rows[2].traces.size(), 1u);
    EXPECT_EQ(stacked.rows[1].traces[2].wave->path, "hlv2-3-.isf");

    auto same = [](const view::Rgb &a, const view::Rgb &b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    // A channel has the same colour in every row; the channels of a row differ.
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(same(stacked.rows[0].traces[c].colour, stacked.rows[1].traces[c].colour));
    const auto &all = overlay.rows[0].traces;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_FALSE(same(all[i].colour, all[k].colour)) << i << " " << k;
}

TEST(Plot, RefusesPicturesTooSmallOrTooHigh)
{
    std::vector<view::Waveform> waves(1, square_wave("hlv1-1-.isf"));
    view::PlotOptions options;
    options.width = 200;
    options.height = 100;
    view::Plot plot;
    std::string error;
    for (int i = 2; i <= 40; ++i)
        waves.push_back(square_wave("hlv" + std::to_string(i) + "-1-.isf"));
    options.stack = true;
    EXPECT_FALSE(view::lay_out_plot(waves, options, plot, error));
    EXPECT_EQ(error, "a plot of 200 x 100 pixels is too small for 40 row(s)");
    options.width = 2000;
    options.height = 0;
    EXPECT_FALSE(view::lay_out_plot(waves, options, plot, error));
    EXPECT_EQ(error.substr(0, 18), "the plot would be ");
    EXPECT_NE(error.find(" pixels high (at most 32767); give --height or fewer rows"), std::string::npos)
        << error;
}

} // namespace
