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

constexpr const char *source_entries[SOURCE_ENTRIES] = {
    "CH1", "CH2", "CH3", "CH4", "MATH1", "MATH2", "REF1", "CH1,CH2,CH3,CH4",
};

void ask_source(LogRun &run)
{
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
        std::strcpy(run.sources[n], source_entries[n]);

    ask_source(run);
    std::strcpy(run.source, run.sources[run.source_number - 1]);
    run.channels = (run.source_number == 8 && family_of(run).four_channel_source_8) ? 4 : 1;

    ask_number("SELECT 1 or 2 Byte Data <> ", run.width, 1, 2);
    std::snprintf(run.command, sizeof run.command, "DATA:WIDTH %d", run.width);
    send_or_abort({ run.board, run.device }, run.command, "ibwrt Error: Unable to Setup DATA:WIDTH");

    const int32_t limit = MAX_CURVES / run.channels;
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "SELECT UP TO %d ACQUISITIONS TO BE ACQUIRED<>", limit);
    ask_number(prompt, run.curve_count, 0, limit);
    run.curve_count *= run.channels;
}
