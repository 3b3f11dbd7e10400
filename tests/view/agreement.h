// When zrvview's CSV numbers agree with the logger's ASCII file numbers:
// shared by the in-process test and the end-to-end test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace view_test
{

inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The point lines of a CSV: everything after the column header and the
// comment lines that follow it.
inline std::vector<std::string> csv_points(const std::string &csv)
{
    std::vector<std::string> lines = lines_of(csv);
    std::size_t i = 1;
    while (i < lines.size() && lines[i].rfind("# ", 0) == 0)
        ++i;
    return std::vector<std::string>(lines.begin() + long(std::min(i, lines.size())), lines.end());
}

// The last digit's unit of a printed "%e" number.
inline double unit_of(const std::string &number)
{
    std::size_t point = number.find('.'), e = number.find('e');
    int digits = point == std::string::npos ? 0 : int(e - point - 1);
    return std::pow(10.0, std::atoi(number.c_str() + e + 1) - digits);
}

// The CSV value c agrees with the ASCII file's a to a's printed precision:
// both round the same double, or, where the CSV prints fewer digits, it
// holds the sample grid's value exactly; the ASCII file then differs by its
// own rounding and by what the 32-bit scale values add, at most a few 1e-7
// of the largest value of the column (most).
inline bool agrees(const std::string &c, const std::string &a, double most)
{
    double cv = std::strtod(c.c_str(), nullptr), av = std::strtod(a.c_str(), nullptr);
    double uc = unit_of(c), ua = unit_of(a);
    double tolerance = 0.5 * ua + (uc <= ua ? 0.5 * uc : 2.4e-7 * most);
    return std::fabs(cv - av) <= tolerance * (1 + 1e-9);
}

// The largest magnitude in one column of point lines.
inline double most_of(const std::vector<std::string> &lines, bool y)
{
    double most = 0;
    for (const std::string &line : lines) {
        const char *at = line.c_str() + (y ? line.find(',') + 1 : 0);
        most = std::max(most, std::fabs(std::strtod(at, nullptr)));
    }
    return most;
}

// How many point lines of csv disagree with ascii (all of them when the
// counts differ); the first few are described in report.
inline long disagreements(const std::vector<std::string> &csv, const std::vector<std::string> &ascii,
                          std::string &report)
{
    if (csv.size() != ascii.size()) {
        report = std::to_string(csv.size()) + " CSV lines, " + std::to_string(ascii.size()) + " ASCII lines";
        return long(std::max(csv.size(), ascii.size()));
    }
    const double most_x = most_of(ascii, false), most_y = most_of(ascii, true);
    long bad = 0;
    for (std::size_t p = 0; p < csv.size(); ++p) {
        std::size_t cc = csv[p].find(','), ac = ascii[p].find(',');
        if (cc == std::string::npos || ac == std::string::npos ||
            !agrees(csv[p].substr(0, cc), ascii[p].substr(0, ac), most_x) ||
            !agrees(csv[p].substr(cc + 1), ascii[p].substr(ac + 1), most_y)) {
            if (++bad <= 5)
                report += "point " + std::to_string(p) + ": " + csv[p] + " against " + ascii[p] + "\n";
        }
    }
    return bad;
}

} // namespace view_test
