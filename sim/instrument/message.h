// Program message syntax: a message split into its commands, each header
// resolved against the path the commands before it left.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim
{

// One command or query of a program message, its header resolved against
// the path the message's earlier commands left.
struct Unit {
    std::vector<std::string> path; // keywords from the root, upper case ("DATA", "SOURCE")
    bool common = false;           // "*CLS" and the like: path holds the one keyword, '*' included
    bool query = false;
    std::string args; // the argument text, trimmed
};

// Splits a message at the ";" that separate its commands (not those inside
// quotes or blocks). Gives false on a syntax error at unit index `bad`; the
// units before it are still given.
bool parse_message(std::string_view message, std::vector<Unit> &units, std::size_t &bad);

} // namespace sim
