// The lines of --scan, the same for every link: what answered, one line an
// address on standard output, so a script can take the first field as the
// resource to give --resource; and the line of a scan that found nothing.
#include <cstdio>

#include "base/progress.h"
#include "base/run_end.h"
#include "bus/link.h"

namespace
{

// The reply as one line: its line end dropped, bytes that are not
// printable shown as \xHH, so a reply cannot break the listing's lines.
std::string one_line(const char *reply, long length)
{
    while (length > 0 && (reply[length - 1] == '\n' || reply[length - 1] == '\r'))
        --length;
    std::string line;
    for (long i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(reply[i]);
        if (c >= ' ' && c < 0x7f && c != '\\') {
            line += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
        }
    }
    return line;
}

} // namespace

void print_answer(const std::string &resource, const char *reply, long length, bool whole)
{
    progress_hide();
    std::printf("%s  %s%s\n", resource.c_str(), one_line(reply, length).c_str(), whole ? "" : "...");
    // Each address as soon as it is known: a scan may take a while.
    flush_standard_output();
}

void print_silent(const std::string &resource, const std::string &why)
{
    progress_hide();
    std::printf("%s  (%s)\n", resource.c_str(), why.c_str());
    flush_standard_output();
}

void print_nothing_answers(const std::string &where)
{
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: nothing answers on %s\n", where.c_str());
}
