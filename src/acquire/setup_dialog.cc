// The operator's three questions: source, sample width, acquisitions.
#include <cstdio>
#include <cstring>

#include "acquire/acquire.h"
#include "base/console.h"
#include "base/digits.h"
#include "base/families.h"
#include "base/run_end.h"
#include "bus/bus.h"

namespace
{

void ask_source(LogRun &run)
{
    if (run.given.source_number != 0) {
        run.source_number = run.given.source_number;
        return;
    }
    for (;;) {
        std::fputs("\tZRV WAVEFORM SOURCE SELECTION TABLE \n", stdout);
        for (int n = 1; n <= SOURCE_ENTRIES; ++n)
            std::printf("\t[%d] %s\n", n, run.sources[n - 1]);
        std::fputs("\nENTER WAVEFORM LOG SOURCE<> ", stdout);
        if (!read_word(run.command, sizeof run.command))
            end_run_input_ended();
        run.source_number = word_to_number(run.command);
        if (run.source_number >= 1 && run.source_number <= SOURCE_ENTRIES)
            return;
    }
}

} // namespace

void run_setup_dialog(LogRun &run)
{
    for (int n = 0; n < SOURCE_ENTRIES; ++n)
        std::strcpy(run.sources[n], SOURCE_NAMES[n]);

    ask_source(run);
    std::strcpy(run.source, run.sources[run.source_number - 1]);
    run.channels = (run.source_number == 8 && family_of(run).four_channel_source_8) ? 4 : 1;
    // The source list is sent as it is, but such an instrument's reply
    // starts with the first channel's curve, the one kept: the operator
    // who asked for four is told.
    if (run.source_number == 8 && run.channels == 1) {
        flush_standard_output();
        std::fprintf(stderr,
                     "zrvlog: source 8: this instrument logs one curve an acquisition, CH1's; CH2, CH3 "
                     "and CH4 are not logged\n");
    }

    const int32_t limit = MAX_CURVES / run.channels;
    // An acquisitions answer given ahead is checked as soon as the channels
    // are known, before anything more is sent. A stream holds only a few
    // curves at a time, whatever the count.
    if (run.given.acquisitions_given && !run.given.stream && run.given.acquisitions > limit) {
        flush_standard_output();
        std::fprintf(stderr,
                     "zrvlog: --count %d: this instrument acquires %d channels at a time from source %d, "
                     "so at most %d acquisitions\n",
                     run.given.acquisitions, run.channels, run.source_number, limit);
        end_run(1);
    }

    if (run.given.width != 0)
        run.width = run.given.width;
    else
        ask_number("SELECT 1 or 2 Byte Data <> ", run.width, 1, 2);
    std::snprintf(run.command, sizeof run.command, "DATA:WIDTH %d", run.width);
    send_or_abort(*run.bus, run.command, "Unable to Setup DATA:WIDTH");

    if (run.given.acquisitions_given) {
        run.curve_count = run.given.acquisitions;
    } else {
        char prompt[64];
        std::snprintf(prompt, sizeof prompt, "SELECT UP TO %d ACQUISITIONS TO BE ACQUIRED<>", limit);
        ask_number(prompt, run.curve_count, 0, limit);
    }
    run.curve_count *= run.channels;
}
