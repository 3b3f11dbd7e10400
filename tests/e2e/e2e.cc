#include "e2e/e2e.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace e2e
{

namespace fs = std::filesystem;

namespace
{

// Folders made during the running test; removed when it ends.
std::vector<std::string> &pending_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

bool keep_dirs()
{
    const char *keep = std::getenv("ZRV_E2E_KEEP");
    return keep && *keep && std::strcmp(keep, "0") != 0;
}

class DirCleaner : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo &info) override
    {
        for (const std::string &dir : pending_dirs()) {
            if (keep_dirs()) {
                std::fprintf(stderr, "e2e: %s.%s kept %s\n", info.test_suite_name(), info.name(),
                             dir.c_str());
                continue;
            }
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
        pending_dirs().clear();
    }
};

// Installed before main, so every test of the program gets it.
const bool cleaner_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DirCleaner);
    return true;
}();

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// The child's environment: ours, with the driver's variables replaced.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>> &set)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = entry.rfind("LD_LIBRARY_PATH=", 0) == 0 || entry.rfind("ZRV_SIM_", 0) == 0;
        for (const auto &[name, value] : set)
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    // A later setting of the same name wins (Options::env over the harness's own).
    for (std::size_t i = 0; i < set.size(); ++i) {
        bool overridden = false;
        for (std::size_t j = i + 1; j < set.size(); ++j)
            overridden = overridden || set[j].first == set[i].first;
        if (!overridden)
            env.push_back(set[i].first + "=" + set[i].second);
    }
    return env;
}

// Starts the program in dir with the given standard streams; returns its pid.
// Standard error's stand-ins: a file, or the far end of a pseudo-terminal.
struct ErrorStream {
    std::string path;
    int terminal = -1; // the pseudo-terminal's far end, the child's standard error
};

// The program's arguments, or bash's when a shell sets limits first (it
// puts the program in its own place, so the status is the program's).
std::vector<std::string> command_line(const Options &options)
{
    std::vector<std::string> line = { options.program };
    if (!options.ulimit.empty())
        line = { "/bin/bash", "-c", "ulimit " + options.ulimit + " && exec \"$0\" \"$@\"", options.program };
    line.insert(line.end(), options.args.begin(), options.args.end());
    return line;
}

pid_t start(const std::string &dir, const std::string &in, const std::string &out, const ErrorStream &err,
            const std::vector<std::string> &env, const Options &options, int input_pipe[2],
            int output_pipe[2])
{
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const std::vector<std::string> line = command_line(options);
    std::vector<char *> argv;
    for (const std::string &a : line)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls until exec.
    const bool stdin_closed = options.stdin_closed;
    int fd_in = stdin_closed ? -1 : input_pipe ? input_pipe[0] : open(in.c_str(), O_RDONLY);
    if (input_pipe)
        close(input_pipe[1]);
    const char *out_path = options.output == Options::Output::full_device ? "/dev/full" : out.c_str();
    int fd_out = output_pipe ? output_pipe[1] : open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fd_err =
        err.terminal >= 0 ? err.terminal : open(err.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if ((fd_in < 0 && !stdin_closed) || fd_out < 0 || fd_err < 0 || dup2(fd_out, 1) < 0 ||
        dup2(fd_err, 2) < 0 || chdir(dir.c_str()) != 0)
        _exit(127);
    if (stdin_closed ? close(0) != 0 && errno != EBADF : dup2(fd_in, 0) < 0)
        _exit(127);
    // Nothing else of the harness stays open in the program, so it has the
    // descriptors a shell would give it (a limit on them means the same).
    close_range(3, ~0U, 0);
    // As a shell starts it, whatever this test program ignores.
    signal(SIGPIPE, SIG_DFL);
    if (options.output == Options::Output::closed)
        close(1);
    if (options.file_size_limit > 0) {
        struct rlimit limit = { static_cast<rlim_t>(options.file_size_limit),
                                static_cast<rlim_t>(options.file_size_limit) };
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(127);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Appends what the descriptor holds now, without waiting for more.
void drain(int fd, std::string &text)
{
    if (fd < 0)
        return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
}

// Waits for the child within the limit; kills it when the limit passes.
// Meanwhile reads the pseudo-terminal, when there is one, into text, and the
// output pipe, when there is one, into out, so the program never waits on a
// full one.
int finish(pid_t pid, std::chrono::seconds limit, int terminal, std::string &text, int output,
           std::string &out)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid: " << std::strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            ADD_FAILURE() << "zrvlog did not end within " << limit.count() << " s; killed";
            return -1;
        }
        drain(terminal, text);
        drain(output, out);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads one value of a trace line from pos: a quoted, escaped text or a bare
// word; leaves pos after it.
std::string take_value(const std::string &line, std::size_t &pos)
{
    std::string value;
    if (pos >= line.size() || line[pos] != '"') {
        std::size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        value = line.substr(pos, end - pos);
        pos = end;
        return value;
    }
    for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
        char c = line[pos];
        if (c != '\\' || pos + 1 >= line.size()) {
            value += c;
            continue;
        }
        char e = line[++pos];
        switch (e) {
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'x':
            if (pos + 2 < line.size() && hex_value(line[pos + 1]) >= 0 && hex_value(line[pos + 2]) >= 0) {
                value += static_cast<char>(hex_value(line[pos + 1]) * 16 + hex_value(line[pos + 2]));
                pos += 2;
            }
            break;
        default:
            value += e;
            break; // \\ and \"
        }
    }
    ++pos; // the closing quote
    return value;
}

Call parse_call(const std::string &line)
{
    Call call;
    call.line = line;
    std::size_t pos = line.find(' ');
    call.op = line.substr(0, pos);
    bool after_arrow = false;
    while (pos != std::string::npos && pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            break;
        if (line.compare(pos, 2, "->") == 0) {
            after_arrow = true;
            pos += 2;
            continue;
        }
        std::size_t eq = line.find('=', pos);
        if (eq == std::string::npos)
            break;
        std::string name = line.substr(pos, eq - pos);
        pos = eq + 1;
        std::string value = take_value(line, pos);
        (after_arrow ? call.results : call.args)[name] = value;
    }
    return call;
}

} // namespace

bool can_open_terminal()
{
    int near = -1, far = -1;
    if (openpty(&near, &far, nullptr, nullptr, nullptr) != 0)
        return false;
    close(near);
    close(far);
    return true;
}

std::string make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "zrv-e2e-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return {};
    }
    pending_dirs().push_back(pattern);
    return pattern;
}

Result run(const std::string &scenario, const std::string &input) { return run(scenario, input, Options {}); }

Result run(const std::string &scenario, const std::string &input, const Options &options)
{
    Result result;
    const std::string base = make_temp_dir();
    if (base.empty())
        return result;
    result.dir = base + "/work";
    fs::create_directory(result.dir);
    const std::string scenario_path = base + "/scenario";
    const std::string trace_path = base + "/trace";
    write_file(scenario_path, scenario);
    write_file(base + "/stdin", input);
    if (options.prepare)
        options.prepare(result.dir);

    std::vector<std::pair<std::string, std::string>> set = {
        { "LD_LIBRARY_PATH", options.library_dir },
        { "ZRV_SIM_SCENARIO", scenario_path },
    };
    if (options.trace)
        set.emplace_back("ZRV_SIM_TRACE", trace_path);
    set.insert(set.end(), options.env.begin(), options.env.end());

    ErrorStream err { base + "/stderr" };
    int terminal_near = -1;
    if (options.stderr_terminal) {
        termios raw {};
        if (openpty(&terminal_near, &err.terminal, nullptr, nullptr, nullptr) != 0 ||
            tcgetattr(err.terminal, &raw) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return result;
        }
        cfmakeraw(&raw);
        tcsetattr(err.terminal, TCSANOW, &raw);
        fcntl(terminal_near, F_SETFD, FD_CLOEXEC);
    }
    int input_pipe[2] = { -1, -1 };
    // A program that ends while the test still feeds it must not end the test.
    if (options.while_running)
        ::signal(SIGPIPE, SIG_IGN);
    if (options.while_running && pipe(input_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    // Both ends close as the program starts: only its copy of the writing
    // end stays, so closing the reading end here leaves it without a reader.
    int output_pipe[2] = { -1, -1 };
    const bool piped = options.output == Options::Output::pipe;
    if (piped && pipe2(output_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    pid_t pid = start(result.dir, base + "/stdin", base + "/stdout", err, child_environment(set), options,
                      options.while_running ? input_pipe : nullptr, piped ? output_pipe : nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    if (piped)
        close(output_pipe[1]);
    int output_fd = piped ? output_pipe[0] : -1;
    if (options.while_running) {
        close(input_pipe[0]);
        Running running;
        running.pid = pid;
        running.dir = result.dir;
        running.trace_path = trace_path;
        running.out_path = base + "/stdout";
        running.input_fd = input_pipe[1];
        running.output_fd = output_fd;
        running.output_read = piped ? &result.out : nullptr;
        running.feed(input);
        options.while_running(running);
        running.close_input();
        output_fd = running.output_fd;
    }
    std::string piped_out;
    result.status = finish(pid, options.time_limit, terminal_near, result.err, output_fd, piped_out);
    if (piped) {
        drain(output_fd, piped_out);
        if (output_fd >= 0)
            close(output_fd);
        result.out += piped_out;
    } else {
        result.out = read_file(base + "/stdout");
    }
    if (options.stderr_terminal) {
        // The far end stayed open here, so what the program wrote waits to be read.
        drain(terminal_near, result.err);
        close(terminal_near);
        close(err.terminal);
    } else {
        result.err = read_file(err.path);
    }
    result.trace = read_file(trace_path);
    return result;
}

std::string Running::trace() const { return read_file(trace_path); }

std::string Running::out() const
{
    if (!output_read)
        return read_file(out_path);
    drain(output_fd, *output_read);
    return *output_read;
}

void Running::close_output()
{
    if (!output_read)
        return;
    drain(output_fd, *output_read);
    if (output_fd >= 0)
        close(output_fd);
    output_fd = -1;
}

void Running::feed(const std::string &text) const
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(input_fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ADD_FAILURE() << "cannot feed the program's input: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void Running::close_input()
{
    if (input_fd >= 0)
        close(input_fd);
    input_fd = -1;
}

void Running::signal(int number) const { kill(pid, number); }

bool Running::wait_until(const std::function<bool()> &condition, std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the condition did not come about in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> list_files(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Call::arg(const std::string &name) const
{
    if (auto it = args.find(name); it != args.end())
        return it->second;
    if (auto it = results.find(name); it != results.end())
        return it->second;
    return {};
}

long Call::number(const std::string &name) const { return std::strtol(arg(name).c_str(), nullptr, 0); }

std::vector<Call> calls(const Result &result)
{
    std::vector<Call> list;
    std::istringstream lines(result.trace);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#')
            list.push_back(parse_call(line));
    return list;
}

std::vector<Call> calls(const Result &result, const std::string &op)
{
    std::vector<Call> list;
    for (Call &c : calls(result))
        if (c.op == op)
            list.push_back(std::move(c));
    return list;
}

std::vector<std::string> written(const Result &result)
{
    std::vector<std::string> texts;
    for (const Call &c : calls(result, "ibwrt"))
        texts.push_back(c.data());
    return texts;
}

std::vector<std::string> ops(const Result &result)
{
    std::vector<std::string> names;
    for (const Call &c : calls(result))
        names.push_back(c.op);
    return names;
}

std::string answers(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &w : words)
        text += w + "\n";
    return text;
}

std::size_t count_of(const std::string &haystack, const std::string &text)
{
    if (text.empty())
        return 0;
    std::size_t n = 0;
    for (std::size_t pos = haystack.find(text); pos != std::string::npos;
         pos = haystack.find(text, pos + text.size()))
        ++n;
    return n;
}

} // namespace e2e
