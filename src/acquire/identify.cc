// The "ID?" exchange, the family code and the banner.
#include <cstdio>
#include <cstring>
#include <string>

#include "acquire/acquire.h"
#include "base/console.h"
#include "base/families.h"
#include "base/shown_text.h"
#include "bus/bus.h"

void identify_instrument(LogRun &run)
{
    // One byte short of the field, so the zero fill always terminates it.
    query_or_abort(*run.bus, "ID?", "ID?", run.id_text, sizeof run.id_text - 1, "ID?");

    run.family = identify_family(run.id_text).code;

    // The reply as far as its first NUL, as text; escaped, so that it cannot
    // drive the terminal.
    const std::string banner = terminal_text(run.id_text, std::strlen(run.id_text));
    std::printf("\n                  %s\n", banner.c_str());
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
