#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/progress.h"
#include "base/run_end.h"
#include "base/shown_text.h"
#include "logfile/index_file.h"
#include "logfile/logfile.h"
#include "logfile/whole_reply.h"

namespace
{

// What a run that saves nothing loses: "5 curves not saved".
std::string not_saved(const LogRun &run)
{
    return std::to_string(run.curve_count) + (run.curve_count == 1 ? " curve" : " curves") + " not saved";
}

// The answer word into run.command. Input that ends first ends the run,
// saying what is lost: the curves are not saved without an answer.
void answer_or_end(LogRun &run, const char *prompt)
{
    if (ask_word(run, prompt))
        return;
    const std::string lost = not_saved(run);
    end_run_input_ended(run.curve_count > 0 ? lost.c_str() : nullptr);
}

// The save question. An answer other than "y" saves nothing, and says so
// when there are curves; an answer that merely looks like yes is named, with
// the one answer that saves.
bool save_answered(LogRun &run)
{
    answer_or_end(run, "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N ");
    if (answer_is(run, 'y'))
        return true;
    if (run.curve_count > 0) {
        progress_hide();
        flush_standard_output();
        if (answer_is(run, 'n')) {
            std::fprintf(stderr, "zrvlog: %s\n", not_saved(run).c_str());
        } else {
            const void *end = std::memchr(run.command, '\0', sizeof run.command);
            const std::size_t length =
                end ? static_cast<std::size_t>(static_cast<const char *>(end) - run.command)
                    : sizeof run.command;
            const std::string answer = shown_text(run.command, length);
            std::fprintf(stderr, "zrvlog: %s: the answer was \"%s\"; only \"y\" saves\n",
                         not_saved(run).c_str(), answer.c_str());
        }
    }
    return false;
}

} // namespace

void offer_save(LogRun &run)
{
    const char given = run.given.save;
    const bool save = given ? given != 'n' : save_answered(run);
    if (!save)
        return;
    capture_preambles(run);
    bool ascii = given == 'a';
    if (!given) {
        answer_or_end(run, "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ");
        ascii = answer_is(run, 'a');
    }
    if (ascii)
        query_scale_values(run);
    progress_start("file", run.curve_count);
    // A paced run's index: each acquisition's line as its files are saved.
    if (run.given.every_ms > 0)
        want_index(run);
    if (ascii)
        write_ascii_files(run);
    else
        write_binary_files(run);
    close_index(run);
    progress_end();
    progress_summary(run.files_saved, run.bytes_saved);
    report_older_files(run, ascii);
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
        char source[16];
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
