// The ASCII files' point lines written the plain way, the C library's
// fprintf-style "%e" per line with the exponent widened afterwards: the
// reference the fast writer must match byte for byte (tests), and the
// baseline it is measured against (bench/logfile_ascii_bench.cc).
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/log_run.h"

namespace reference
{

// The line format of the family, width and record_bytes.
inline const char *line_format(const LogRun &run)
{
    if (run.family == FAMILY_2)
        return run.width == 1 ? "%2.3e,%2.2e\n" : "%2.3e,%2.6e\n";
    if (run.width == 1)
        return run.record_bytes > 15000 ? "%2.5e,%2.3e\n" : "%2.3e,%2.3e\n";
    return run.record_bytes > 15000 ? "%2.5e,%2.6e\n" : "%2.3e,%2.6e\n";
}

inline double x_of(const LogRun &run, int c, long long n)
{
    if (run.family == FAMILY_2) {
        double x = static_cast<double>(n) * run.xincr[c];
        return x + run.xzero[c];
    }
    return static_cast<double>(n - run.pt_off[c]) * run.xincr[c];
}

inline double y_of(const LogRun &run, int c, int s)
{
    double y = (s - static_cast<double>(run.yoff[c])) * run.ymult[c];
    if (run.family == FAMILY_2 && run.width == 1)
        return y;
    return y + run.yzero[c];
}

// Inserts a 0 into every two-digit exponent of the line, in place; returns
// the new length.
inline std::size_t widen_line(char *line, std::size_t length)
{
    // Every line ends in a line feed, so an exponent is always followed by a byte.
    for (std::size_t i = 0; i + 4 < length; ++i) {
        if (line[i] == 'e' && (line[i + 1] == '+' || line[i + 1] == '-') &&
            !std::isdigit(static_cast<unsigned char>(line[i + 4]))) {
            for (std::size_t j = length; j > i + 2; --j)
                line[j] = line[j - 1];
            line[i + 2] = '0';
            ++length;
            i += 4;
        }
    }
    line[length] = '\0';
    return length;
}

// Calls put(line, length) for every point line of the curve, in order.
template <typename Put> void for_each_line(const LogRun &run, int c, const unsigned char *curve, Put put)
{
    const char *format = reference::line_format(run);
    char line[128];
    const int step = run.width == 1 ? 1 : 2;
    for (long long p = 0, n = 0; p < run.record_bytes; p += step, ++n) {
        const int s = run.width == 1 ? static_cast<signed char>(curve[p])
                                     : 256 * static_cast<signed char>(curve[p + 1]) + curve[p];
        const int length = std::snprintf(line, sizeof line - 4, format, x_of(run, c, n), y_of(run, c, s));
        put(line, widen_line(line, static_cast<std::size_t>(length)));
    }
}

inline std::string points(const LogRun &run, int c, const unsigned char *curve)
{
    std::string out;
    for_each_line(run, c, curve, [&](const char *line, std::size_t n) { out.append(line, n); });
    return out;
}

} // namespace reference
