// The "ID?" exchange, the family code and the banner.
#include <cstdio>

#include "acquire/acquire.h"
#include "base/console.h"
#include "base/families.h"
#include "bus/bus.h"

void identify_instrument(LogRun &run)
{
    // One byte short of the field, so the zero fill always terminates it.
    query_or_abort(*run.bus, "ID?", "ID?", run.id_text, sizeof run.id_text - 1,
                   "ID?");

    run.family = identify_family(run.id_text).code;

    std::printf("\n                  %s\n", run.id_text);
    std::fputs("                         ZRV AUTO LOG PROGRAM\n", stdout);
    std::fputs("                           Version 2.00 3-97\n", stdout);
    std::fputs("                             Halvorine Inc.\n", stdout);
    std::fputs(" \n", stdout);
    std::fputs("                     SETUP SCOPE TO ACQUIRE SIGNAL\n", stdout);
    if (run.given.no_wait)
        return;
    std::fputs("                     PRESS THE ENTER KEY WHEN READY\n", stdout);
    wait_for_enter();
}
