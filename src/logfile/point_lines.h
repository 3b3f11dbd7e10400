// The point lines of the ASCII waveform files: the sample decoding, the x and
// y formulas, the line formats, and a line writer that formats each text that
// repeats only once.
#pragma once

#include <cstdint>

#include "base/log_run.h"
#include "numtext/number_texts.h"
#include "numtext/text_block.h"
#include "numtext/writer.h"

// Digits after the point of x and of y ("%2.<x>e,%2.<y>e\n"), from the
// family's row by width and record_bytes.
struct LineFormat {
    int x_precision;
    int y_precision;
};
LineFormat line_format(const LogRun &run);

// The sample whose bytes start at p: one signed byte (width 1), otherwise a
// signed 16-bit pair, low-order byte first.
int32_t sample_at(const unsigned char *curve, int width, int64_t p);

// x of point n (the byte index p for one-byte samples, k = p / 2 for two-byte
// samples) and y of sample s, with the scale values of channel position c,
// each step rounded to double in the order of the formulas.
double point_x(const LogRun &run, int c, int64_t n);
double point_y(const LogRun &run, int c, int32_t s);

// What the texts of channel position c are made from: the scale values as
// the formulas of point_x and point_y take them, looked up once.
struct PointTexts {
    const LogRun *run = nullptr;
    int c = 0;
    LineFormat format {};
    bool x_from_xzero = false; // x = n * XINCR + XZERO, else (n - PT_OFF) * XINCR
    bool y_adds_yzero = false;
    double xincr = 0, xzero = 0, yoff = 0, ymult = 0, yzero = 0;
    int64_t pt_off = 0;
};

// What one channel position's files share. y is indexed by the sample (its
// byte, or a two-byte sample + 32768) and filled as samples appear, or at
// once; x holds every point's text, built once when several acquisitions
// reuse it. Either may be empty (not worth it, or no memory): those numbers
// are formatted per line. Channel positions whose texts are another's with
// the index shifted (the same XINCR, any PT_OFF, or the same XZERO with it;
// the same YMULT and YZERO and whole YOFFs, or the same YOFF) share one
// column: x_used and y_used point to the columns in use, x_shift and
// y_shift to where this position's slots begin.
struct ChannelTexts {
    TextColumn x;
    TextColumn y;
    TextColumn *x_used = nullptr;
    TextColumn *y_used = nullptr;
    std::size_t x_shift = 0; // this position's first slot in x_used
    std::size_t y_shift = 0;
    PointTexts context; // what this position's texts are made from
    bool prepared = false;
};

// Makes the texts the files of every channel position share (those worth
// keeping), once a save: the first call does it, with the writer's helpers.
// y_per_line: the lines are copied by several threads at once, which make
// the two-byte y texts of a column that serves few lines (fewer than most
// codes) for each line alone rather than have them made first.
void prepare_point_texts(Writer &writer, const LogRun &run, ChannelTexts (&all)[MAX_CHANNELS], bool reuse_x,
                         bool y_per_line);

// The same for a save that hands each acquisition's files over as the
// curves come (a stream), without looking at any curve: every x text, and
// the y texts as the unattended save makes them for acquisitions
// acquisitions (y_per_line; run.curve_count is not read). Then lines_ready
// holds for the lines of any curve of the run's width, record length and
// scale values, so any thread may write them; false when memory is short
// for the x texts (the files are then written by the caller, one after
// another). Once a save.
bool prepare_stream_texts(Writer &writer, const LogRun &run, ChannelTexts (&all)[MAX_CHANNELS],
                          int acquisitions);

// The texts of channel position c's lines, after prepare_point_texts or
// prepare_stream_texts.
LineTexts point_line_texts(int c, const ChannelTexts (&all)[MAX_CHANNELS]);

// The points (lines) of each curve.
int64_t point_lines_count(const LogRun &run);

// Writes the point lines of one curve of channel position c, with the texts
// of every channel position. reuse_x: more files of this channel position
// follow, so the x column is kept. next_curve: the curve of the next file
// (of the next channel position), or null after the last.
void write_point_lines(Writer &writer, const LogRun &run, int c, const unsigned char *curve,
                       ChannelTexts (&texts)[MAX_CHANNELS], bool reuse_x, TextBlock &out,
                       const unsigned char *next_curve);
