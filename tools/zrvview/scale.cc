#include "scale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace view
{

double nice_at_least(double v)
{
    double decade = std::pow(10.0, std::floor(std::log10(v)));
    for (double m : { 1.0, 2.0, 5.0, 10.0 })
        if (m * decade >= v * (1 - 1e-6))
            return m * decade; // float-sized slack
    return 10 * decade;
}

double next_nice(double v) { return nice_at_least(v * 1.5); }

VerticalScale vertical_scale(double lo, double hi)
{
    double span = hi - lo;
    if (!(span > 0))
        span = std::fabs(hi) > 0 ? std::fabs(hi) : 1; // a flat trace
    VerticalScale s;
    s.per_div = nice_at_least(span / 7);
    double mid = (lo + hi) / 2;
    for (int step = 0; step < 100; ++step) { // bounded: absurd values end somewhere
        s.centre = std::round(mid / s.per_div) * s.per_div;
        double reach = 3.5 * s.per_div * (1 + 1e-6);
        if (lo >= s.centre - reach && hi <= s.centre + reach)
            return s;
        s.per_div = next_nice(s.per_div);
    }
    return s;
}

HorizontalScale horizontal_scale(double lo, double hi, double span)
{
    HorizontalScale s;
    if (!(span > 0)) { // one point, or no step between points
        s.per_div = lo == 0 ? 1 : nice_at_least(std::fabs(lo) / 5);
        s.left = lo - 5 * s.per_div;
        return s;
    }
    s.per_div = nice_at_least(span / 10);
    for (int step = 0; step < 100; ++step) {
        // The small allowance keeps -2.5e-3 / 5e-4 from flooring to -6.
        s.left = std::floor(lo / s.per_div + 1e-6) * s.per_div;
        if (hi <= s.left + 10 * s.per_div * (1 + 1e-6))
            return s;
        s.per_div = next_nice(s.per_div);
    }
    return s;
}

std::string si_text(double value, const std::string &unit)
{
    char text[64];
    if (unit.empty()) {
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
    static const char *const prefixes[] = { "f", "p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T" };
    // Values from 32-bit scale values lie a little off their decimal ones
    // (0.04 x 25 is 0.99999998): seven digits are all they hold.
    char rounded[32];
    std::snprintf(rounded, sizeof rounded, "%.7g", value);
    value = std::strtod(rounded, nullptr);
    int group = 0; // thousands: -5 (f) to 4 (T)
    if (value != 0)
        group = int(std::floor(std::log10(std::fabs(value)) / 3 + 1e-9));
    if (group < -5)
        group = -5;
    if (group > 4)
        group = 4;
    double mantissa = value / std::pow(1000.0, group);
    if (std::fabs(mantissa) < 1e-9)
        mantissa = 0;
    std::snprintf(text, sizeof text, "%.4g %s", mantissa, prefixes[group + 5]);
    return text + unit;
}

} // namespace view
