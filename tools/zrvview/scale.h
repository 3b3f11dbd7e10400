// Scope-like scales: 1-2-5 steps per division, and their labels with SI
// prefixes ("500 µs/div", "100 mV/div").
#pragma once

#include <string>

namespace view
{

// The smallest 1, 2 or 5 times a power of ten that is at least v (v > 0).
double nice_at_least(double v);

// The 1-2-5 step after a 1-2-5 value.
double next_nice(double v);

// Value per division and the value at the centre line for values from lo
// to hi on 8 divisions: the trace spans at most 7 of them, and the centre
// is a whole number of divisions (0 when that fits).
struct VerticalScale {
    double per_div = 1;
    double centre = 0;
};
VerticalScale vertical_scale(double lo, double hi);

// Value per division and the value at the left edge for a record of points
// from lo to hi on 10 divisions (the record's own width is span).
struct HorizontalScale {
    double per_div = 1;
    double left = 0;
};
HorizontalScale horizontal_scale(double lo, double hi, double span);

// "500 µs", "100 mV", "-1.5 V": value with an SI prefix and the unit. An
// empty unit gives the plain number.
std::string si_text(double value, const std::string &unit);

} // namespace view
