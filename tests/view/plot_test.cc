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

bool lay_out(const std::vector<view::Waveform> &waves, const view::PlotOptions &options, view::Plot &plot,
             std::string &error)
{
    std::vector<view::Plot> pages;
    if (!view::lay_out_plots(waves, options, pages, error))
        return false;
    EXPECT_EQ(pages.size(), 1u);
    plot = pages.at(0);
    return true;
}

bool draw(const std::vector<view::Waveform> &waves, const view::PlotOptions &options, view::Plot &plot,
          const std::string &path)
{
    std::string error;
    bool ok = lay_out(waves, options, plot, error) && view::write_picture(plot, path, {}, error);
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
    ASSERT_TRUE(lay_out(waves, options, overlay, error)) << error;
    ASSERT_EQ(overlay.rows.size(), 1u);
    EXPECT_EQ(overlay.rows[0].traces.size(), 8u);
    options.stack = true;
    ASSERT_TRUE(lay_out(waves, options, stacked, error)) << error;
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

TEST(Plot, RefusesPicturesTooSmallAndSplitsStacksTooHigh)
{
    std::vector<view::Waveform> waves;
    for (int i = 1; i <= 40; ++i)
        waves.push_back(square_wave("hlv" + std::to_string(i) + "-1-.isf"));
    view::PlotOptions options;
    options.width = 200;
    options.height = 100;
    options.stack = true;
    std::vector<view::Plot> pages;
    std::string error;
    EXPECT_FALSE(view::lay_out_plots(waves, options, pages, error));
    EXPECT_EQ(error, "a plot of 200 x 100 pixels is too small for 40 row(s)");

    // 40 rows of square divisions 2000 pixels wide: several pictures, each
    // at most the height common viewers open, every row on one of them.
    options.width = 2000;
    options.height = 0;
    ASSERT_TRUE(view::lay_out_plots(waves, options, pages, error)) << error;
    ASSERT_GT(pages.size(), 1u);
    std::size_t rows = 0;
    for (const view::Plot &page : pages) {
        EXPECT_LE(page.height, view::VIEWER_MOST_HEIGHT);
        if (&page != &pages.back()) {
            EXPECT_GT(page.height, view::VIEWER_MOST_HEIGHT * 3 / 4) << "each page but the last full";
        }
        for (const view::Row &row : page.rows)
            EXPECT_EQ(row.traces.at(0).wave, &waves[rows++]);
    }
    EXPECT_EQ(rows, waves.size());
    EXPECT_EQ(view::page_names("run/a.b.png", 2),
              (std::vector<std::string> { "run/a.b-1.png", "run/a.b-2.png" }));

    // A height asked for beyond what viewers open: refused with the options
    // that would do.
    options.height = 20000;
    EXPECT_FALSE(view::lay_out_plots(waves, options, pages, error));
    EXPECT_EQ(error, "a picture 20000 pixels high does not open in common viewers (at most 16384); give "
                     "--height 16384 or less, or --max-height 20000 to allow it");
    options.max_height = 20000;
    EXPECT_TRUE(view::lay_out_plots(waves, options, pages, error)) << error;
    EXPECT_EQ(pages.size(), 1u);
}

// A binary file as the logger saves it: a square wave between two sample
// levels, the preamble of one of the instrument's models.
struct Model {
    const char *name, *pt_off, *xzero;
};
constexpr Model MODELS[] = { { "generic", "250", "0.0E0" },
                             { "ZRV 2", "0", "-2.5E-3" },
                             { "ZRV 3", "250", "0.0E0" },
                             { "ZRV 8", "0", "-2.5E-3" } };

view::Waveform screen_file(const Model &model, int width, int high, int low, const std::string &yoff,
                           const std::string &name = "hlv1-1-.isf")
{
    const std::string ymult = width == 1 ? "4.0E-3" : "1.5625E-5"; // 100 mV/div either way
    std::string data;
    for (int i = 0; i < 500; ++i) {
        const int s = (i / 50) % 2 ? low : high;
        data += char(s & 0xff);
        if (width == 2)
            data += char((s >> 8) & 0xff);
    }
    view::Waveform w;
    std::string error;
    EXPECT_TRUE(view::parse_waveform(
        view_test::binary_file(
            view_test::instrument_preamble(width, 500, model.pt_off, model.xzero, ymult, yoff), data),
        w, error))
        << error;
    w.path = name;
    return w;
}

// The rows of the screen where the trace and its ground marker lie follow
// from the samples and the preamble alone: a division is 25 levels of a
// one-byte sample, 6400 of a two-byte one, the centre line is sample 0, the
// ground is at YOFF; the record spans the ten divisions.
TEST_F(ViewTest, TracesSitWhereTheInstrumentsScreenShowedThem)
{
    for (const Model &model : MODELS) {
        for (int width : { 1, 2 }) {
            SCOPED_TRACE(std::string(model.name) + ", width " + std::to_string(width));
            const double levels = width == 1 ? 25 : 6400;
            const int high = width == 1 ? 50 : 12800, low = width == 1 ? -30 : -7680;
            const int yoff = width == 1 ? -20 : -5120; // 0.8 divisions below the centre
            view::Plot plot;
            ASSERT_TRUE(
                draw({ screen_file(model, width, high, low, std::to_string(yoff)) }, {}, plot, "screen.png"));
            const view::Row &row = plot.rows.at(0);
            const view::Trace &t = row.traces.at(0);
            EXPECT_TRUE(t.instrument);
            EXPECT_NEAR(t.scale.per_div, 0.1, 1e-8);
            EXPECT_NEAR(row.time.per_div, 5e-4, 1e-10); // 32-bit XINCR
            EXPECT_NEAR(row.time.left, -2.5e-3, 1e-9);
            const view::Box &g = row.graticule;
            const double division = g.h / 8, centre = g.y + g.h / 2;
            Image image("screen.png");
            ASSERT_TRUE(image.ok());
            for (int s : { high, low }) {
                const double expected = centre - s / levels * division;
                // In the middle of each flat part: a trace pixel within a pixel of the row.
                for (int part = 0; part < 10; ++part) {
                    if ((part % 2 ? low : high) != s)
                        continue;
                    const int x = int(g.x + (part + 0.5) * g.w / 10);
                    int hits = 0;
                    for (int y = int(g.y); y < int(g.y + g.h); ++y)
                        if (image.trace_at(x, y)) {
                            EXPECT_LE(std::fabs(y + 0.5 - expected), 1.5) << "column " << x << " row " << y;
                            ++hits;
                        }
                    EXPECT_GE(hits, 1) << "column " << x;
                }
            }
            // The ground marker, left of the graticule at YOFF's row.
            const double ground = centre - yoff / levels * division;
            EXPECT_NEAR(view::pixel_y(row, t, 0.0), ground, 1e-6);
            int marker = 0;
            for (int y = int(g.y); y < int(g.y + g.h); ++y)
                if (image.trace_at(int(g.x) - 3, y)) {
                    EXPECT_LE(std::fabs(y + 0.5 - ground), plot.font * 0.5) << "row " << y;
                    ++marker;
                }
            EXPECT_GE(marker, 1);
        }
    }
}

// Every row of a stack shows a channel at the same volts per division: the
// instrument's, or with --fit one fitted to that channel in all rows.
TEST(Plot, AChannelHasOneScaleInEveryRow)
{
    const std::vector<view::Waveform> waves = { screen_file(MODELS[0], 1, 40, -40, "0", "hlv1-1-.isf"),
                                                screen_file(MODELS[0], 1, 90, -90, "0", "hlv2-1-.isf"),
                                                screen_file(MODELS[0], 2, 9000, -9000, "0", "hlv2-2-.isf") };
    for (bool fit : { false, true }) {
        SCOPED_TRACE(fit ? "fitted" : "the instrument's");
        view::PlotOptions options;
        options.stack = true;
        options.fit = fit;
        view::Plot plot;
        std::string error;
        ASSERT_TRUE(lay_out(waves, options, plot, error)) << error;
        ASSERT_EQ(plot.rows.size(), 2u);
        const view::Trace &first = plot.rows[0].traces.at(0), &second = plot.rows[1].traces.at(0);
        EXPECT_EQ(first.scale.per_div, second.scale.per_div);
        EXPECT_EQ(first.scale.centre, second.scale.centre);
        EXPECT_EQ(first.instrument, !fit);
        EXPECT_NEAR(first.scale.per_div, fit ? 0.2 : 0.1,
                    1e-8); // +-0.36 V does not fit 7 divisions of 100 mV
    }
}

// Beyond the screen's four divisions the trace runs along the edge, as the
// instrument clips it, and the legend says so.
TEST_F(ViewTest, ATraceBeyondTheScreenIsClippedAndTheLegendSaysSo)
{
    view::Plot plot;
    ASSERT_TRUE(draw({ screen_file(MODELS[0], 1, 120, -20, "0") }, {}, plot, "clipped.png"));
    const view::Row &row = plot.rows.at(0);
    EXPECT_TRUE(row.traces.at(0).clipped_above);
    EXPECT_FALSE(row.traces.at(0).clipped_below);
    bool said = false;
    for (const view::Label &l : plot.labels)
        said = said || l.text.find("CH1  100 mV/div, clipped above") == 0;
    EXPECT_TRUE(said);
    Image image("clipped.png");
    ASSERT_TRUE(image.ok());
    const view::Box &g = row.graticule;
    const int x = int(g.x + 0.5 * g.w / 10);
    EXPECT_TRUE(image.trace_at(x, int(g.y)) || image.trace_at(x, int(g.y) + 1)) << "at the top edge";
    for (int y = int(g.y) + 3; y < int(g.y + g.h); ++y)
        EXPECT_FALSE(image.trace_at(x, y)) << "row " << y;

    view::PlotOptions fitted;
    fitted.fit = true;
    ASSERT_TRUE(draw({ screen_file(MODELS[0], 1, 120, -20, "0") }, fitted, plot, "fitted.png"));
    EXPECT_FALSE(plot.rows.at(0).traces.at(0).clipped_above);
}

bool overlap(const view::Box &a, const view::Box &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// At every allowed size the texts scale with the graticule: each inside the
// picture, none over another or over a graticule.
TEST(Plot, TextsNeverOverprintAndAreNeverCut)
{
    std::vector<view::Waveform> waves;
    for (int a = 1; a <= 5; ++a)
        for (int c = 1; c <= 4; ++c)
            waves.push_back(screen_file(MODELS[0], 1, 40, -40, "0",
                                        "hlv" + std::to_string(a) + "-" + std::to_string(c) + "-.isf"));
    const struct {
        int width, height;
        bool stack;
    } sizes[] = { { 800, 1200, true }, { 200, 0, true },    { 200, 600, true },    { 300, 200, false },
                  { 800, 0, false },   { 10000, 0, false }, { 10000, 100, false }, { 400, 5000, true } };
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        view::PlotOptions options;
        options.width = size.width;
        options.height = size.height;
        options.stack = size.stack;
        options.title = "A title long enough to need shortening on the narrowest picture of all";
        std::vector<view::Plot> pages;
        std::string error;
        // An overlay of one acquisition's four channels, a stack of all.
        const std::vector<view::Waveform> shown(waves.begin(), size.stack ? waves.end() : waves.begin() + 4);
        ASSERT_TRUE(view::lay_out_plots(shown, options, pages, error)) << error;
        for (const view::Plot &plot : pages) {
            EXPECT_FALSE(plot.labels.empty());
            for (std::size_t i = 0; i < plot.labels.size(); ++i) {
                const view::Box &b = plot.labels[i].box;
                EXPECT_GE(b.x, 0) << plot.labels[i].text;
                EXPECT_GE(b.y, 0) << plot.labels[i].text;
                EXPECT_LE(b.x + b.w, plot.width) << plot.labels[i].text;
                EXPECT_LE(b.y + b.h, plot.height) << plot.labels[i].text;
                for (std::size_t k = 0; k < i; ++k)
                    EXPECT_FALSE(overlap(b, plot.labels[k].box))
                        << plot.labels[i].text << " over " << plot.labels[k].text;
                for (const view::Row &row : plot.rows)
                    EXPECT_FALSE(overlap(b, row.graticule)) << plot.labels[i].text;
            }
        }
    }
}

} // namespace
