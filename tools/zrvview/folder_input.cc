#include "folder_input.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "convert.h"
#include "logger_name.h"

namespace view
{
namespace
{

// How a prefix's files are named in a message: "hlv…", "bench3-hlv…".
std::string run_names(const std::set<std::string> &prefixes)
{
    std::string text;
    std::size_t n = 0;
    for (const std::string &prefix : prefixes) {
        if (++n > 4) {
            text += " and " + std::to_string(prefixes.size() - 4) + " more";
            break;
        }
        text += (n == 1 ? "" : n == prefixes.size() ? " and " : ", ") + prefix + "hlv*";
    }
    return text;
}

// The waveform files of one folder appended to files: false (told) when
// the folder is refused.
bool files_of_folder(const std::string &folder, std::vector<std::string> &files)
{
    const std::string stem = folder.back() == '/' ? folder : folder + "/";
    std::set<std::string> prefixes;
    bool binary_seen = false, ascii_seen = false;
    const std::size_t before = files.size();
    std::error_code failed;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end;
         it.increment(failed)) {
        const std::string name = it->path().filename().string();
        LoggerName found;
        bool binary = false;
        std::error_code unknown;
        if (!is_saved_curve_name(name, found, binary) || !it->is_regular_file(unknown))
            continue;
        prefixes.emplace(found.prefix);
        (binary ? binary_seen : ascii_seen) = true;
        files.push_back(stem + name);
    }
    if (failed) {
        complain(folder, "cannot read the folder: " + failed.message());
        return false;
    }
    const char *const name_them = "; name the files to convert";
    if (files.size() == before) {
        complain(folder, "not converted: it holds no waveform file (hlv<a>-<c>-.isf or hlv<a>-<c>.dat)");
        return false;
    }
    if (binary_seen && ascii_seen) {
        complain(folder,
                 std::string("not converted: it holds both binary (.isf) and ASCII (.dat) waveform files") +
                     name_them);
        return false;
    }
    if (prefixes.size() > 1) {
        complain(folder, "not converted: it holds the files of " + std::to_string(prefixes.size()) +
                             " runs, " + run_names(prefixes) + name_them);
        return false;
    }
    return true;
}

} // namespace

bool expand_folders(const std::vector<std::string> &given, std::vector<std::string> &files)
{
    files.clear();
    bool ok = true;
    for (const std::string &input : given) {
        std::error_code failed;
        if (!input.empty() && std::filesystem::is_directory(input, failed))
            ok = files_of_folder(input, files) && ok;
        else
            files.push_back(input);
    }
    return ok;
}

} // namespace view
