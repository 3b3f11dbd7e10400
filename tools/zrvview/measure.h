// What an operator reads off a scope's measurement menu, per curve.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "waveform.h"

namespace view
{

// A value that the record cannot give (no whole period, no complete edge)
// is NaN, and is printed "-" (left empty in CSV), never as a number.
struct Measurements {
    double minimum, maximum, peak_to_peak, mean, rms;
    // From crossings of the middle level with a hysteresis of a tenth of
    // the peak-to-peak value either side, over whole periods.
    double frequency, period;
    // 10 % to 90 % of the way from the minimum to the maximum (and back),
    // the mean over the complete edges in the record.
    double rise_time, fall_time;
};

Measurements measure(const Waveform &wave);

// One line per waveform: an aligned table, or CSV with a header line.
// Returns false when writing fails.
bool print_measurements(const std::vector<Waveform> &waves, bool csv, FILE *out);

} // namespace view
