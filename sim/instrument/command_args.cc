// The readers of a command's arguments (numbers, booleans, registers,
// keyword choices) and the query reply with its header.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "command_table.h"

namespace sim
{

void answer(Ctx &c, const std::string &value) { c.reply = c.in.header ? c.header + " " + value : value; }

bool to_number(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

std::string upper(const std::string &text)
{
    std::string out = text;
    for (char &ch : out)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// ON/OFF/1/0 (any non-zero number is on). False: not a boolean.
bool to_bool(const std::string &text, bool &value)
{
    const std::string u = upper(text);
    double number = 0;
    if (u == "ON")
        value = true;
    else if (u == "OFF")
        value = false;
    else if (to_number(u, number))
        value = std::lround(number) != 0;
    else
        return false;
    return true;
}

// An integer argument; out of range gives an execution error and leaves the
// setting alone.
bool set_integer(Ctx &c, long low, long high, long &target)
{
    double number = 0;
    if (!to_number(c.unit.args, number))
        return false;
    const long value = std::lround(number);
    if (value < low || value > high)
        set_event(c.in, ESR_EXE);
    else
        target = value;
    return true;
}

// An enable register: 0 to 255.
bool set_register(Ctx &c, int &target, int mask)
{
    long value = target;
    if (!set_integer(c, 0, 255, value))
        return false;
    target = static_cast<int>(value) & mask;
    update_status(c.in);
    return true;
}

bool set_flag(Ctx &c, bool &target) { return to_bool(c.unit.args, target); }

std::string flag(bool value) { return value ? "1" : "0"; }

// An enumeration argument from a list of keywords; index gets the match.
bool to_choice(const std::string &text, const char *const *choices, std::size_t count, int &index)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (keyword_matches(choices[i], upper(text))) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool to_choice(const std::string &text, std::initializer_list<const char *> choices, int &index)
{
    return to_choice(text, choices.begin(), choices.size(), index);
}

} // namespace sim
