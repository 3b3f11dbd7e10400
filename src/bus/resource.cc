// Resource strings: the prefix and its board number here, the rest by the
// link the prefix chooses.
#include "bus/resource.h"

#include <cctype>
#include <cstring>

#include "bus/link.h"

bool same_word(const std::string &text, const char *word)
{
    if (text.size() != std::strlen(word))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

bool small_number(const std::string &text, int low, int high, int &value)
{
    if (text.empty() || text.size() > 6)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    value = v;
    return true;
}

bool resource_parts(const std::string &rest, std::vector<std::string> &parts)
{
    parts.clear();
    std::size_t at = 0;
    while (at < rest.size()) {
        if (rest.compare(at, 2, "::") != 0)
            return false;
        const std::size_t next = rest.find("::", at + 2);
        const std::size_t end = next == std::string::npos ? rest.size() : next;
        if (end == at + 2)
            return false;
        parts.push_back(rest.substr(at + 2, end - at - 2));
        at = end;
    }
    return true;
}

std::string parse_resource(const std::string &text, Resource &resource)
{
    std::size_t prefix_length = 0;
    const Link *link = find_link(text, prefix_length);
    if (!link)
        return "\"" + text +
               "\" is not a resource: GPIB[board]::address[::secondary][::INSTR], "
               "TCPIP[board]::host[::device][::INSTR], TCPIP[board]::host::port::SOCKET, "
               "PRLGX-ASRL[board]::device::address[::secondary][::INSTR] or "
               "PRLGX-TCPIP[board]::host[::port]::address[::secondary][::INSTR]";
    Resource r;
    r.text = text;
    r.kind = link->prefix;
    r.link = link;
    std::size_t at = prefix_length;
    while (at < text.size() && at < prefix_length + 3 && std::isdigit(static_cast<unsigned char>(text[at])))
        r.board = r.board * 10 + (text[at++] - '0');
    if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
        return "\"" + text + "\": the board number is too large";
    if (at == text.size())
        return "\"" + text + "\" names no instrument after its " + link->prefix;
    const std::string why = link->parse(text.substr(at), r);
    if (!why.empty())
        return "\"" + text + "\": " + why;
    resource = r;
    return {};
}

Resource gpib_resource(const std::string &board_name, int pad, int sad)
{
    Resource r;
    r.kind = "GPIB";
    r.link = &gpib_link;
    r.board_name = board_name;
    r.pad = pad;
    r.sad = sad;
    r.text =
        board_name + "::" + std::to_string(pad) + (sad ? "::" + std::to_string(sad - 96) : "") + "::INSTR";
    return r;
}
