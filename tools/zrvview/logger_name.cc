#include "logger_name.h"

namespace view
{
namespace
{

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_prefix_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '+' || c == '-';
}

// A number of one to nine digits at text[at], moving at past it; false
// when there is none there or it goes on beyond nine digits.
bool number_at(std::string_view text, std::size_t &at, int &value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && is_digit(text[at]) && at - start < 9)
        value = value * 10 + (text[at++] - '0');
    return at > start && (at == text.size() || !is_digit(text[at]));
}

// What follows "hlv" in a prefixed name: <a>-<c>-.isf, <a>-<c>.dat or
// <a>.csv, or one of the first two with .csv after it.
bool strict_rest(std::string_view rest, LoggerName &found, bool &binary)
{
    std::size_t at = 0;
    if (!number_at(rest, at, found.acquisition) || found.acquisition == 0)
        return false;
    std::string_view tail = rest.substr(at);
    if (tail == ".csv") {
        found.channel = 0;
        binary = false;
        return true;
    }
    if (tail.empty() || tail[0] != '-')
        return false;
    at = 1;
    if (!number_at(tail, at, found.channel))
        return false;
    tail = tail.substr(at);
    if (tail.size() >= 4 && tail.substr(tail.size() - 4) == ".csv" && tail != ".csv")
        tail = tail.substr(0, tail.size() - 4);
    binary = tail == "-.isf";
    return binary || tail == ".dat";
}

} // namespace

std::string_view name_of(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool read_logger_name(std::string_view name, LoggerName &found)
{
    found = {};
    std::size_t at = 3;
    if (name.substr(0, 3) == "hlv" && number_at(name, at, found.acquisition) && found.acquisition > 0) {
        if (at < name.size() && name[at] == '-') {
            ++at;
            if (!number_at(name, at, found.channel))
                found.channel = 0;
        }
        return true;
    }
    found = {};
    // A prefix: the name's first hlv with prefix characters alone before it.
    for (at = 0; at < name.size() && is_prefix_char(name[at]); ++at) {
        if (name.substr(at, 3) != "hlv")
            continue;
        bool binary = false;
        if (at > 0 && strict_rest(name.substr(at + 3), found, binary)) {
            found.prefix = name.substr(0, at);
            return true;
        }
        found = {};
    }
    return false;
}

bool is_saved_curve_name(std::string_view name, LoggerName &found, bool &binary)
{
    found = {};
    for (std::size_t at = 0; at < name.size() && is_prefix_char(name[at]); ++at) {
        if (name.substr(at, 3) != "hlv")
            continue;
        std::string_view rest = name.substr(at + 3);
        // The curve names only, not a table's (.csv).
        if (rest.size() >= 4 && rest.substr(rest.size() - 4) == ".csv")
            return false;
        if (strict_rest(rest, found, binary)) {
            found.prefix = name.substr(0, at);
            return true;
        }
        found = {};
    }
    return false;
}

std::string run_of(const std::string &path)
{
    const std::string_view name = name_of(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    LoggerName found;
    if (!read_logger_name(name, found))
        return folder;
    return folder + std::string(found.prefix);
}

} // namespace view
