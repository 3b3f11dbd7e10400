#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/progress.h"
#include "logfile/logfile.h"
#include "logfile/whole_reply.h"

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
        char source[8];
        std::snprintf(source, sizeof source, "CH%d", c + 1);
        const char *named = run.channels == 1 ? run.source : source;
        char *preamble = run.preambles[c];
        // The text is the whole reply, cut before its first line feed; a file
        // without one would not say how to read its curve.
        const long received = query_whole_reply(run, run.command, "Unable to Setup waveform parameters",
                                                preamble, "Unable to read preamble", "preamble reply", named);
        const void *line_feed = std::memchr(preamble, '\n', static_cast<std::size_t>(received));
        const long length = line_feed ? static_cast<const char *>(line_feed) - preamble : received;
        if (length == 0)
            refuse_reply(run, "preamble reply", named, "is empty", preamble, received);
        preamble[length] = '\0';
        run.preamble_length[c] = static_cast<int32_t>(length);
    }
}
