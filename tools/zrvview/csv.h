// A waveform as CSV: "# " comment lines with what the file says about the
// curve, a column header with the units, then one "x,y" line per point.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "waveform.h"

namespace view {

// Number texts that repeat, kept across the files of one conversion: the y
// text of each raw sample code, and the x text of each point index (the
// files of one run share their scale). Rebuilt when the scale changes.
struct CsvTexts {
    struct Text {
        char text[31];
        unsigned char length; // 0: not made yet
    };
    std::vector<Text> x, y;
    ScaleValues x_scale, y_scale;
    SampleFormat y_format;
    int x_digits = -1, y_digits = -1;
};

// Writes the CSV text to out. Returns false when writing fails.
bool write_csv(const Waveform &wave, FILE *out, CsvTexts &texts);

// Where `zrvview --csv FILE` puts the CSV of FILE: FILE.csv, beside it.
std::string csv_name_for(const std::string &path);

} // namespace view
