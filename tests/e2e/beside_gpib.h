// What the tests share when they hold one run to another: the run's output
// without its clock, a file without its run's date and time, the files it
// left, the run over a link and over the drop-in library, and the usual
// unattended options.
#pragma once

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace e2e
{

// The clock's figures (rate, seconds) differ from run to run.
inline std::string without_clock(const std::string &out)
{
    return std::regex_replace(out, std::regex("[0-9]+\\.[0-9]{2}"), "N.NN");
}

// A file's bytes but for the run's date and time in its ASCII header,
// which differ between any two runs.
inline std::string without_date_time(const std::string &text)
{
    static const std::regex date_time("\\n[0-9]{2}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\\n");
    return std::regex_replace(text, date_time, "\n(date,time)\n", std::regex_constants::format_first_only);
}

// Each file's name with its size and a hash of its bytes: a difference is
// told without printing curves.
inline std::map<std::string, std::string> files_of(const Result &r)
{
    std::map<std::string, std::string> files;
    for (const std::string &name : list_files(r.dir)) {
        const std::string bytes = read_file(r.dir + "/" + name);
        files[name] =
            std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string> {}(bytes));
    }
    return files;
}

// zrvlog over the resource with nothing but the link: no driver library
// to be found.
inline Result over_resource(const std::string &resource, const std::string &scenario,
                            const std::vector<std::string> &args)
{
    Options o;
    o.args = { "--resource", resource };
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.trace = false;
    o.library_dir = make_temp_dir();
    return run(scenario, "", o);
}

// The same run through the drop-in library.
inline Result over_gpib(const std::string &scenario, const std::vector<std::string> &args)
{
    Options o;
    o.args = args;
    o.trace = false;
    return run(scenario, "", o);
}

// An unattended run of five acquisitions of the source.
inline std::vector<std::string> unattended(const char *source, const char *width, const char *save)
{
    std::vector<std::string> a = { "--source", source, "--width", width, "--count", "5", "--save", save };
    if (std::string(save) == "ascii")
        a.insert(a.end(), { "--header", "no" });
    a.push_back("--no-wait");
    return a;
}

} // namespace e2e
