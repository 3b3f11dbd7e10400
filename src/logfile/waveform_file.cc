#include "logfile/waveform_file.h"

#include <cstring>

#include "base/progress.h"
#include "base/run_end.h"

void format_file_name(char (&name)[16], const char *format, int acquisition_number, int channel_number)
{
    char text[48];
    std::snprintf(text, sizeof text, format, acquisition_number, channel_number);
    std::snprintf(name, sizeof name, "%.15s", text);
}

void open_waveform_file(LogRun &run, const char *name)
{
    run.log_file = std::fopen(name, "wb");
    if (!run.log_file) {
        progress_hide();
        std::printf("unable to open %s\n", name);
        end_run(1);
    }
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
    const bool closed = std::fclose(run.log_file) == 0;
    run.log_file = nullptr;
    progress_hide();
    if (!written || !closed) {
        std::printf("unable to write %s\n", name);
        end_run(1);
    }
    std::printf("Waveforms saved in %s file\n", name);
    ++run.files_saved;
    run.bytes_saved += size > 0 ? size : 0;
    progress_step(run.files_saved, run.bytes_saved);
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
