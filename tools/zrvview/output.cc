#include "output.h"

#include "logger_name.h"
#include "waveform.h"

#include "file_replace/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace view
{
namespace
{

// The temporary files being written, for the signal handler: one a thread
// (the threads that convert files side by side take a slot each).
constexpr int PENDING_SLOTS = 8;
char pending_temp[PENDING_SLOTS][4096];
volatile std::sig_atomic_t temp_pending[PENDING_SLOTS] = {};

int pending_slot()
{
    static std::atomic<int> used { 0 };
    thread_local const int slot = used.fetch_add(1) % PENDING_SLOTS;
    return slot;
}

void set_pending(const std::string &temp)
{
    const int slot = pending_slot();
    temp_pending[slot] = 0;
    if (temp.size() < sizeof pending_temp[slot]) {
        std::memcpy(pending_temp[slot], temp.c_str(), temp.size() + 1);
        temp_pending[slot] = 1;
    }
}

void clear_pending() { temp_pending[pending_slot()] = 0; }

extern "C" void remove_and_end(int signal)
{
    for (int slot = 0; slot < PENDING_SLOTS; ++slot)
        if (temp_pending[slot])
            ::unlink(pending_temp[slot]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string base_of(const std::string &name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A name the system treats as a folder (ends in '/', ".", "..").
bool names_a_folder(const std::string &name)
{
    std::string base = base_of(name);
    return base.empty() || base == "." || base == "..";
}

// The temporary file beside name (file_replace: a hidden name of its own,
// never one that exists), noted for the signal handler.
FILE *make_temp(const std::string &name, std::string &temp)
{
    char path[4096];
    FILE *file = create_temporary_file(name.c_str(), path, sizeof path);
    if (file) {
        temp = path;
        set_pending(temp);
    }
    return file;
}

// The unnamed file's temporary name beside name, where something has the
// name itself: the rename at the end replaces what is there.
bool link_temporarily(FILE *file, const std::string &name, std::string &temp)
{
    char path[4096];
    if (!link_unnamed_file_temporarily(file, name.c_str(), path, sizeof path))
        return false;
    temp = path;
    return true;
}

std::string system_reason(const char *what, int error_number)
{
    return std::string(what) + ": " + std::strerror(error_number);
}

// Whether the output name is one of the inputs (st: the name looked up, or
// null when there is nothing of that name).
bool is_an_input(const std::string &name, const struct stat *st, const Inputs &inputs, std::string &error)
{
    if (std::binary_search(inputs.sorted_names.begin(), inputs.sorted_names.end(), name)) {
        error = "not written: it is an input file";
        return true;
    }
    if (!st || !S_ISREG(st->st_mode))
        return false;
    const Inputs::Id id { st->st_dev, st->st_ino, 0 };
    auto same = std::lower_bound(inputs.ids.begin(), inputs.ids.end(), id);
    if (same != inputs.ids.end() && same->dev == id.dev && same->ino == id.ino) {
        error = "not written: it is the input file " + inputs.names[same->index] + " under another name";
        return true;
    }
    return false;
}

// The name's ending from its last dot ("hlv1-1-.isf": ".isf"), lower case;
// empty when its last part has no dot.
std::string ending_of(const std::string &name)
{
    const std::string base = base_of(name);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string ending = base.substr(dot);
    for (char &c : ending)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ending;
}

// The endings of what zrvview writes: files of these names it replaces.
bool is_own_ending(const std::string &ending)
{
    for (const char *own : { ".csv", ".h5", ".hdf5", ".png", ".svg", ".pdf" })
        if (ending == own)
            return true;
    return false;
}

// The logger's names hlv<a>-<c>-.isf and hlv<a>-<c>.dat, after a prefix of
// its run or none.
bool is_logger_name(const std::string &name)
{
    const std::string base = base_of(name);
    std::size_t at = 3;
    auto digits = [&] {
        const std::size_t start = at;
        while (at < base.size() && base[at] >= '0' && base[at] <= '9')
            ++at;
        return at > start;
    };
    LoggerName prefixed;
    bool binary = false;
    if (is_saved_curve_name(base, prefixed, binary))
        return true;
    if (base.compare(0, 3, "hlv") != 0 || !digits() || at >= base.size() || base[at++] != '-' || !digits())
        return false;
    const std::string_view rest = std::string_view(base).substr(at);
    return rest == "-.isf" || rest == ".dat";
}

// Whether the existing regular file may be replaced: no saved waveform
// file ever (by its first bytes, whatever its name), a file of a waveform
// file's name only with force. An unreadable one is judged by its name.
bool may_replace(const std::string &name, const Inputs &inputs, std::string &error)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        char head[1 << 16];
        std::size_t got = 0;
        while (got < sizeof head) {
            const ssize_t n = ::read(fd, head + got, sizeof head - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        ::close(fd);
        FileKind kind;
        if (starts_as_saved_waveform(std::string_view(head, got), kind)) {
            error = std::string("not written: it is ") + (kind == FileKind::ascii ? "an " : "a ") +
                    kind_text(kind) + ", which zrvview never replaces";
            return false;
        }
    }
    const std::string ending = ending_of(name);
    const bool input_ending = !ending.empty() && !is_own_ending(ending) &&
                              std::binary_search(inputs.endings.begin(), inputs.endings.end(), ending);
    if (!inputs.force && (input_ending || is_logger_name(name))) {
        error = "not written: it has a waveform file's name (--force replaces it)";
        return false;
    }
    return true;
}

// Opens an existing FIFO or device without waiting for a reader: a FIFO
// nobody reads is refused rather than waited on.
FILE *open_special(const std::string &name, mode_t mode, std::string &error)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno != ENXIO   ? system_reason("cannot create", errno)
                : S_ISFIFO(mode) ? std::string("not written: it is a FIFO that no program reads")
                                 : system_reason("cannot create", ENXIO);
        return nullptr;
    }
    // Written as a file is: each write waits until it is taken.
    const int flags = ::fcntl(fd, F_GETFL);
    FILE *file = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        error = system_reason("cannot create", errno);
        ::close(fd);
    }
    return file;
}

// What the name is refused as, before anything is opened (st: the name
// looked up, or null when there is nothing of that name).
bool refused(const std::string &name, const struct stat *st, const Inputs &inputs, std::string &error)
{
    if (is_an_input(name, st, inputs, error))
        return true;
    return st && S_ISREG(st->st_mode) && !may_replace(name, inputs, error);
}

bool prepare(const std::string &name, const Inputs &inputs, Output &out, std::string &error, bool keep_open)
{
    out = Output {};
    out.name = name;
    // One look at the name: an input, a folder, or (an existing device,
    // FIFO or socket, which a rename would replace) written directly;
    // otherwise through a temporary file.
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    if (refused(name, exists ? &st : nullptr, inputs, error))
        return false;
    if (names_a_folder(name) || (exists && S_ISDIR(st.st_mode))) {
        error = system_reason("cannot create", EISDIR);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        if (!keep_open) {
            // The library that writes it seeks in it and opens it
            // blocking: no FIFO or socket.
            if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
                return true;
            error = "not written: it is a FIFO or socket; an HDF5 file goes to a regular file";
            return false;
        }
        out.file = open_special(name, st.st_mode, error);
        return out.file != nullptr;
    }
    // A file without a name where the system has them: it vanishes by
    // itself if the program dies, and gets its name in one step when whole.
    if (keep_open) {
        out.file = create_unnamed_file(name.c_str());
        if (out.file) {
            out.unnamed = true;
            return true;
        }
    }
    FILE *file = make_temp(name, out.temp);
    if (!file) {
        error = system_reason("cannot create", errno);
        out.temp.clear();
        return false;
    }
    if (!keep_open) {
        std::fclose(file);
        return true;
    }
    out.file = file;
    return true;
}

} // namespace

Inputs identify_inputs(const std::vector<std::string> &files, bool force)
{
    Inputs inputs;
    inputs.force = force;
    inputs.names = files;
    inputs.sorted_names = files;
    std::sort(inputs.sorted_names.begin(), inputs.sorted_names.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        struct stat st;
        if (::stat(files[i].c_str(), &st) == 0)
            inputs.ids.push_back({ st.st_dev, st.st_ino, i });
    }
    std::sort(inputs.ids.begin(), inputs.ids.end());
    for (const std::string &file : files)
        if (std::string ending = ending_of(file); !ending.empty() && !is_own_ending(ending))
            inputs.endings.push_back(std::move(ending));
    std::sort(inputs.endings.begin(), inputs.endings.end());
    inputs.endings.erase(std::unique(inputs.endings.begin(), inputs.endings.end()), inputs.endings.end());
    return inputs;
}

bool output_refused(const std::string &name, const Inputs &inputs, std::string &error)
{
    struct stat st;
    const bool exists = ::stat(name.c_str(), &st) == 0;
    return refused(name, exists ? &st : nullptr, inputs, error);
}

bool open_output(const std::string &name, const Inputs &inputs, Output &out, std::string &error)
{
    return prepare(name, inputs, out, error, true);
}

bool reserve_output(const std::string &name, const Inputs &inputs, Output &out, std::string &error)
{
    return prepare(name, inputs, out, error, false);
}

bool finish_output(Output &out, bool write_failed, int write_errno, std::string &error)
{
    bool ok = !write_failed;
    if (out.unnamed && ok) {
        // Its name at once when nothing has it; else a temporary one, and
        // the rename below replaces what is there.
        if (link_unnamed_file(out.file, out.name.c_str())) {
            const bool closed = std::fclose(out.file) == 0;
            const int close_errno = errno;
            out.file = nullptr;
            out.unnamed = false;
            if (!closed) {
                ::unlink(out.name.c_str());
                error = system_reason("cannot write", close_errno);
                return false;
            }
            return true;
        }
        if (errno != EEXIST || !link_temporarily(out.file, out.name, out.temp)) {
            error = system_reason("cannot create", errno);
            out.temp.clear();
            discard_output(out);
            return false;
        }
        set_pending(out.temp);
        out.unnamed = false;
    }
    if (out.file) {
        if (std::fclose(out.file) != 0 && ok) {
            ok = false;
            write_errno = errno;
        }
        out.file = nullptr;
    }
    if (!ok) {
        error = system_reason("cannot write", write_errno);
        discard_output(out);
        return false;
    }
    if (!out.temp.empty()) {
        if (std::rename(out.temp.c_str(), out.name.c_str()) != 0) {
            error = system_reason("cannot create", errno);
            discard_output(out);
            return false;
        }
        clear_pending();
        out.temp.clear();
    }
    return true;
}

void discard_output(Output &out)
{
    if (out.file) {
        std::fclose(out.file);
        out.file = nullptr;
    }
    out.unnamed = false;
    if (!out.temp.empty()) {
        ::unlink(out.temp.c_str());
        clear_pending();
        out.temp.clear();
    }
}

void remove_outputs_on_signals()
{
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal(s, remove_and_end);
}

} // namespace view
