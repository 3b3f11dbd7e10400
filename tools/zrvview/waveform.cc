#include "waveform_parts.h"

#include "hdf5_file.h"
#include "logger_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <tuple>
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

namespace
{

// The largest files the logger writes, from its limits: a record of at most
// 2^31 - 2 bytes, a preamble of at most 500 bytes, an identification of
// under 80. A binary file is the preamble, ";:CURVE #", one digit, at most
// 10 digits, the record and one byte; an ASCII file at most a 700-byte
// header and one line of at most 26 bytes ("-d.ddddde+ddd,-d.ddde+ddd\n")
// per byte of the record.
constexpr int64_t MOST_RECORD_BYTES = 2147483646;
constexpr int64_t MOST_BINARY_FILE = 500 + 9 + 1 + 10 + MOST_RECORD_BYTES + 1;
constexpr int64_t MOST_ASCII_FILE = 700 + 26 * MOST_RECORD_BYTES;

// The first read: the whole of most files in one go; a larger one only once
// its first bytes tell its kind and its kind's bound.
constexpr std::size_t FIRST_READ = std::size_t(1) << 20;

constexpr std::string_view HDF5_SIGNATURE { "\x89HDF\r\n\x1a\n", 8 };

bool read_all(int fd, char *to, std::size_t count, std::size_t &got, int &read_errno)
{
    got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, to + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read_errno = errno;
            return false;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return true;
}

// What kind of thing a file type is, for the message refusing it.
const char *not_a_file(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO (named pipe)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device";
    if (S_ISSOCK(mode))
        return "is a socket";
    return "is not a regular file";
}

// What read_waveform_file does, bytes left as they were on a failure. They
// are not emptied first: the buffer that serves file after file is resized
// to the next file's size, and only bytes beyond what it held are set
// before they are read over.
bool read_file_bytes(const std::string &path, std::string &bytes, std::string &error, bool *hdf5)
{
    // Not blocking: opening a FIFO must not wait for a writer. Whatever is
    // no regular file is refused before anything is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = std::string("not a waveform file: ") + not_a_file(st.st_mode);
        ::close(fd);
        return false;
    }
    const int64_t size = int64_t(st.st_size);
    auto too_large = [&](const char *kind, int64_t most) {
        error = "not a waveform file: " + std::to_string(size) + " bytes, larger than any " + kind +
                " zrvlog writes (" + std::to_string(most) + " bytes)";
        ::close(fd);
        return false;
    };
    if (size > MOST_ASCII_FILE)
        return too_large("waveform file", MOST_ASCII_FILE);
    // The first line tells a binary file, whose bound is far smaller; the
    // rest of a large file is read only when it is within its kind's bound.
    std::size_t got = 0;
    int read_errno = 0;
    try {
        bytes.resize(std::size_t(std::min<int64_t>(size, int64_t(FIRST_READ))));
        if (!read_all(fd, bytes.data(), bytes.size(), got, read_errno)) {
            error = std::string("cannot read: ") + std::strerror(read_errno);
            ::close(fd);
            return false;
        }
        bytes.resize(got);
        if (hdf5 && std::string_view(bytes).substr(0, HDF5_SIGNATURE.size()) == HDF5_SIGNATURE) {
            *hdf5 = true;
            ::close(fd);
            return true;
        }
        if (size > MOST_BINARY_FILE && find_curve_header(bytes) != std::string_view::npos)
            return too_large("binary waveform file", MOST_BINARY_FILE);
        if (got < std::size_t(size) && got == FIRST_READ) {
            bytes.resize(std::size_t(size));
            std::size_t more = 0;
            if (!read_all(fd, bytes.data() + got, bytes.size() - got, more, read_errno)) {
                error = std::string("cannot read: ") + std::strerror(read_errno);
                ::close(fd);
                return false;
            }
            bytes.resize(got + more); // a file that shrank meanwhile: what was there
        }
    } catch (const std::bad_alloc &) {
        error = "cannot read: not enough memory for its " + std::to_string(size) + " bytes";
        bytes = std::string();
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

bool read_waveform_file(const std::string &path, std::string &bytes, std::string &error, bool *hdf5)
{
    if (read_file_bytes(path, bytes, error, hdf5))
        return true;
    bytes.clear();
    return false;
}

namespace
{

// A Waveform used for file after file keeps its memory: fresh pages for
// every file would cost more than reading it.
void start_afresh(Waveform &wave, const std::string &path)
{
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
}

// Likewise the file's bytes, one buffer a thread (files are converted
// side by side).
thread_local std::string file_bytes;

// The HDF5 library here is its serial build: one thread in it at a time.
std::mutex hdf5_lock;

} // namespace

bool load_waveform(const std::string &path, Waveform &wave, std::string &error)
{
    start_afresh(wave, path);
    if (!read_waveform_file(path, file_bytes, error))
        return false;
    return parse_waveform(file_bytes, wave, error);
}

namespace
{

bool load_all_of(const std::string &path, std::vector<Waveform> &waves, std::string &error)
{
    error.clear(); // an empty error after a failed CSV read means "not a CSV"
    waves.resize(1);
    start_afresh(waves[0], path);
    bool hdf5 = false;
    if (!read_waveform_file(path, file_bytes, error, &hdf5))
        return false;
    if (hdf5) {
        waves.clear();
        const std::lock_guard<std::mutex> lock(hdf5_lock);
        return read_hdf5(path, waves, error);
    }
    if (find_curve_header(file_bytes) == std::string_view::npos) {
        std::vector<Waveform> columns;
        if (parse_csv(file_bytes, path, columns, error)) {
            waves = std::move(columns);
            return true;
        }
        if (!error.empty())
            return false;
    }
    return parse_waveform(file_bytes, waves[0], error);
}

} // namespace

bool load_waveforms(const std::string &path, std::vector<Waveform> &waves, std::string &error,
                    const FirstChannels *runs)
{
    if (!load_all_of(path, waves, error))
        return false;
    if (runs)
        for (Waveform &w : waves)
            take_source_from_run(w, *runs);
    return true;
}

bool starts_as_saved_waveform(std::string_view head, FileKind &kind)
{
    if (find_curve_header(head) != std::string_view::npos) {
        kind = FileKind::binary;
        return true;
    }
    if (starts_as_ascii(head)) {
        kind = FileKind::ascii;
        return true;
    }
    return false;
}

std::string curve_name(const Waveform &wave)
{
    return wave.part.empty() ? wave.path : wave.path + ":" + wave.part;
}

const char *kind_text(FileKind kind)
{
    switch (kind) {
    case FileKind::binary:
        return "binary waveform file";
    case FileKind::ascii:
        return "ASCII waveform file";
    case FileKind::csv:
        return "zrvview CSV file";
    case FileKind::hdf5:
        return "zrvview HDF5 file";
    }
    return "";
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

// The numbers of the logger's names and of zrvview's tables (see
// read_logger_name): false when the name is none of these.
bool logger_name_numbers(const std::string &path, int &acquisition, int &channel)
{
    LoggerName found;
    if (!read_logger_name(name_of(path), found))
        return false;
    acquisition = found.acquisition;
    channel = found.channel;
    return true;
}

} // namespace

std::string source_named(std::string_view text)
{
    auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t letters = 0;
    while (letters < text.size() && is_letter(text[letters]))
        ++letters;
    std::string word(text.substr(0, letters));
    for (char &c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (word != "CH" && word != "MATH" && word != "REF")
        return "";
    std::size_t end = letters;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    if (end == letters || end - letters > 2 || text[letters] == '0' ||
        (end < text.size() && (is_letter(text[end]) || text[end] == '_')))
        return "";
    return word + std::string(text.substr(letters, end - letters));
}

std::string source_of(const Waveform &wave)
{
    if (std::string named = source_named(wave.title); !named.empty())
        return named;
    if (!wave.source.empty())
        return wave.source;
    // Only a run of four channels saves more than one curve an
    // acquisition, hlv<a>-1 to hlv<a>-4.
    int acquisition = 0, channel = 0;
    if (logger_name_numbers(wave.path, acquisition, channel) && channel >= 2 && channel <= 4)
        return "CH" + std::to_string(channel);
    return "";
}

int channel_of(const Waveform &wave)
{
    const std::string source = source_of(wave);
    if (source.size() == 3 && source.compare(0, 2, "CH") == 0 && source[2] >= '1' && source[2] <= '4')
        return source[2] - '0';
    return 0;
}

FirstChannels first_channels(const std::vector<std::string> &files)
{
    FirstChannels found;
    for (const std::string &file : files) {
        int acquisition = 0, channel = 0;
        if (logger_name_numbers(file, acquisition, channel) && channel >= 2 && channel <= 4)
            found.runs.emplace_back(run_of(file), acquisition);
    }
    std::sort(found.runs.begin(), found.runs.end());
    found.runs.erase(std::unique(found.runs.begin(), found.runs.end()), found.runs.end());
    return found;
}

void take_source_from_run(Waveform &wave, const FirstChannels &runs)
{
    int acquisition = 0, channel = 0;
    if (!source_of(wave).empty() || !logger_name_numbers(wave.path, acquisition, channel) || channel != 1)
        return;
    if (std::binary_search(runs.runs.begin(), runs.runs.end(),
                           std::make_pair(run_of(wave.path), acquisition)))
        wave.source = "CH1";
}

int acquisition_of(const Waveform &wave)
{
    if (wave.acquisition > 0)
        return wave.acquisition;
    int acquisition = 0, channel = 0;
    if (logger_name_numbers(wave.path, acquisition, channel))
        return acquisition;
    return 0;
}

std::string folder_of(const std::string &path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::vector<std::string> ordered_inputs(const std::vector<std::string> &files)
{
    struct Key {
        std::size_t folder;
        int acquisition, channel;
        std::size_t index;
        bool operator<(const Key &o) const
        {
            return std::tie(folder, acquisition, channel, index) <
                   std::tie(o.folder, o.acquisition, o.channel, o.index);
        }
    };
    std::vector<std::string> folders;
    std::vector<Key> keys;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < files.size(); ++i) {
        int a = 0, c = 0;
        if (!logger_name_numbers(files[i], a, c))
            continue;
        std::string folder = run_of(files[i]);
        std::size_t rank = std::size_t(std::find(folders.begin(), folders.end(), folder) - folders.begin());
        if (rank == folders.size())
            folders.push_back(folder);
        keys.push_back({ rank, a, c, i });
        places.push_back(i);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> ordered = files;
    for (std::size_t k = 0; k < keys.size(); ++k)
        ordered[places[k]] = files[keys[k].index];
    return ordered;
}

} // namespace view
