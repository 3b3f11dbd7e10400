#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/progress.h"
#include "bus/bus.h"
#include "logfile/logfile.h"

void offer_save(LogRun &run)
{
    const char given = run.given.save;
    const bool save =
        given ? given != 'n' : ask_letter(run, "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N ", 'y');
    if (!save)
        return;
    capture_preambles(run);
    const bool ascii =
        given ? given == 'a' : ask_letter(run, "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ", 'a');
    if (ascii)
        query_scale_values(run);
    progress_start("file", run.curve_count);
    if (ascii)
        write_ascii_files(run);
    else
        write_binary_files(run);
    progress_end();
    progress_summary(run.files_saved, run.bytes_saved);
}

void capture_preambles(LogRun &run)
{
    Bus &bus = *run.bus;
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
            query_or_abort(bus, run.command, "Unable to Setup waveform parameters", preamble,
                           PREAMBLE_BYTES, "Unable to read preamble");
        const void *line_feed = std::memchr(preamble, '\n', static_cast<std::size_t>(received));
        const long length = line_feed ? static_cast<const char *>(line_feed) - preamble : received;
        preamble[length] = '\0';
        run.preamble_length[c] = static_cast<int32_t>(length);
    }
}
