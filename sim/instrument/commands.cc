// The instrument's command set: a unit looked up in the table of common
// commands or matched against the patterns of the device commands, and the
// keyword forms the tables and the preamble share.
#include "command_table.h"

#include <cctype>
#include <vector>

#include "sources.h"
#include "waveform.h"

namespace sim
{

namespace
{

// Matches the unit's path against a pattern; fills the source, the field
// and the reply header.
bool match(const char *pattern, Ctx &c)
{
    const std::vector<std::string> &path = c.unit.path;
    std::string header;
    std::size_t k = 0;
    for (const char *p = pattern; *p; ++k) {
        const char *colon = p;
        while (*colon && *colon != ':')
            ++colon;
        const std::string element(p, colon);
        p = *colon ? colon + 1 : colon;
        if (k >= path.size())
            return false;
        if (element == "<src>") {
            if (!parse_source(path[k], c.source))
                return false;
            c.has_source = true;
            header += ':';
            header += source_name(c.source);
        } else if (element == "<field>") {
            std::string value, name;
            if (!preamble_field(c.in, c.in.data_sources.front(), path[k], value, name))
                return false;
            c.field = path[k];
            header += ':';
            header += name;
        } else {
            if (!keyword_matches(element.c_str(), path[k]))
                return false;
            header += ':';
            header += keyword_form(element.c_str(), c.in.verbose);
        }
    }
    if (k != path.size())
        return false;
    c.header = header;
    return true;
}

} // namespace

bool keyword_matches(const char *keyword, const std::string &word)
{
    std::size_t short_length = 0;
    while (keyword[short_length] && !std::islower(static_cast<unsigned char>(keyword[short_length])))
        ++short_length;
    const std::string long_form = upper(keyword);
    return word.size() >= short_length && word.size() <= long_form.size() &&
           long_form.compare(0, word.size(), word) == 0;
}

std::string keyword_form(const char *keyword, bool verbose)
{
    std::string form;
    for (const char *p = keyword; *p; ++p) {
        if (!verbose && std::islower(static_cast<unsigned char>(*p)))
            break;
        form += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return form;
}

bool execute(Instrument &in, const Unit &unit, Time now, std::string &reply)
{
    reply.clear();
    Ctx c { in, unit, now, {}, false, {}, {}, reply };
    if (unit.common) {
        for (const Command &cmd : common_commands()) {
            if (unit.path.front() != cmd.pattern)
                continue;
            CommandHandler h = unit.query ? cmd.query : cmd.set;
            return h && h(c);
        }
        return false;
    }
    for (const Command &cmd : device_commands()) {
        c.has_source = false;
        if (!match(cmd.pattern, c))
            continue;
        CommandHandler h = unit.query ? cmd.query : cmd.set;
        if (!h || (unit.query && !unit.args.empty()))
            return false;
        return h(c);
    }
    return false;
}

} // namespace sim
