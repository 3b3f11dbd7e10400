// zrvview's own CSV files read back: the column header ("time (s),CH1
// (V),..."), a block of comment lines per column starting "# file: ", then
// one line of numbers per point.
#include <algorithm>

#include "waveform_parts.h"

namespace view
{
namespace
{

constexpr std::string_view FILE_COMMENT = "# file: ";

// The fields of a CSV line; a quoted field may hold commas, a doubled
// quote stands for one.
std::vector<std::string> csv_fields(std::string_view line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// "CH1 (V)" as its name and unit.
void split_column(const std::string &field, std::string &name, std::string &unit)
{
    std::size_t open = field.rfind(" (");
    if (open != std::string::npos && field.back() == ')') {
        name = field.substr(0, open);
        unit = field.substr(open + 2, field.size() - open - 3);
    } else {
        name = field;
        unit.clear();
    }
}

// "CH2", "MATH1": the source a column is named by, else empty.
std::string source_of_column(const std::string &name)
{
    std::string source = source_named(name);
    return source == name ? source : "";
}

int digits_after_point(std::string_view number)
{
    std::size_t point = number.find('.');
    int n = 0;
    for (std::size_t i = point == std::string_view::npos ? number.size() : point + 1;
         i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
        ++n;
    return n;
}

} // namespace

bool parse_csv(std::string_view bytes, const std::string &path, std::vector<Waveform> &waves,
               std::string &error)
{
    std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos || bytes.substr(lf + 1, FILE_COMMENT.size()) != FILE_COMMENT)
        return false;
    std::vector<std::string> head = csv_fields(bytes.substr(0, lf));
    std::string time_name, time_unit;
    split_column(head[0], time_name, time_unit);
    if (time_name != "time" || head.size() < 2)
        return false;

    const std::size_t columns = head.size() - 1;
    std::vector<Waveform> read(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        Waveform &w = read[c];
        w.path = path;
        w.kind = FileKind::csv;
        w.xunit = time_unit;
        std::string name;
        split_column(head[c + 1], name, w.yunit);
        w.source = source_of_column(name);
    }
    // The comment blocks, one per column in column order.
    std::size_t at = lf + 1, line_number = 1, block = 0;
    while (at < bytes.size() && bytes[at] == '#') {
        std::size_t end = bytes.find('\n', at);
        std::string_view line =
            bytes.substr(at, end == std::string_view::npos ? bytes.size() - at : end - at);
        ++line_number;
        at = end == std::string_view::npos ? bytes.size() : end + 1;
        if (line.substr(0, FILE_COMMENT.size()) == FILE_COMMENT) {
            if (++block > columns) {
                error =
                    "holds more curves in its comment lines than columns (" + std::to_string(columns) + ")";
                return false;
            }
            continue;
        }
        std::size_t colon = line.find(": ");
        if (block == 0 || line.substr(0, 2) != "# " || colon == std::string_view::npos)
            continue;
        Preamble one;
        one.push_back({ std::string(line.substr(2, colon - 2)), std::string(line.substr(colon + 2)) });
        take_preamble_facts(one, read[block - 1]);
    }
    if (block != columns) {
        error = "describes " + std::to_string(block) + " curve(s) in its comment lines for " +
                std::to_string(columns) + " column(s)";
        return false;
    }

    bool first = true, blank = false;
    for (; at < bytes.size(); ++line_number) {
        std::size_t end = bytes.find('\n', at);
        std::string_view line =
            bytes.substr(at, end == std::string_view::npos ? bytes.size() - at : end - at);
        at = end == std::string_view::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (trim_blanks(line).empty()) {
            blank = true;
            continue;
        }
        std::vector<std::string> fields = csv_fields(line);
        double x = 0;
        bool ok = !blank && fields.size() == columns + 1 && parse_decimal(fields[0], x);
        for (std::size_t c = 0; ok && c < columns; ++c) {
            double y = 0;
            ok = parse_decimal(fields[c + 1], y);
            read[c].x.push_back(x);
            read[c].y.push_back(y);
        }
        if (!ok) {
            error = "line " + std::to_string(line_number) + " is not a line of " +
                    std::to_string(columns + 1) + " numbers";
            return false;
        }
        if (end == std::string_view::npos) {
            error = "truncated: its last line (line " + std::to_string(line_number) + ") has no line feed";
            return false;
        }
        if (first) {
            for (std::size_t c = 0; c < columns; ++c) {
                read[c].x_digits = std::min(17, digits_after_point(fields[0]));
                read[c].y_digits = std::min(17, digits_after_point(fields[c + 1]));
            }
            first = false;
        }
    }
    if (read[0].x.empty()) {
        error = "holds no points";
        return false;
    }
    for (Waveform &w : read)
        waves.push_back(std::move(w));
    return true;
}

} // namespace view
