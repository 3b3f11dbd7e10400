#include "run_index.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace view
{
namespace
{

// A line longer than this is no index line (four prefixed names fit many
// times over).
constexpr std::size_t MOST_LINE = 1 << 16;

const char *const HEADER = "acquisition,time,files";
const char *const TIME_FORM = "2026-12-31T21:30:00.123+01:00";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits at text[at], count of them exactly.
bool digits(std::string_view text, std::size_t at, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || !is_digit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int days_in_month(int y, int m)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// One line (without its line feed): false with what is wrong in error.
bool parse_line(RunIndex &index, std::string_view line, std::string &error)
{
    const std::size_t comma = line.find(','),
                      second = comma == line.npos ? line.npos : line.find(',', comma + 1);
    if (second == line.npos || line.find(',', second + 1) != line.npos) {
        error = "not three fields (acquisition,time,files)";
        return false;
    }
    const std::string_view number = line.substr(0, comma), time = line.substr(comma + 1, second - comma - 1),
                           files = line.substr(second + 1);
    int acquisition = 0;
    if (number.empty() || number.size() > 9 || number[0] == '0' ||
        !digits(number, 0, number.size(), acquisition)) {
        error = "the acquisition \"" + std::string(number) + "\" is not a number 1 to 999999999";
        return false;
    }
    int64_t ms = 0;
    if (!index_time_ms(time, ms)) {
        error = "the time \"" + std::string(time) + "\" is not a local date and time as " + TIME_FORM;
        return false;
    }
    bool names_ok =
        !files.empty() && files.front() != ' ' && files.back() != ' ' && files.find("  ") == files.npos;
    for (char c : files)
        names_ok = names_ok && (unsigned char)c >= 0x20 && c != 0x7f;
    if (!names_ok) {
        error = "the files \"" + std::string(files) + "\" are not names apart by single spaces";
        return false;
    }
    if (acquisition <= index.last_acquisition) {
        error = "acquisition " + std::to_string(acquisition) + " after acquisition " +
                std::to_string(index.last_acquisition);
        return false;
    }
    if (index.last_acquisition == 0)
        index.first_ms = ms;
    index.last_acquisition = acquisition;
    index.acquisition = acquisition;
    index.time.text = time;
    index.time.elapsed = double(ms - index.first_ms) / 1000.0;
    index.files = files;
    index.held = true;
    return true;
}

// The next whole line, held; false at the end (file closed) or on a bad
// line (error set).
bool next_line(RunIndex &index, std::string &error)
{
    index.held = false;
    if (!index.file)
        return false;
    index.buffer.resize(MOST_LINE + 2);
    if (!std::fgets(index.buffer.data(), int(index.buffer.size()), index.file)) {
        if (std::ferror(index.file))
            error = index.path + ": cannot read: " + std::strerror(errno);
        close_index(index);
        return false;
    }
    std::string_view line(index.buffer.data());
    ++index.line;
    const std::string where = index.path + ": line " + std::to_string(index.line) + ": ";
    if (line.empty() || line.back() != '\n') {
        if (std::feof(index.file)) { // the line being written: not read
            close_index(index);
            return false;
        }
        error = where + "longer than " + std::to_string(MOST_LINE) + " bytes, or holds a zero byte";
        close_index(index);
        return false;
    }
    line.remove_suffix(1);
    if (index.line == 1) {
        if (line != HEADER) {
            error = where + "not the index's first line, " + HEADER;
            close_index(index);
            return false;
        }
        return next_line(index, error);
    }
    if (!parse_line(index, line, error)) {
        error = where + error;
        close_index(index);
        return false;
    }
    return true;
}

bool lists(std::string_view files, std::string_view file)
{
    for (std::size_t at = 0; at <= files.size();) {
        std::size_t space = files.find(' ', at);
        if (space == files.npos)
            space = files.size();
        if (files.substr(at, space - at) == file)
            return true;
        at = space + 1;
    }
    return false;
}

} // namespace

bool index_time_ms(std::string_view t, int64_t &ms)
{
    // YYYY-MM-DDThh:mm:ss.sss+hh:mm
    if (t.size() != 29 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.' || (t[23] != '+' && t[23] != '-') || t[26] != ':')
        return false;
    int y, mo, d, h, mi, s, milli, oh, om;
    if (!digits(t, 0, 4, y) || !digits(t, 5, 2, mo) || !digits(t, 8, 2, d) || !digits(t, 11, 2, h) ||
        !digits(t, 14, 2, mi) || !digits(t, 17, 2, s) || !digits(t, 20, 3, milli) || !digits(t, 24, 2, oh) ||
        !digits(t, 27, 2, om))
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || s > 60 || oh > 23 ||
        om > 59)
        return false;
    const int64_t offset = (t[23] == '-' ? -1 : 1) * (int64_t(oh) * 60 + om) * 60000;
    ms = ((days_from_civil(y, mo, d) * 24 + h) * 60 + mi) * 60000 + int64_t(s) * 1000 + milli - offset;
    return true;
}

std::string index_name(const std::string &run) { return run + "hlv-index.csv"; }

void close_index(RunIndex &index)
{
    if (index.file)
        std::fclose(index.file);
    index.file = nullptr;
    index.held = false;
}

bool switch_index(RunIndex &index, const std::string &run, std::string &error)
{
    if (index.current && index.run == run)
        return true;
    if (!finish_index(index, error))
        return false;
    index.run = run;
    index.path = index_name(run);
    index.line = 0;
    index.first_ms = 0;
    index.last_acquisition = 0;
    index.current = true;
    std::error_code failed;
    const std::filesystem::file_status status = std::filesystem::status(index.path, failed);
    if (!std::filesystem::exists(status))
        return true; // no index: the files keep their times unsaid
    if (!std::filesystem::is_regular_file(status)) {
        error = index.path + ": cannot read: not a regular file";
        return false;
    }
    index.file = std::fopen(index.path.c_str(), "rb");
    if (!index.file) {
        error = index.path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool index_time(RunIndex &index, int acquisition, std::string_view file, IndexTime &time, bool &found,
                std::string &error)
{
    found = false;
    error.clear();
    while (!index.held || index.acquisition < acquisition)
        if (!next_line(index, error))
            return error.empty();
    if (index.acquisition != acquisition || !lists(index.files, file))
        return true;
    time = index.time;
    found = true;
    return true;
}

bool finish_index(RunIndex &index, std::string &error)
{
    error.clear();
    while (next_line(index, error)) {
    }
    return error.empty();
}

} // namespace view
