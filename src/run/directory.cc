#include "run/directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/run_end.h"
#include "file_replace/file_replace.h"

namespace fs = std::filesystem;

namespace
{

// Whether the folder takes a file of the kind the save makes first; one line
// on standard error when not.
bool folder_takes_files(const fs::path &whole, const std::string &shown)
{
    char probe[4096];
    std::FILE *file = create_temporary_file((whole / "hlv").string().c_str(), probe, sizeof probe);
    if (!file) {
        std::fprintf(stderr, "zrvlog: cannot write in the folder %s: %s\n", shown.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fclose(file);
    std::remove(probe);
    return true;
}

} // namespace

bool make_directory(std::string &directory)
{
    std::error_code error;
    const fs::path path(directory);
    fs::create_directories(path, error);
    if (!error) {
        const bool folder = fs::is_directory(path, error);
        if (!error && !folder)
            error = std::make_error_code(std::errc::not_a_directory);
    }
    fs::path whole;
    if (!error)
        whole = fs::absolute(path, error);
    if (error) {
        std::fprintf(stderr, "zrvlog: cannot make the folder %s: %s\n", directory.c_str(),
                     error.message().c_str());
        return false;
    }
    directory = whole.lexically_normal().string();
    // A folder that takes no file must be told now, not after the
    // acquisitions, whose curves would then be lost.
    return folder_takes_files(whole, directory);
}

bool check_current_folder()
{
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) {
        std::fprintf(stderr, "zrvlog: cannot write in the current folder: %s\n", error.message().c_str());
        return false;
    }
    return folder_takes_files(here, here.string());
}

void enter_directory(const std::string &directory)
{
    std::error_code error;
    fs::current_path(directory, error);
    if (error) {
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: cannot enter the folder %s: %s\n", directory.c_str(),
                     error.message().c_str());
        end_run(1);
    }
}
