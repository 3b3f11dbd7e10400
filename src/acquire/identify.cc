// The "ID?" exchange, the family code and the banner.
#include <cstdio>
#include <cstring>

#include "acquire/acquire.h"
#include "base/console.h"
#include "bus/bus.h"

namespace
{

// Case-sensitive markers; "ZRV 3" wins over the others.
int family_of(const char *id_text)
{
    int family = FAMILY_GENERIC;
    if (std::strstr(id_text, "ZRV 2") || std::strstr(id_text, "ZRV 8"))
        family = FAMILY_2;
    if (std::strstr(id_text, "ZRV 3"))
        family = FAMILY_3;
    return family;
}

} // namespace

void identify_instrument(LogRun &run)
{
    // One byte short of the field, so the zero fill always terminates it.
    query_or_abort({ run.board, run.device }, "ID?", "ibwrt Error: ID?", run.id_text, sizeof run.id_text - 1,
                   "ibrd Error: ID?");

    run.family = family_of(run.id_text);

    std::printf("\n                  %s\n", run.id_text);
    std::fputs("                         ZRV AUTO LOG PROGRAM\n", stdout);
    std::fputs("                           Version 2.00 3-97\n", stdout);
    std::fputs("                             Halvorine Inc.\n", stdout);
    std::fputs(" \n", stdout);
    std::fputs("                     SETUP SCOPE TO ACQUIRE SIGNAL\n", stdout);
    std::fputs("                     PRESS THE ENTER KEY WHEN READY\n", stdout);
    wait_for_enter();
}
