#include "run/directory.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/run_end.h"

namespace fs = std::filesystem;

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
    return true;
}

void enter_directory(const std::string &directory)
{
    std::error_code error;
    fs::current_path(directory, error);
    if (error) {
        std::fflush(stdout);
        std::fprintf(stderr, "zrvlog: cannot enter the folder %s: %s\n", directory.c_str(),
                     error.message().c_str());
        end_run(1);
    }
}
