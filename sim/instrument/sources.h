// What each waveform source carries: a deterministic signal that looks like
// a measurement, different in every record, and the vertical scale it is
// shown at.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "instrument.h"

namespace sim
{

// Horizontal scale shared by every source.
constexpr double SECONDS_PER_DIV = 500e-6;
constexpr int DIVS_ACROSS = 10;
// Digitizing levels per vertical division at one byte per point.
constexpr double LEVELS_PER_DIV = 25;

// "CH1", "MATH2", "REF1".
std::string source_name(Source source);

// Parses a source keyword (any case): CH1-CH4, MATH1-MATH3 (MATH alone is
// MATH1), REF1-REF4.
bool parse_source(const std::string &word, Source &source);

// Vertical scale of the source in volts per division.
double volts_per_div(Source source);

// Vertical position of the trace, in one-byte digitizing levels.
double offset_levels(Source source);

// The signal of a record in volts at count instants t0, t0 + dt, ... (seconds
// from the trigger), into out.
void fill_volts(Source source, long record, double t0, double dt, std::size_t count,
                std::vector<double> &out);

// The waveform identification text of the preamble.
std::string waveform_id(Source source, long points);

} // namespace sim
