// The curve data and the preamble that describes it: the blocks of "CURVE?",
// the scale values and the fields of "WFMPRE?".
#include "waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "sources.h"

namespace sim
{

namespace
{

// Points START to STOP (counted from 1), clamped to the record and put in order.
void point_range(const Instrument &in, long &first, long &last)
{
    first = std::clamp(in.data_start, 1L, in.record_length);
    last = std::clamp(in.data_stop, 1L, in.record_length);
    if (first > last)
        std::swap(first, last);
}

bool signed_format(Encoding e)
{
    return e == Encoding::ribinary || e == Encoding::sribinary || e == Encoding::ascii;
}

bool lsb_first(Encoding e) { return e == Encoding::sribinary || e == Encoding::srpbinary; }

// The digitized samples of the transferred points.
std::vector<long> samples(const Instrument &in, Source source, long record)
{
    long first = 0, last = 0;
    point_range(in, first, last);
    const Scale s = scale_of(in, source);
    const long low = in.width == 2 ? -32768 : -128;
    const long high = in.width == 2 ? 32767 : 127;
    const long trigger = in.record_length / 2;
    const auto count = static_cast<std::size_t>(last - first + 1);
    std::vector<double> volts;
    fill_volts(source, record, static_cast<double>(first - 1 - trigger) * s.xincr, s.xincr, count, volts);
    std::vector<long> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = std::clamp(std::lrint(volts[i] / s.ymult + s.yoff), low, high);
    return values;
}

std::string binary_data(const Instrument &in, const std::vector<long> &values)
{
    std::string data;
    data.reserve(values.size() * static_cast<std::size_t>(in.width));
    const bool unsigned_format = !signed_format(in.encoding);
    for (long v : values) {
        if (in.width == 2) {
            const unsigned u = static_cast<unsigned>(unsigned_format ? v + 32768 : v) & 0xffffu;
            const char lo = static_cast<char>(u & 0xff), hi = static_cast<char>(u >> 8);
            if (lsb_first(in.encoding)) {
                data += lo;
                data += hi;
            } else {
                data += hi;
                data += lo;
            }
        } else {
            data += static_cast<char>(static_cast<unsigned>(unsigned_format ? v + 128 : v) & 0xffu);
        }
    }
    return data;
}

// One definite-length block, misshapen as the scenario asks.
std::string block(const Instrument &in, const std::string &data)
{
    std::string body = data;
    if (in.block_delta < 0)
        body.resize(static_cast<std::size_t>(std::max(0L, static_cast<long>(data.size()) + in.block_delta)));
    for (long i = 0; i < in.block_delta; ++i)
        body += data.empty() ? '\0' : data[static_cast<std::size_t>(i) % data.size()];
    std::string length = std::to_string(data.size());
    if (static_cast<int>(length.size()) < in.length_digits)
        length.insert(0, static_cast<std::size_t>(in.length_digits) - length.size(), '0');
    std::string out = "#";
    out += std::to_string(length.size());
    out += length;
    out += body;
    return out;
}

std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

struct Field {
    const char *keyword; // long form, short form in capitals
    bool common;         // shared by every source (else the source's own)
    std::string (*value)(const Instrument &in, Source source);
};

long transferred_points(const Instrument &in)
{
    long first = 0, last = 0;
    point_range(in, first, last);
    return last - first + 1;
}

const Field fields[] = {
    { "BYT_Nr", true, [](const Instrument &in, Source) { return std::to_string(in.width); } },
    { "BIT_Nr", true, [](const Instrument &in, Source) { return std::to_string(in.width * 8); } },
    { "ENCdg", true,
      [](const Instrument &in, Source) {
          return std::string(in.encoding == Encoding::ascii ? "ASC" : "BIN");
      } },
    { "BN_Fmt", true,
      [](const Instrument &in, Source) { return std::string(signed_format(in.encoding) ? "RI" : "RP"); } },
    { "BYT_Or", true,
      [](const Instrument &in, Source) { return std::string(lsb_first(in.encoding) ? "LSB" : "MSB"); } },
    { "NR_Pt", false, [](const Instrument &in, Source) { return std::to_string(transferred_points(in)); } },
    { "WFId", false,
      [](const Instrument &in, Source s) { return quoted(waveform_id(s, in.record_length)); } },
    { "PT_Fmt", false, [](const Instrument &, Source) { return std::string("Y"); } },
    { "XINcr", false, [](const Instrument &in, Source s) { return nr3(scale_of(in, s).xincr); } },
    { "PT_Off", false,
      [](const Instrument &in, Source s) { return std::to_string(scale_of(in, s).pt_off); } },
    { "XZEro", false, [](const Instrument &in, Source s) { return nr3(scale_of(in, s).xzero); } },
    { "XUNit", false, [](const Instrument &, Source) { return std::string("\"s\""); } },
    { "YMUlt", false, [](const Instrument &in, Source s) { return nr3(scale_of(in, s).ymult); } },
    { "YZEro", false, [](const Instrument &in, Source s) { return nr3(scale_of(in, s).yzero); } },
    { "YOFf", false, [](const Instrument &in, Source s) { return nr3(scale_of(in, s).yoff); } },
    { "YUNit", false, [](const Instrument &, Source) { return std::string("\"V\""); } },
};

} // namespace

Scale scale_of(const Instrument &in, Source source)
{
    long first = 0, last = 0;
    point_range(in, first, last);
    const double levels_scale = in.width == 2 ? 256 : 1;
    const long trigger = in.record_length / 2;
    Scale s {};
    s.xincr = SECONDS_PER_DIV * DIVS_ACROSS / static_cast<double>(in.record_length);
    s.ymult = volts_per_div(source) / (LEVELS_PER_DIV * levels_scale);
    s.yoff = offset_levels(source) * levels_scale;
    s.yzero = 0;
    if (is_family_2(in.model)) {
        // This family gives the first point's time instead of the trigger point.
        s.pt_off = 0;
        s.xzero = static_cast<double>(first - 1 - trigger) * s.xincr;
    } else {
        s.pt_off = trigger - (first - 1);
        s.xzero = 0;
    }
    return s;
}

std::string curve_reply(const Instrument &in, long record)
{
    std::string reply;
    for (std::size_t i = 0; i < in.data_sources.size(); ++i) {
        if (i > 0)
            reply += ',';
        const std::vector<long> values = samples(in, in.data_sources[i], record);
        if (in.encoding == Encoding::ascii) {
            for (std::size_t k = 0; k < values.size(); ++k) {
                if (k)
                    reply += ',';
                reply += std::to_string(values[k]);
            }
        } else {
            reply += block(in, binary_data(in, values));
        }
    }
    return reply;
}

const std::string &curve_reply_of(Instrument &in)
{
    if (!in.steady) {
        in.kept_curve = curve_reply(in, in.completed);
        return in.kept_curve;
    }
    std::string settings = std::to_string(static_cast<int>(in.encoding)) + ' ' + std::to_string(in.width) +
                           ' ' + std::to_string(in.data_start) + ' ' + std::to_string(in.data_stop) + ' ' +
                           std::to_string(in.record_length) + ' ' + std::to_string(in.block_delta) + ' ' +
                           std::to_string(in.length_digits);
    for (const Source &s : in.data_sources)
        settings += ' ' + std::to_string(static_cast<int>(s.kind)) + ':' + std::to_string(s.number);
    if (settings != in.kept_curve_settings || in.kept_curve.empty()) {
        in.kept_curve = curve_reply(in, 1);
        in.kept_curve_settings = settings;
    }
    return in.kept_curve;
}

std::string nr3(double value)
{
    if (value == 0 || !std::isfinite(value))
        return "0.0E0";
    int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    double mantissa = value / std::pow(10.0, exponent);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.6f", mantissa);
    if (std::fabs(std::strtod(digits, nullptr)) >= 10) { // 9.9999996 rounds up to 10
        ++exponent;
        std::snprintf(digits, sizeof digits, "%.6f", mantissa / 10);
    }
    std::string m = digits;
    while (m.back() == '0' && m[m.size() - 2] != '.')
        m.pop_back();
    return m + "E" + std::to_string(exponent);
}

std::string preamble(const Instrument &in, Source source, bool common_part)
{
    std::string out;
    for (const Field &f : fields) {
        if (f.common && !common_part)
            continue;
        if (!out.empty())
            out += ';';
        if (in.header)
            out += keyword_form(f.keyword, in.verbose) + " ";
        out += f.value(in, source);
    }
    return out;
}

bool preamble_field(const Instrument &in, Source source, const std::string &keyword, std::string &value,
                    std::string &name)
{
    for (const Field &f : fields) {
        if (!keyword_matches(f.keyword, keyword))
            continue;
        value = f.value(in, source);
        name = keyword_form(f.keyword, in.verbose);
        return true;
    }
    return false;
}

} // namespace sim
