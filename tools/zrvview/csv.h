// Waveforms as CSV: a column header with the channels and units, "# "
// comment lines with what each file says about its curve, then one line
// per point. The reader of zrvview's own CSV files is in csv_file.cc.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "numtext/number_texts.h"
#include "numtext/writer.h"
#include "waveform.h"

namespace view
{

// Number texts that repeat, kept across the files of one conversion: the y
// text of each raw sample code and the x text of each point index, for the
// last few scales met (the channels of a run each have their own, and
// their files come interleaved). Curves whose times differ only by a shift
// of the index (another PT_OFF) share one column of x texts, and two-byte
// curves whose volts differ only by a shift of the sample (whole YOFFs)
// one column of y texts.
struct CsvTexts {
    struct Column {
        ScaleValues scale;
        SampleFormat format;
        int digits = -1; // -1: unused
        unsigned long last_use = 0;
        TextColumn texts;
        // y texts by the sample's value (its code with the sign bit
        // flipped), so that slots can be shared by a shift; else by code.
        bool by_value = false;
    };
    static constexpr int KEPT = 4;
    Column x[KEPT], y[KEPT];
    unsigned long uses = 0;
    // What the texts of a table's lines are made from: its columns' own
    // scales. Kept here for the table filled ahead.
    struct Lines {
        const Column *x = nullptr;
        const Column *y = nullptr;
    };
    Lines now, ahead;
    // Texts made before several converters start, which each reads and none
    // changes: a complete column there serves a curve before any of its own.
    const CsvTexts *shared = nullptr;
    // New columns get a sixteenth more slots than their curve needs, room
    // for the curves shifted from it (the shared texts are made so).
    bool room_for_shifts = false;
};

// Makes the texts a table of this curve alone would need, ahead of it, in
// texts (shared with the writer's helpers, as a table's are): the texts
// that several converters then share.
void make_texts_for(Writer &writer, const Waveform &w, CsvTexts &texts);

// Writes the CSV text to out through the writer (numtext/writer.h: one a
// conversion, or one a thread that converts files beside others): the
// column header, then comment lines with what each file says about its
// curve, then one line per point. Returns false when writing fails.
bool write_csv(const Waveform &wave, FILE *out, CsvTexts &texts, Writer &writer);

// The same for curves that share their time axis (same_time_axis): one
// time column and a column per curve, named by source and unit ("CH1
// (V)"), each curve's comment lines starting "# file: NAME (...), column
// CH1 (V)".
// next: the curve of the table written after this one, when it is known
// and a table of its own: its first lines are filled while this table's
// last are written (the caller keeps it, unchanged, until then, and calls
// drop_lines_ahead when it will not be written next after all).
bool write_csv_table(const std::vector<const Waveform *> &columns, FILE *out, CsvTexts &texts, Writer &writer,
                     const Waveform *next = nullptr);

// The name of a waveform's column: its source and unit, "CH2 (V)", "MATH1
// (V)"; with no source known the file name in a merged table, else "value
// (V)".
std::string column_name(const Waveform &wave, bool merged);

// Whether two curves have the same points in time (times read from text,
// at the precision they were written with).
bool same_time_axis(const Waveform &a, const Waveform &b);

// Where `zrvview --csv FILE` puts the CSV of FILE: FILE.csv, beside it.
std::string csv_name_for(const std::string &path);

} // namespace view
