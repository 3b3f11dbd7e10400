#include "logfile/index_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "file_replace/file_replace.h"
#include "logfile/file_failed.h"
#include "logfile/file_names.h"

namespace
{

constexpr const char *COLUMNS = "acquisition,time,files\n";

// A write or close that failed: the index back to its last whole line, and
// the run ends.
[[noreturn]] void index_failed(LogRun &run, int error)
{
    char name[FILE_NAME_BYTES];
    index_file_name(run, name);
    if (run.index_file)
        std::fclose(run.index_file);
    run.index_file = nullptr;
    std::error_code ignored;
    std::filesystem::resize_file(name, static_cast<std::uintmax_t>(run.index_length), ignored);
    file_failed("unable to write %s\n", name, error);
}

void put(LogRun &run, const std::string &text)
{
    if (std::fwrite(text.data(), 1, text.size(), run.index_file) != text.size() ||
        std::fflush(run.index_file) != 0)
        index_failed(run, errno);
    run.index_length += static_cast<long>(text.size());
}

// The file with the column names, kept open in run.index_file.
void make_index(LogRun &run)
{
    char name[FILE_NAME_BYTES];
    index_file_name(run, name);
    // Made whole (its column names) under a temporary name and put in place
    // closed (an open file cannot be renamed everywhere): a link of its name
    // is replaced, never written through. Then the lines are appended.
    char temporary[48];
    if (!name_can_take_file(name))
        file_failed("unable to open %s\n", name, errno);
    FILE *file = create_temporary_file(name, temporary, sizeof temporary);
    if (!file)
        file_failed("unable to open %s\n", name, errno);
    const bool written = std::fputs(COLUMNS, file) != EOF;
    int error = errno;
    if (std::fclose(file) != 0 || !written) {
        error = written ? errno : error;
        std::remove(temporary);
        file_failed("unable to write %s\n", name, error);
    }
    if (!replace_file(temporary, name)) {
        error = errno;
        std::remove(temporary);
        file_failed("unable to open %s\n", name, error);
    }
    run.index_length = static_cast<long>(std::strlen(COLUMNS));
    run.index_file = std::fopen(name, "ab");
    if (!run.index_file)
        file_failed("unable to open %s\n", name, errno);
}

} // namespace

void want_index(LogRun &run) { run.index_wanted = true; }

void index_acquisition_saved(LogRun &run, int acquisition_number, bool ascii)
{
    if (!run.index_file)
        make_index(run);
    std::string line = std::to_string(acquisition_number) + ',';
    line += run.started_at[(acquisition_number - 1) % MAX_CURVES];
    line += ',';
    char name[FILE_NAME_BYTES];
    for (int c = 1; c <= run.channels; ++c) {
        format_file_name(name, run, ascii, acquisition_number, c);
        line += name;
        line += c < run.channels ? ' ' : '\n';
    }
    put(run, line);
}

void close_index(LogRun &run)
{
    run.index_wanted = false;
    if (!run.index_file)
        return;
    FILE *file = run.index_file;
    run.index_file = nullptr;
    if (std::fclose(file) != 0) {
        char name[FILE_NAME_BYTES];
        index_file_name(run, name);
        file_failed("unable to write %s\n", name, errno);
    }
}
