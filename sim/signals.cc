#include "signals.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sim {

namespace {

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

double channel_volts(int channel, long record, double t)
{
    const double r = static_cast<double>(record);
    switch (channel) {
    case 1: // sine, 1 kHz, its amplitude breathing from record to record
        return 0.4 * (0.9 + 0.1 * std::sin(0.7 * r)) * std::sin(2 * pi * 1000 * t + 0.4 * r);
    case 2: // square, 2 kHz, with finite edges
        return 0.7 * std::tanh(12 * std::sin(2 * pi * 2000 * t + 0.25 * r));
    case 3: { // triangle, 500 Hz
        double phase = 500 * t + 0.05 * r;
        phase -= std::floor(phase);
        return 3.8 * (4 * std::fabs(phase - 0.5) - 1);
    }
    default: // noisy sine, 1.5 kHz
        return 0.15 * std::sin(2 * pi * 1500 * t + 0.9 * r) + 0.02 * (noise(record, t) + noise(record + 7919, t));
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
    for (Kind k : {Kind {"CH", Source::ch, 4}, Kind {"MATH", Source::math, 3}, Kind {"REF", Source::ref, 4}}) {
        const std::string prefix = k.prefix;
        if (w.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = w.substr(prefix.size());
        if (digits.empty() && k.kind == Source::math) {
            source = {k.kind, 1};
            return true;
        }
        if (digits.size() == 1 && digits[0] >= '1' && digits[0] < '1' + k.count) {
            source = {k.kind, digits[0] - '0'};
            return true;
        }
    }
    return false;
}

double volts_per_div(Source source)
{
    static const double channel[] = {0.1, 0.2, 1.0, 0.05};
    static const double math[] = {0.5, 0.2, 1.0};
    return source.kind == Source::math ? math[source.number - 1] : channel[source.number - 1];
}

double offset_levels(Source source)
{
    // Channel 3 sits a little below centre, as an operator might leave it.
    return source.kind != Source::math && source.number == 3 ? -20 : 0;
}

double signal_volts(Source source, long record, double t)
{
    switch (source.kind) {
    case Source::ch: return channel_volts(source.number, record, t);
    case Source::ref: return channel_volts(source.number, 0, t); // stored from the first record
    case Source::math: break;
    }
    switch (source.number) {
    case 1: return channel_volts(1, record, t) + channel_volts(2, record, t);
    case 2: return channel_volts(1, record, t) - channel_volts(4, record, t);
    default: return -channel_volts(3, record, t);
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
    case Source::ch: return "Ch" + std::to_string(source.number) + ", DC coupling, " + per_div + ", Sample mode";
    case Source::ref: return "Ref" + std::to_string(source.number) + ", DC coupling, " + per_div + ", Sample mode";
    case Source::math: break;
    }
    static const char *expression[] = {"Ch1+Ch2", "Ch1-Ch4", "-Ch3"};
    return "Math" + std::to_string(source.number) + ", " + expression[source.number - 1] + ", " + per_div;
}

} // namespace sim
