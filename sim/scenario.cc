#include "scenario.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

constexpr const char *operations[] = {"ibfind", "ibdev", "ibclr", "ibsre", "ibwrt",
                                      "ibrd",   "ibwait", "ibrsp", "ibloc", "ibonl"};

// Reads the quoted text whose opening quote is at line[open]; leaves in
// close the position of the closing quote.
bool read_quoted(const std::string &line, std::size_t open, std::string &value, std::size_t &close,
                 std::string &error)
{
    std::string raw;
    close = open + 1;
    while (close < line.size() && line[close] != '"') {
        if (line[close] == '\\' && close + 1 < line.size())
            raw += line[close++];
        raw += line[close++];
    }
    if (close >= line.size()) {
        error = "a quoted text without its closing quote";
        return false;
    }
    if (!unescape(raw, value)) {
        error = "a bad escape in \"" + raw + "\" (use \\n \\r \\t \\\\ \\\" or \\xHH)";
        return false;
    }
    return true;
}

// Splits a line into words; a word in double quotes may hold blanks and
// escapes, and so may the value of a word name="...". A "#" outside quotes
// starts a comment.
bool split_words(const std::string &line, std::vector<std::string> &words, std::string &error)
{
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        std::size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != '"')
            ++end;
        std::string word = line.substr(i, end - i);
        if (end < line.size() && line[end] == '"') {
            // A quoted word, or the quoted value after "name=".
            if (!word.empty() && word.back() != '=') {
                error = "a quote inside the word \"" + word + "\"";
                return false;
            }
            std::string value;
            if (!read_quoted(line, end, value, end, error))
                return false;
            word += value;
            ++end;
        }
        words.push_back(word);
        i = end;
    }
    return true;
}

bool whole_long(const std::string &text, long &value)
{
    if (text.empty())
        return false;
    // Decimal, or hexadecimal after 0x; a leading zero is no octal marker.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && *end == '\0';
}

bool whole_double(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// "5ms", "2.5s", "300us", or "0".
bool duration(const std::string &text, double &seconds)
{
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    std::string unit = end;
    if (end == text.c_str() || v < 0)
        return false;
    if (unit == "s")
        seconds = v;
    else if (unit == "ms")
        seconds = v / 1e3;
    else if (unit == "us")
        seconds = v / 1e6;
    else if (unit.empty() && v == 0)
        seconds = 0;
    else
        return false;
    return true;
}

// "unlimited", "1MB/s", "500kB/s", "2000B/s".
bool rate(const std::string &text, double &bytes_per_second)
{
    if (text == "unlimited") {
        bytes_per_second = 0;
        return true;
    }
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    std::string unit = end;
    if (end == text.c_str() || v <= 0)
        return false;
    if (unit == "B/s")
        bytes_per_second = v;
    else if (unit == "kB/s")
        bytes_per_second = v * 1e3;
    else if (unit == "MB/s")
        bytes_per_second = v * 1e6;
    else
        return false;
    return true;
}

bool is_operation(const std::string &name)
{
    for (const char *op : operations)
        if (name == op)
            return true;
    return false;
}

// One setting; gives an empty text when it is good, else what is wrong.
std::string apply(const std::vector<std::string> &w, Scenario &s)
{
    const std::string &key = w[0];
    const std::size_t n = w.size() - 1;
    auto expect = [&](std::size_t low, std::size_t high) {
        return n >= low && n <= high ? std::string()
                                     : "\"" + key + "\" takes " +
                                           (low == high ? std::to_string(low) : std::to_string(low) + " to " +
                                                                                    std::to_string(high)) +
                                           " value(s)";
    };
    long number = 0;

    if (key == "model") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        const std::string &m = w[1];
        if (m == "generic")
            s.model = Model::generic;
        else if (m == "zrv2")
            s.model = Model::zrv2;
        else if (m == "zrv8")
            s.model = Model::zrv8;
        else if (m == "zrv3")
            s.model = Model::zrv3;
        else
            return "unknown model \"" + m + "\" (generic, zrv2, zrv8 or zrv3)";
    } else if (key == "id") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        s.id = w[1];
    } else if (key == "record_length") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (!whole_long(w[1], number) || number < 500 || number > 100000)
            return "record_length must be a whole number from 500 to 100000";
        s.record_length = number;
    } else if (key == "acquire_time") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (!duration(w[1], s.acquire_seconds))
            return "acquire_time must be a duration such as 5ms, 300us or 1.5s";
    } else if (key == "bus_rate") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (!rate(w[1], s.bus_rate))
            return "bus_rate must be unlimited or a rate such as 1MB/s, 500kB/s or 2000B/s";
    } else if (key == "time_scale") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (!whole_double(w[1], s.time_scale) || !(s.time_scale > 0))
            return "time_scale must be a number above 0, such as 0.001";
    } else if (key == "trace_data") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (w[1] != "full" && w[1] != "short")
            return "trace_data must be full or short";
        s.trace_all_data = w[1] == "full";
    } else if (key == "no_srq") {
        if (auto e = expect(0, 0); !e.empty())
            return e;
        s.no_srq = true;
    } else if (key == "poll_byte") {
        if (auto e = expect(1, 2); !e.empty())
            return e;
        if (!whole_long(w[1], number) || number < 0 || number > 255)
            return "poll_byte must be a byte value, such as 0x40";
        s.poll_byte = static_cast<int>(number);
        if (n == 2 && (!whole_long(w[2], s.poll_nth) || s.poll_nth < 1))
            return "the poll number of poll_byte must be 1 or more";
    } else if (key == "length_digits") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (!whole_long(w[1], number) || number < 1 || number > 9)
            return "length_digits must be 1 to 9";
        s.length_digits = static_cast<int>(number);
    } else if (key == "block_longer" || key == "block_shorter") {
        if (auto e = expect(1, 1); !e.empty())
            return e;
        if (!whole_long(w[1], number) || number < 0)
            return key + " must be a byte count";
        s.block_delta = key == "block_longer" ? number : -number;
    } else if (key == "fail") {
        if (n < 2)
            return "\"fail\" takes an operation and a call number, then ibsta=, iberr=, ibcntl=, text=";
        Fault f;
        f.op = w[1];
        if (!is_operation(f.op))
            return "unknown operation \"" + f.op + "\"";
        if (w[2] == "every")
            f.nth = 0;
        else if (!whole_long(w[2], f.nth) || f.nth < 0)
            return "the call number of \"fail\" must be 1 or more, or every";
        for (std::size_t i = 3; i < w.size(); ++i) {
            std::size_t eq = w[i].find('=');
            std::string name = w[i].substr(0, eq);
            std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            if (name == "text") {
                if (f.op != "ibwrt")
                    return "text= goes only with ibwrt";
                f.text = value;
                f.text_set = true;
                continue;
            }
            if (eq == std::string::npos || !whole_long(value, number))
                return "\"" + w[i] + "\" is not ibsta=N, iberr=N, ibcntl=N or text=\"...\"";
            if (name == "ibsta")
                f.ibsta = static_cast<int>(number);
            else if (name == "iberr")
                f.iberr = static_cast<int>(number);
            else if (name == "ibcntl")
                f.ibcntl = number;
            else
                return "unknown fault value \"" + name + "\"";
        }
        s.faults.push_back(f);
    } else if (key == "reply") {
        if (auto e = expect(2, 3); !e.empty())
            return e;
        ReplyOverride r;
        r.match = w[1];
        r.text = w[2];
        if (n == 3 && (!whole_long(w[3], r.nth) || r.nth < 1))
            return "the message number of \"reply\" must be 1 or more";
        s.replies.push_back(r);
    } else {
        return "unknown setting \"" + key + "\"";
    }
    return {};
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::string model_id(Model model)
{
    switch (model) {
    case Model::zrv2: return "ZRV 2440,CF:91.1CT,FV:v1.8";
    case Model::zrv8: return "ZRV 820,CF:91.1CT,FV:v3.2";
    case Model::zrv3: return "ZRV 3054,CF:91.1CT,FV:v4.0";
    case Model::generic: break;
    }
    return "ZRV 540,CF:91.1CT,FV:v2.1";
}

bool is_family_2(Model model)
{
    return model == Model::zrv2 || model == Model::zrv8;
}

bool parse_scenario(const std::string &text, const std::string &file_name, Scenario &scenario, std::string &error)
{
    Scenario s;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words;
        std::string what;
        if (split_words(line, words, what) && !words.empty())
            what = apply(words, s);
        if (!what.empty()) {
            error = file_name + ":" + std::to_string(number) + ": " + what;
            return false;
        }
    }
    scenario = s;
    return true;
}

bool unescape(const std::string &text, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size())
            return false;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            int hi = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

std::string escape(const char *data, long size)
{
    std::string out;
    for (long i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            }
        }
    }
    return out;
}

} // namespace sim
