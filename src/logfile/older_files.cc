// The waveform files an earlier run left in the folder a save writes to: a
// save replaces only the names it writes, so a shorter run leaves the rest
// of a longer one beside its own files, where a pattern such as hlv* takes
// both for one run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "base/progress.h"
#include "base/run_end.h"
#include "logfile/logfile.h"

namespace
{

namespace fs = std::filesystem;

struct WaveformName {
    bool ascii;
    int channel;
    int acquisition;
    std::string name;
};

// A whole number from 1 to most, written as the writers write it (no sign,
// no leading zero), from text[at]; at moves past it. 0 when none.
int number_at(const std::string &text, std::size_t &at, int most)
{
    if (at >= text.size() || text[at] < '1' || text[at] > '9')
        return 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        if (value > most)
            return 0;
    }
    return value;
}

// Whether name is one the writers give with this prefix:
// <prefix>hlv<a>-<c>-.isf or <prefix>hlv<a>-<c>.dat.
bool waveform_name(const std::string &name, const std::string &prefix, WaveformName &out)
{
    const std::string lead = prefix + "hlv";
    if (name.compare(0, lead.size(), lead) != 0)
        return false;
    std::size_t at = lead.size();
    out.acquisition = number_at(name, at, MAX_STREAM_ACQUISITIONS);
    if (out.acquisition == 0 || at >= name.size() || name[at] != '-')
        return false;
    ++at;
    out.channel = number_at(name, at, MAX_CHANNELS);
    if (out.channel == 0)
        return false;
    const std::string rest = name.substr(at);
    if (rest != "-.isf" && rest != ".dat")
        return false;
    out.ascii = rest == ".dat";
    out.name = name;
    return true;
}

// The names as runs of one kind and channel with acquisitions in a row:
// "hlv4-1-.isf to hlv10-1-.isf, hlv7-1.dat".
std::string listed(std::vector<WaveformName> names)
{
    std::sort(names.begin(), names.end(), [](const WaveformName &a, const WaveformName &b) {
        return std::tie(a.ascii, a.channel, a.acquisition) < std::tie(b.ascii, b.channel, b.acquisition);
    });
    std::string text;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t last = i;
        while (last + 1 < names.size() && names[last + 1].ascii == names[i].ascii &&
               names[last + 1].channel == names[i].channel &&
               names[last + 1].acquisition == names[last].acquisition + 1)
            ++last;
        text += (text.empty() ? "" : ", ") + names[i].name;
        if (last > i)
            text += " to " + names[last].name;
        i = last + 1;
    }
    return text;
}

} // namespace

void report_older_files(const LogRun &run, bool ascii)
{
    const int channels = run.channels > 0 ? run.channels : 1;
    const int acquisitions = run.curve_count / channels;
    std::vector<WaveformName> older;
    std::error_code error;
    for (fs::directory_iterator entry(".", error), end; !error && entry != end; entry.increment(error)) {
        WaveformName found;
        std::error_code kind_error;
        if (!waveform_name(entry->path().filename().string(), run.given.prefix, found) ||
            !entry->is_regular_file(kind_error))
            continue;
        const bool written_now =
            found.ascii == ascii && found.acquisition <= acquisitions && found.channel <= channels;
        if (!written_now)
            older.push_back(found);
    }
    if (older.empty())
        return;
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %d %s of an earlier run %s %s: %s\n", static_cast<int>(older.size()),
                 older.size() == 1 ? "file" : "files", older.size() == 1 ? "remains" : "remain",
                 run.files_saved > 0 ? "beside the new ones" : "in the folder", listed(older).c_str());
}
