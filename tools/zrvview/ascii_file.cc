// ASCII waveform files: an optional header (identification line or lines,
// "date,time", the preamble, ":;CURVE #" with the digit count and byte
// count), then one "x,y" line per point.
#include "waveform_parts.h"

#include <algorithm>

namespace view
{
namespace
{

constexpr std::string_view ASCII_CURVE_LINE = ":;CURVE #";
constexpr int MOST_HEADER_LINES = 64; // the identification is under 80 bytes

struct Lines {
    std::string_view rest;
    int number = 0; // of the line last taken, from 1
    bool next(std::string_view &line)
    {
        if (rest.empty())
            return false;
        std::size_t lf = rest.find('\n');
        line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++number;
        return true;
    }
};

bool parse_point(std::string_view line, double &x, double &y)
{
    std::size_t comma = line.find(',');
    return comma != std::string_view::npos && parse_decimal(line.substr(0, comma), x) &&
           parse_decimal(line.substr(comma + 1), y);
}

// Digits between the decimal point and the exponent of a printed number.
int digits_after_point(std::string_view number)
{
    std::size_t point = number.find('.');
    if (point == std::string_view::npos)
        return 0;
    int n = 0;
    for (std::size_t i = point + 1; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
        ++n;
    return n;
}

// A printed number's shape: digits after the point, and digits of its
// exponent (-1: none).
std::pair<int, int> number_shape(std::string_view number)
{
    std::size_t e = number.find_first_of("eE");
    int exponent_digits = -1;
    if (e != std::string_view::npos) {
        exponent_digits = 0;
        for (std::size_t i = e + 1; i < number.size(); ++i)
            exponent_digits += number[i] >= '0' && number[i] <= '9';
    }
    return { digits_after_point(number), exponent_digits };
}

// Whether a point line has the same number shapes as another.
bool same_shape(std::string_view a, std::string_view b)
{
    std::size_t ca = a.find(','), cb = b.find(',');
    return number_shape(trim_blanks(a.substr(0, ca))) == number_shape(trim_blanks(b.substr(0, cb))) &&
           number_shape(trim_blanks(a.substr(ca + 1))) == number_shape(trim_blanks(b.substr(cb + 1)));
}

// The header's lines in front of the ":;CURVE #" line: identification
// (one or more lines), "date,time", preamble.
void take_header(const std::vector<std::string_view> &header, Waveform &wave)
{
    std::size_t n = header.size();
    std::string id;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        if (header[i].empty())
            continue;
        if (!id.empty())
            id += ' ';
        id += header[i];
    }
    if (!id.empty())
        wave.facts.emplace_back("instrument", id);
    if (n >= 2) {
        std::string_view when = header[n - 2];
        std::size_t comma = when.find(',');
        wave.facts.emplace_back("date", std::string(when.substr(0, comma)));
        if (comma != std::string_view::npos)
            wave.facts.emplace_back("time", std::string(when.substr(comma + 1)));
    }
}

} // namespace

bool starts_as_ascii(std::string_view head)
{
    // Only whole lines count: the last may be cut where the head ends.
    std::size_t last_lf = head.rfind('\n');
    Lines lines { head.substr(0, last_lf == std::string_view::npos ? 0 : last_lf + 1) };
    std::string_view line;
    double x = 0, y = 0;
    while (lines.next(line) && lines.number <= MOST_HEADER_LINES) {
        if (lines.number == 1 && parse_point(line, x, y))
            return true;
        if (line.substr(0, ASCII_CURVE_LINE.size()) == ASCII_CURVE_LINE)
            return true;
    }
    return false;
}

bool parse_ascii(std::string_view bytes, Waveform &wave, std::string &error)
{
    wave.kind = FileKind::ascii;
    Lines lines { bytes };
    std::string_view line;
    double x = 0, y = 0;
    std::vector<std::string_view> header;
    long announced_points = -1;

    // Either the first line is a point, or a ":;CURVE #" line ends a header.
    bool first_is_point = false;
    while (lines.next(line)) {
        if (lines.number == 1 && parse_point(line, x, y)) {
            first_is_point = true;
            break;
        }
        if (line.substr(0, ASCII_CURVE_LINE.size()) == ASCII_CURVE_LINE)
            break;
        header.push_back(line);
        if (lines.number >= MOST_HEADER_LINES)
            return false;
    }
    if (!first_is_point) {
        if (lines.number == 0 || line.substr(0, ASCII_CURVE_LINE.size()) != ASCII_CURVE_LINE)
            return false;
        take_header(header, wave);
        if (!header.empty()) {
            wave.preamble = std::string(header.back());
            Preamble preamble = parse_preamble(header.back());
            take_preamble_facts(preamble, wave);
            // ":;CURVE #" then the digit count, then the byte count.
            std::string_view count = trim_blanks(line.substr(ASCII_CURVE_LINE.size()));
            long record_bytes = 0;
            bool ok = count.size() >= 2;
            for (std::size_t i = 1; ok && i < count.size(); ++i) {
                ok = count[i] >= '0' && count[i] <= '9';
                record_bytes = record_bytes * 10 + (count[i] - '0');
            }
            SampleFormat format;
            std::string ignored;
            if (ok && read_sample_format(preamble, record_bytes, format, ignored))
                announced_points = record_bytes / format.bytes;
        }
        if (!lines.next(line)) {
            error = "holds a header but no points";
            return false;
        }
        if (!parse_point(line, x, y)) {
            error = "line " + std::to_string(lines.number) + " is not an x,y point";
            return false;
        }
    }

    const std::string_view first_line = line;
    if (first_is_point) {
        // The logger writes seconds and volts; only a header would say so.
        wave.xunit = "s";
        wave.yunit = "V";
    }
    std::size_t comma = line.find(',');
    wave.x_digits = std::min(17, digits_after_point(line.substr(0, comma)));
    wave.y_digits = std::min(17, digits_after_point(line.substr(comma + 1)));
    wave.x.reserve(bytes.size() / 20);
    wave.y.reserve(bytes.size() / 20);
    wave.x.push_back(x);
    wave.y.push_back(y);
    int blank_line = 0; // blank lines may end the file, nothing else
    while (lines.next(line)) {
        if (trim_blanks(line).empty()) {
            if (!blank_line)
                blank_line = lines.number;
            continue;
        }
        if (blank_line || !parse_point(line, x, y)) {
            error = "line " + std::to_string(blank_line ? blank_line : lines.number) + " is not an x,y point";
            return false;
        }
        wave.x.push_back(x);
        wave.y.push_back(y);
    }
    // The logger ends every line with a line feed: a last point line without
    // one was cut, perhaps inside a number ("8.000e-0" reads as 8).
    if (!blank_line && bytes.back() != '\n') {
        if (!first_is_point) {
            error = "truncated: its last line (line " + std::to_string(lines.number) + ") has no line feed";
            return false;
        }
        if (!same_shape(line, first_line)) {
            error = "truncated: the file ends inside a number (line " + std::to_string(lines.number) + ")";
            return false;
        }
    }
    if (announced_points >= 0 && long(wave.x.size()) < announced_points) {
        error = "truncated: holds " + std::to_string(wave.x.size()) + " of the " +
                std::to_string(announced_points) + " points its header announces";
        return false;
    }
    if (announced_points >= 0 && long(wave.x.size()) != announced_points) {
        error = "holds " + std::to_string(wave.x.size()) + " points where its header announces " +
                std::to_string(announced_points);
        return false;
    }
    return true;
}

} // namespace view
