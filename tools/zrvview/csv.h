// A waveform as CSV: "# " comment lines with what the file says about the
// curve, a column header with the units, then one "x,y" line per point.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "numtext/number_texts.h"
#include "waveform.h"

namespace view
{

// Number texts that repeat, kept across the files of one conversion: the y
// text of each raw sample code and the x text of each point index, for the
// last few scales met (the channels of a run each have their own, and
// their files come interleaved).
struct CsvTexts {
    struct Column {
        ScaleValues scale;
        SampleFormat format;
        int digits = -1; // -1: unused
        unsigned long last_use = 0;
        TextColumn texts;
    };
    static constexpr int KEPT = 4;
    Column x[KEPT], y[KEPT];
    unsigned long uses = 0;
};

// Writes the CSV text to out. Returns false when writing fails.
bool write_csv(const Waveform &wave, FILE *out, CsvTexts &texts);

// Where `zrvview --csv FILE` puts the CSV of FILE: FILE.csv, beside it.
std::string csv_name_for(const std::string &path);

} // namespace view
