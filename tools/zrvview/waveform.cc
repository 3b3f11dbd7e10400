#include "waveform_parts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace view
{

bool parse_waveform(std::string_view bytes, Waveform &wave, std::string &error)
{
    std::size_t curve_header = find_curve_header(bytes);
    if (curve_header != std::string_view::npos)
        return parse_binary(bytes, curve_header, wave, error);
    if (parse_ascii(bytes, wave, error))
        return true;
    if (error.empty())
        error = bytes.empty() ? "empty file, neither a binary nor an ASCII waveform file"
                              : "neither a binary nor an ASCII waveform file";
    return false;
}

bool load_waveform(const std::string &path, Waveform &wave, std::string &error)
{
    // A Waveform used for file after file keeps its memory: fresh pages for
    // every file would cost more than reading it.
    auto keep = [](auto &v) {
        v.clear();
        return std::move(v);
    };
    Waveform fresh;
    fresh.x = keep(wave.x);
    fresh.y = keep(wave.y);
    fresh.codes = keep(wave.codes);
    wave = std::move(fresh);
    wave.path = path;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    static std::string bytes; // likewise the file's bytes
    bytes.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    bool failed = std::ferror(f);
    int read_errno = errno;
    std::fclose(f);
    if (failed) {
        error = std::string("cannot read: ") + std::strerror(read_errno);
        return false;
    }
    return parse_waveform(bytes, wave, error);
}

void take_preamble_facts(const Preamble &preamble, Waveform &wave)
{
    for (const PreambleField &f : preamble) {
        if (f.keyword.empty())
            continue;
        wave.facts.emplace_back(f.keyword, f.value);
        if (f.keyword == "WFID" && wave.title.empty())
            wave.title = f.value;
        if (f.keyword == "XUNIT" && wave.xunit.empty())
            wave.xunit = f.value;
        if (f.keyword == "YUNIT" && wave.yunit.empty())
            wave.yunit = f.value;
    }
}

namespace
{

// The two numbers of the logger's names hlv<acquisition>-<channel>-.isf and
// hlv<acquisition>-<channel>.dat, or false.
bool logger_name_numbers(const std::string &path, int &acquisition, int &channel)
{
    std::size_t slash = path.find_last_of("/\\");
    std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.substr(0, 3) != "hlv")
        return false;
    return std::sscanf(std::string(name.substr(3)).c_str(), "%d-%d", &acquisition, &channel) == 2;
}

} // namespace

int channel_of(const Waveform &wave)
{
    const std::string &t = wave.title;
    if (t.size() >= 3 && (t[0] == 'C' || t[0] == 'c') && (t[1] == 'H' || t[1] == 'h') && t[2] >= '1' &&
        t[2] <= '4' && (t.size() == 3 || t[3] < '0' || t[3] > '9'))
        return t[2] - '0';
    int acquisition = 0, channel = 0;
    if (logger_name_numbers(wave.path, acquisition, channel) && channel >= 1 && channel <= 4)
        return channel;
    return 0;
}

int acquisition_of(const Waveform &wave)
{
    int acquisition = 0, channel = 0;
    if (logger_name_numbers(wave.path, acquisition, channel) && acquisition > 0)
        return acquisition;
    return 0;
}

} // namespace view
