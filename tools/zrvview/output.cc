#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace view
{
namespace
{

// The temporary file being written, for the signal handler (one at a time).
char pending_temp[4096];
volatile std::sig_atomic_t temp_pending = 0;

void set_pending(const std::string &temp)
{
    temp_pending = 0;
    if (temp.size() < sizeof pending_temp) {
        std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
        temp_pending = 1;
    }
}

extern "C" void remove_and_end(int signal)
{
    if (temp_pending)
        ::unlink(pending_temp);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string folder_of(const std::string &name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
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

// Creates the temporary file beside name, readable as a new file would be.
int make_temp(const std::string &name, std::string &temp)
{
    temp = folder_of(name) + "." + base_of(name) + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return -1;
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    set_pending(temp);
    return fd;
}

std::string system_reason(const char *what, int error_number)
{
    return std::string(what) + ": " + std::strerror(error_number);
}

// Written directly: an existing device, FIFO or socket (a rename would
// replace it). Otherwise through a temporary file.
bool writes_directly(const std::string &name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool prepare(const std::string &name, const Inputs &inputs, Output &out, std::string &error, bool keep_open)
{
    out = Output {};
    out.name = name;
    if (!check_output(name, inputs, error))
        return false;
    struct stat st;
    if (names_a_folder(name) || (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        error = system_reason("cannot create", EISDIR);
        return false;
    }
    if (writes_directly(name)) {
        if (!keep_open)
            return true;
        out.file = std::fopen(name.c_str(), "wb");
        if (!out.file) {
            error = system_reason("cannot create", errno);
            return false;
        }
        return true;
    }
    int fd = make_temp(name, out.temp);
    if (fd < 0) {
        error = system_reason("cannot create", errno);
        out.temp.clear();
        return false;
    }
    if (!keep_open) {
        ::close(fd);
        return true;
    }
    out.file = ::fdopen(fd, "wb");
    if (!out.file) {
        error = system_reason("cannot create", errno);
        ::close(fd);
        discard_output(out);
        return false;
    }
    return true;
}

} // namespace

Inputs identify_inputs(const std::vector<std::string> &files)
{
    Inputs inputs;
    for (const std::string &f : files) {
        inputs.names.push_back(f);
        struct stat st;
        if (::stat(f.c_str(), &st) == 0)
            inputs.ids.emplace_back(st.st_dev, st.st_ino);
    }
    return inputs;
}

bool check_output(const std::string &name, const Inputs &inputs, std::string &error)
{
    for (const std::string &input : inputs.names) {
        if (input == name) {
            error = "not written: it is an input file";
            return false;
        }
    }
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    for (std::size_t i = 0; i < inputs.names.size(); ++i) {
        struct stat in;
        if (::stat(inputs.names[i].c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
            error = "not written: it is the input file " + inputs.names[i] + " under another name";
            return false;
        }
    }
    return true;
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
        temp_pending = 0;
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
    if (!out.temp.empty()) {
        ::unlink(out.temp.c_str());
        temp_pending = 0;
        out.temp.clear();
    }
}

void remove_outputs_on_signals()
{
    for (int s : { SIGINT, SIGTERM, SIGHUP })
        std::signal(s, remove_and_end);
}

} // namespace view
