#include "zrvsim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char **environ;

namespace nettest
{

namespace
{

// How long a start may take before the test gives up on it.
constexpr int START_MS = 10000;

std::string make_folder()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrvsim-test-XXXXXX";
    return mkdtemp(name.data()) ? name : "";
}

// The test's environment without the scenario and trace variables, so that
// the caller's shell settings do not change what is served.
std::vector<std::string> clean_environment()
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ZRV_SIM_", 8) != 0)
            env.push_back(*e);
    return env;
}

// The program under test: the build's, or another build of it that
// ZRVSIM_UNDER_TEST names (a sanitizer's, say).
const char *program()
{
    const char *other = std::getenv("ZRVSIM_UNDER_TEST");
    return other && *other ? other : ZRVSIM_PATH;
}

pid_t spawn(const std::vector<std::string> &args, int out_fd, const std::string &err_path)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = clean_environment();
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, program(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exit_status(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path);
    std::ostringstream all;
    all << file.rdbuf();
    return all.str();
}

// One line of the child's output, waiting at most START_MS for it.
bool read_line(int fd, std::string &line)
{
    line.clear();
    for (;;) {
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, START_MS) <= 0)
            return false;
        char ch = 0;
        if (read(fd, &ch, 1) != 1)
            return false;
        if (ch == '\n')
            return true;
        line += ch;
    }
}

void remove_folder(const std::string &folder)
{
    for (const char *name : { "/test.scenario", "/stderr", "/adapter" })
        unlink((folder + name).c_str());
    rmdir(folder.c_str());
}

} // namespace

Zrvsim::~Zrvsim()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        exit_status(pid);
    }
    if (out >= 0)
        close(out);
    if (!folder.empty())
        remove_folder(folder);
}

namespace
{

// Starts zrvsim with the arguments and the scenario and reads its endpoint
// lines up to the one whose kind ("vxi11", "prologix tcp") is last. Its
// folder is made here unless the caller has made it.
bool launch(Zrvsim &z, const std::string &scenario, std::string &why, std::vector<std::string> args,
            const char *last)
{
    if (z.folder.empty())
        z.folder = make_folder();
    if (z.folder.empty()) {
        why = "no temporary folder";
        return false;
    }
    const std::string scenario_path = z.folder + "/test.scenario";
    std::ofstream(scenario_path) << scenario;
    args.push_back(scenario_path);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        why = "no pipe";
        return false;
    }
    z.pid = spawn(args, pipe_fds[1], z.folder + "/stderr");
    close(pipe_fds[1]);
    z.out = pipe_fds[0];
    if (z.pid < 0) {
        why = std::string("cannot start ") + program();
        return false;
    }
    std::string line;
    while (read_line(z.out, line)) {
        z.lines.push_back(line);
        unsigned port = 0;
        if (std::sscanf(line.c_str(), "portmapper tcp %u", &port) == 1) {
            z.portmap_port = static_cast<std::uint16_t>(port);
        } else if (std::sscanf(line.c_str(), "portmapper registered %u", &port) == 1) {
            z.portmap_port = static_cast<std::uint16_t>(port);
            z.registered = true;
        } else if (std::sscanf(line.c_str(), "vxi11 tcp %u", &port) == 1) {
            z.vxi11_port = static_cast<std::uint16_t>(port);
        } else if (std::sscanf(line.c_str(), "socket tcp %u", &port) == 1) {
            z.socket_port = static_cast<std::uint16_t>(port);
        } else if (std::sscanf(line.c_str(), "prologix tcp %u", &port) == 1) {
            z.adapter_tcp_port = static_cast<std::uint16_t>(port);
        } else if (line.rfind("prologix pty ", 0) == 0) {
            z.adapter_pty = line.substr(13);
        }
        if (line.rfind(last, 0) == 0)
            return true;
    }
    why = "no endpoint lines; standard error: " + error_text(z);
    return false;
}

} // namespace

bool start(Zrvsim &z, const std::string &scenario, std::string &why, std::vector<std::string> args)
{
    args.insert(args.begin(), "--vxi11");
    return launch(z, scenario, why, std::move(args), "vxi11 tcp ");
}

bool start_socket(Zrvsim &z, const std::string &scenario, std::string &why,
                  const std::vector<std::string> &args)
{
    std::vector<std::string> all = { "--socket", "0" };
    all.insert(all.end(), args.begin(), args.end());
    return launch(z, scenario, why, all, "socket tcp ");
}

bool start_adapter(Zrvsim &z, const std::string &scenario, std::string &why)
{
    z.folder = make_folder();
    if (z.folder.empty()) {
        why = "no temporary folder";
        return false;
    }
    return launch(z, scenario, why, { "--prologix-pty", z.folder + "/adapter", "--prologix-tcp", "0" },
                  "prologix tcp ");
}

int stop(Zrvsim &z, int signal_number)
{
    if (z.pid <= 0)
        return -2;
    kill(z.pid, signal_number);
    const int status = exit_status(z.pid);
    z.pid = -1;
    return status;
}

std::string error_text(const Zrvsim &z) { return read_file(z.folder + "/stderr"); }

int run_to_end(const std::vector<std::string> &args, std::string &err)
{
    const std::string folder = make_folder();
    if (folder.empty())
        return -2;
    const pid_t pid = spawn(args, -1, folder + "/stderr");
    if (pid < 0)
        return -2;
    const int status = exit_status(pid);
    err = read_file(folder + "/stderr");
    remove_folder(folder);
    return status;
}

} // namespace nettest
