#include "measure.h"

#include "shown.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace view
{
namespace
{

constexpr double UNKNOWN = NAN;

// Where the line from (t0, v0) to (t1, v1) passes level.
double crossing(double t0, double v0, double t1, double v1, double level)
{
    return v1 == v0 ? t1 : t0 + (level - v0) / (v1 - v0) * (t1 - t0);
}

// The period that best fits the crossings of each kind (one crossing a
// period), by least squares with one slope for both: whole periods only.
double fitted_period(const std::vector<double> &rising, const std::vector<double> &falling)
{
    double sxy = 0, sxx = 0;
    for (const std::vector<double> *times : { &rising, &falling }) {
        const std::size_t n = times->size();
        if (n < 2)
            continue;
        const double mean_k = double(n - 1) / 2;
        double mean_t = 0;
        for (double t : *times)
            mean_t += t;
        mean_t /= double(n);
        for (std::size_t k = 0; k < n; ++k) {
            sxy += (double(k) - mean_k) * ((*times)[k] - mean_t);
            sxx += (double(k) - mean_k) * (double(k) - mean_k);
        }
    }
    return sxx > 0 ? sxy / sxx : UNKNOWN;
}

template <typename ValueAt> Measurements measure_values(const Waveform &w, std::size_t n, ValueAt value)
{
    Measurements m {};
    double lo = INFINITY, hi = -INFINITY, sum = 0, squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = value(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
        squares += v * v;
    }
    m.minimum = lo;
    m.maximum = hi;
    m.peak_to_peak = hi - lo;
    m.mean = sum / double(n);
    m.rms = std::sqrt(squares / double(n));
    m.frequency = m.period = m.rise_time = m.fall_time = UNKNOWN;
    if (!(m.peak_to_peak > 0))
        return m;

    const double mid = (lo + hi) / 2, band = m.peak_to_peak / 10;
    const double low10 = lo + m.peak_to_peak / 10, high90 = lo + m.peak_to_peak * 9 / 10;
    std::vector<double> rising, falling;
    double rise_sum = 0, fall_sum = 0;
    int rises = 0, falls = 0;
    // -1 below the band (or the 10 % level), 1 above it (the 90 % level),
    // 0 not yet known.
    int side = 0, edge_side = 0;
    double candidate = UNKNOWN, edge_start = UNKNOWN;
    double t_prev = x_at(w, 0), v_prev = value(0);
    auto settle = [&](double v, int &s, double below, double above) {
        if (s == 0)
            s = v <= below ? -1 : v >= above ? 1 : 0;
    };
    settle(v_prev, side, mid - band, mid + band);
    settle(v_prev, edge_side, low10, high90);
    for (std::size_t i = 1; i < n; ++i) {
        const double t = x_at(w, i), v = value(i);
        // Period: the last crossing of the middle before the far side of the band.
        if (side == -1) {
            if (v_prev < mid && v >= mid)
                candidate = crossing(t_prev, v_prev, t, v, mid);
            if (v >= mid + band) {
                rising.push_back(candidate);
                side = 1;
            }
        } else if (side == 1) {
            if (v_prev > mid && v <= mid)
                candidate = crossing(t_prev, v_prev, t, v, mid);
            if (v <= mid - band) {
                falling.push_back(candidate);
                side = -1;
            }
        } else {
            settle(v, side, mid - band, mid + band);
        }
        // Edges: from the last crossing of one level to the first of the other.
        if (edge_side == -1) {
            if (v_prev <= low10 && v > low10)
                edge_start = crossing(t_prev, v_prev, t, v, low10);
            if (v >= high90) {
                rise_sum += crossing(t_prev, v_prev, t, v, high90) - edge_start;
                ++rises;
                edge_side = 1;
            }
        } else if (edge_side == 1) {
            if (v_prev >= high90 && v < high90)
                edge_start = crossing(t_prev, v_prev, t, v, high90);
            if (v <= low10) {
                fall_sum += crossing(t_prev, v_prev, t, v, low10) - edge_start;
                ++falls;
                edge_side = -1;
            }
        } else {
            settle(v, edge_side, low10, high90);
        }
        t_prev = t;
        v_prev = v;
    }
    m.period = fitted_period(rising, falling);
    if (m.period > 0)
        m.frequency = 1 / m.period;
    else
        m.period = UNKNOWN;
    if (rises)
        m.rise_time = rise_sum / rises;
    if (falls)
        m.fall_time = fall_sum / falls;
    return m;
}

// "412.0 mV", "1.000 kHz": four digits and an SI prefix.
std::string reading(double v, const char *unit)
{
    if (std::isnan(v))
        return "-";
    static const char *const prefixes[] = { "f", "p", "n", "\xC2\xB5", "m", "", "k", "M", "G", "T" };
    int group = v == 0 ? 0 : int(std::floor(std::log10(std::fabs(v)) / 3 + 1e-12));
    group = std::clamp(group, -5, 4);
    double mantissa = v / std::pow(1000.0, group);
    char text[48];
    std::snprintf(text, sizeof text, "%#.4g %s%s", mantissa, prefixes[group + 5], unit);
    if (std::string(text).find("1000.") == 0 && group < 4) // rounded up into the next prefix
        std::snprintf(text, sizeof text, "%#.4g %s%s", mantissa / 1000, prefixes[group + 6], unit);
    return text;
}

std::string number(double v)
{
    if (std::isnan(v))
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

// The display width of a UTF-8 text (µ is one character of two bytes).
std::size_t shown_width(const std::string &text)
{
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

Measurements measure(const Waveform &wave)
{
    const std::size_t n = point_count(wave);
    if (n == 0)
        return { UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN };
    if (!wave.codes.empty()) {
        // Each code's value once, as the CSV writer does.
        std::vector<double> by_code(std::size_t(1) << (8 * wave.format.bytes));
        for (std::size_t c = 0; c < by_code.size(); ++c)
            by_code[c] = y_of_code(wave, unsigned(c));
        const uint16_t *codes = wave.codes.data();
        return measure_values(wave, n, [&](std::size_t i) { return by_code[codes[i]]; });
    }
    return measure_values(wave, n, [&](std::size_t i) { return wave.y[i]; });
}

bool print_measurements(const std::vector<Waveform> &waves, bool csv, FILE *out)
{
    struct Column {
        const char *name, *unit;
        double Measurements::*value;
    };
    const Column columns[] = {
        { "min", "V", &Measurements::minimum },
        { "max", "V", &Measurements::maximum },
        { "pk-pk", "V", &Measurements::peak_to_peak },
        { "mean", "V", &Measurements::mean },
        { "RMS", "V", &Measurements::rms },
        { "frequency", "Hz", &Measurements::frequency },
        { "period", "s", &Measurements::period },
        { "rise", "s", &Measurements::rise_time },
        { "fall", "s", &Measurements::fall_time },
    };
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = { "file", "channel" };
    for (const Column &c : columns)
        head.push_back(csv ? std::string(c.name) + " (" + c.unit + ")" : c.name);
    rows.push_back(head);
    for (const Waveform &w : waves) {
        const Measurements m = measure(w);
        std::vector<std::string> row = { curve_name(w), source_of(w) };
        if (!csv && row[1].empty())
            row[1] = "-";
        for (const Column &c : columns)
            row.push_back(csv ? number(m.*c.value) : reading(m.*c.value, c.unit));
        rows.push_back(row);
    }
    std::string text;
    if (csv) {
        for (const auto &row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::string field = row[i];
                if (field.find_first_of(",\"\n") != std::string::npos) {
                    std::string quoted = "\"";
                    for (char ch : field)
                        quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                    field = quoted + "\"";
                }
                text += (i ? "," : "") + field;
            }
            text += "\n";
        }
    } else {
        // The file and channel left-aligned, the readings right-aligned;
        // a name from a file (an HDF5 group's) shown as a terminal may
        // show it.
        for (auto &row : rows)
            row[0] = shown(row[0]);
        std::vector<std::size_t> widths(head.size(), 0);
        for (const auto &row : rows)
            for (std::size_t i = 0; i < row.size(); ++i)
                widths[i] = std::max(widths[i], shown_width(row[i]));
        for (const auto &row : rows) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const std::string pad(widths[i] - shown_width(row[i]), ' ');
                line += (i ? "  " : "") + (i < 2 ? row[i] + pad : pad + row[i]);
            }
            while (!line.empty() && line.back() == ' ')
                line.pop_back();
            text += line + "\n";
        }
    }
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

} // namespace view
