#include "logfile/waveform_file.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/progress.h"
#include "base/run_end.h"
#include "base/signals.h"
#include "file_replace/file_replace.h"
#include "logfile/index_file.h"

void file_saved(LogRun &run, const char *name, long size)
{
    progress_hide();
    std::printf("Waveforms saved in %s file\n", name);
    ++run.files_saved;
    run.bytes_saved += size > 0 ? size : 0;
    // A stream's line counts acquisitions: its files go out meanwhile.
    if (!run.given.stream)
        progress_step(run.files_saved, run.bytes_saved);
    if (run.index_wanted && run.channels > 0 && run.files_saved % run.channels == 0)
        index_acquisition_saved(run, run.files_saved / run.channels,
                                std::string_view(name).ends_with(".dat"));
}

void open_waveform_file(LogRun &run, const char *name)
{
    // The final name must be able to take the file; what is written goes to
    // a temporary file beside it until it is whole.
    if (!name_can_take_file(name))
        file_failed("unable to open %s\n", name, errno);
    run.log_file = create_temporary_file(name, run.log_file_temporary, sizeof run.log_file_temporary);
    if (!run.log_file)
        file_failed("unable to open %s\n", name, errno);
    set_unfinished_file(run.log_file, run.log_file_temporary);
    std::setvbuf(run.log_file, nullptr, _IONBF, 0);
}

bool write_waveform_bytes(LogRun &run, const void *bytes, std::size_t count)
{
    return count == 0 || std::fwrite(bytes, 1, count, run.log_file) == count;
}

void close_waveform_file(LogRun &run, const char *name, bool written)
{
    // The file is unbuffered, so its position is every byte written.
    const long size = std::ftell(run.log_file);
    int error = written ? 0 : errno; // the failed write's reason
    const bool closed = std::fclose(run.log_file) == 0;
    if (!closed && written)
        error = errno;
    run.log_file = nullptr;
    set_unfinished_file(nullptr, run.log_file_temporary); // closed; still to be removed on an end
    if (!written || !closed)
        file_failed("unable to write %s\n", name, error);
    // A signal noted while the file was written ends the run before the file
    // replaces anything (the end removes it).
    end_run_if_signalled();
    if (!replace_file(run.log_file_temporary, name))
        file_failed("unable to open %s\n", name, errno);
    set_unfinished_file(nullptr, nullptr);
    file_saved(run, name, size);
}

std::size_t format_curve_header(char *out, const char *lead, int32_t record_bytes)
{
    char digits[16];
    const int count = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(record_bytes));
    // A negative count has no meaningful digit count; its sign is not a digit.
    const int digit_count = record_bytes < 0 ? count - 1 : count;
    const int n = std::snprintf(out, CURVE_HEADER_MAX, "%sCURVE #%d%s", lead, digit_count, digits);
    return static_cast<std::size_t>(n);
}
