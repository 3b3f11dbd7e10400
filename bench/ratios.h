// How the benchmarks report: each round's ratio against a baseline measured
// in the same round, summed up as min / median / max over the rounds, with
// PASS or FAIL against the goal for the median. Times of one machine at one
// moment mean little; ratios taken side by side hold.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench_ratio
{

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}

// Prints one line: the spread of the ratios and whether the median meets
// the goal (at most goal, or with at_least, at least goal, for a speed-up
// over a slower baseline). Returns whether it does.
inline bool report(const std::string &what, const std::vector<double> &ratios, double goal,
                   bool at_least = false)
{
    const Spread s = spread(ratios);
    const bool pass = !ratios.empty() && (at_least ? s.median >= goal : s.median <= goal);
    std::printf("%-56s min %.3f  median %.3f  max %.3f  (%zu rounds; goal: median %s %.2f)  %s\n",
                what.c_str(), s.min, s.median, s.max, ratios.size(), at_least ? ">=" : "<=", goal,
                pass ? "PASS" : "FAIL");
    std::fflush(stdout);
    return pass;
}

} // namespace bench_ratio
