#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "bus/bus.h"
#include "logfile/logfile.h"

void offer_save(LogRun &run)
{
    if (!ask_letter(run, "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N ", 'y'))
        return;
    capture_preambles(run);
    if (ask_letter(run, "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ", 'a')) {
        query_scale_values(run);
        write_ascii_files(run);
    } else {
        write_binary_files(run);
    }
}

void capture_preambles(LogRun &run)
{
    const Instrument instrument {run.board, run.device};
    for (int c = 0; c < run.channels; ++c) {
        // The preamble of the curve that was logged: with one curve an
        // acquisition, the selected source (a source list's reply describes
        // its first source); with four, each channel in turn.
        if (run.channels == 1)
            std::snprintf(run.command, sizeof run.command, "DATA:SOURCE %s;:HEADER ON;VERBOSE ON;WFMPRE?",
                          run.source);
        else
            std::snprintf(run.command, sizeof run.command, "DATA:SOURCE CH%d;:HEADER ON;VERBOSE ON;WFMPRE?",
                          c + 1);
        char *preamble = run.preambles[c];
        // The text is what the read delivered, cut before its first line feed.
        const long received =
            query_or_abort(instrument, run.command, "ibwrt Error: Unable to Setup waveform parameters", preamble,
                           PREAMBLE_BYTES, "ibrd Error: Unable to read preamble");
        const void *line_feed = std::memchr(preamble, '\n', static_cast<std::size_t>(received));
        const long length = line_feed ? static_cast<const char *>(line_feed) - preamble : received;
        preamble[length] = '\0';
        run.preamble_length[c] = static_cast<int32_t>(length);
    }
}
