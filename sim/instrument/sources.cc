#include "sources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sim
{

namespace
{

constexpr double pi = 3.14159265358979323846;

// Repeatable noise in [-1, 1] for a record and an instant.
double noise(long record, double t)
{
    uint64_t x = static_cast<uint64_t>(record) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::llround(t * 1e9)) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<double>(x >> 11) / static_cast<double>(1ull << 53) * 2 - 1;
}

// A sine wave stepped from one instant to the next by rotation, so a record
// costs a few multiplications a point rather than a sin() each.
struct Oscillator {
    double s, c, step_s, step_c;
    Oscillator(double omega, double phase, double t0, double dt)
        : s(std::sin(omega * t0 + phase)), c(std::cos(omega * t0 + phase)), step_s(std::sin(omega * dt)),
          step_c(std::cos(omega * dt))
    {
    }
    double next()
    {
        const double value = s;
        const double s2 = s * step_c + c * step_s;
        c = c * step_c - s * step_s;
        s = s2;
        return value;
    }
};

// Adds channel's signal of the record, times factor, into out.
void add_channel(int channel, long record, double t0, double dt, std::size_t count, double factor,
                 double *out)
{
    const double r = static_cast<double>(record);
    switch (channel) {
    case 1: { // sine, 1 kHz, its amplitude breathing from record to record
        Oscillator wave(2 * pi * 1000, 0.4 * r, t0, dt);
        const double amplitude = factor * 0.4 * (0.9 + 0.1 * std::sin(0.7 * r));
        for (std::size_t i = 0; i < count; ++i)
            out[i] += amplitude * wave.next();
        break;
    }
    case 2: { // square, 2 kHz, with finite edges
        Oscillator wave(2 * pi * 2000, 0.25 * r, t0, dt);
        for (std::size_t i = 0; i < count; ++i)
            out[i] += factor * 0.7 * std::clamp(8 * wave.next(), -1.0, 1.0);
        break;
    }
    case 3: // triangle, 500 Hz
        for (std::size_t i = 0; i < count; ++i) {
            double phase = 500 * (t0 + static_cast<double>(i) * dt) + 0.05 * r;
            phase -= std::floor(phase);
            out[i] += factor * 3.8 * (4 * std::fabs(phase - 0.5) - 1);
        }
        break;
    default: { // noisy sine, 1.5 kHz
        Oscillator wave(2 * pi * 1500, 0.9 * r, t0, dt);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = t0 + static_cast<double>(i) * dt;
            out[i] += factor * (0.15 * wave.next() + 0.02 * (noise(record, t) + noise(record + 7919, t)));
        }
    }
    }
}

} // namespace

std::string source_name(Source source)
{
    const char *kind = source.kind == Source::ch ? "CH" : source.kind == Source::math ? "MATH" : "REF";
    return kind + std::to_string(source.number);
}

bool parse_source(const std::string &word, Source &source)
{
    std::string w;
    for (char c : word)
        w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Kind {
        const char *prefix;
        Source::Kind kind;
        int count;
    };
    for (Kind k :
         { Kind { "CH", Source::ch, 4 }, Kind { "MATH", Source::math, 3 }, Kind { "REF", Source::ref, 4 } }) {
        const std::string prefix = k.prefix;
        if (w.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = w.substr(prefix.size());
        if (digits.empty() && k.kind == Source::math) {
            source = { k.kind, 1 };
            return true;
        }
        if (digits.size() == 1 && digits[0] >= '1' && digits[0] < '1' + k.count) {
            source = { k.kind, digits[0] - '0' };
            return true;
        }
    }
    return false;
}

double volts_per_div(Source source)
{
    static const double channel[] = { 0.1, 0.2, 1.0, 0.05 };
    static const double math[] = { 0.5, 0.2, 1.0 };
    return source.kind == Source::math ? math[source.number - 1] : channel[source.number - 1];
}

double offset_levels(Source source)
{
    // Channel 3 sits a little below centre, as an operator might leave it.
    return source.kind != Source::math && source.number == 3 ? -20 : 0;
}

void fill_volts(Source source, long record, double t0, double dt, std::size_t count, std::vector<double> &out)
{
    out.assign(count, 0.0);
    double *v = out.data();
    switch (source.kind) {
    case Source::ch:
        add_channel(source.number, record, t0, dt, count, 1, v);
        return;
    case Source::ref:
        add_channel(source.number, 0, t0, dt, count, 1, v);
        return; // stored from the first record
    case Source::math:
        break;
    }
    switch (source.number) {
    case 1:
        add_channel(1, record, t0, dt, count, 1, v);
        add_channel(2, record, t0, dt, count, 1, v);
        return;
    case 2:
        add_channel(1, record, t0, dt, count, 1, v);
        add_channel(4, record, t0, dt, count, -1, v);
        return;
    default:
        add_channel(3, record, t0, dt, count, -1, v);
    }
}

std::string waveform_id(Source source, long points)
{
    const double vdiv = volts_per_div(source);
    char scale[32];
    if (vdiv < 1)
        std::snprintf(scale, sizeof scale, "%gmV/div", vdiv * 1000);
    else
        std::snprintf(scale, sizeof scale, "%gV/div", vdiv);
    const std::string per_div = std::string(scale) + ", 500us/div, " + std::to_string(points) + " points";
    switch (source.kind) {
    case Source::ch:
        return "Ch" + std::to_string(source.number) + ", DC coupling, " + per_div + ", Sample mode";
    case Source::ref:
        return "Ref" + std::to_string(source.number) + ", DC coupling, " + per_div + ", Sample mode";
    case Source::math:
        break;
    }
    static const char *expression[] = { "Ch1+Ch2", "Ch1-Ch4", "-Ch3" };
    return "Math" + std::to_string(source.number) + ", " + expression[source.number - 1] + ", " + per_div;
}

} // namespace sim
