// zrvsim: the options, the scenario, the endpoints and their lines on
// standard output, and the end on SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "callset.h"
#include "server.h"

#ifndef ZRVSIM_VERSION
#define ZRVSIM_VERSION "unknown"
#endif

namespace sim::net
{

namespace
{

// Exit statuses: a usage or scenario fault, and an endpoint that cannot open.
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_ENDPOINT = 1;
// How long the end waits for calls still inside the instrument.
constexpr int END_WAIT_MS = 3000;

const char USAGE[] =
    "Usage: zrvsim [--vxi11] [--socket PORT] [--prologix-pty PATH] [--prologix-tcp PORT] [option...] "
    "[SCENARIO]\n"
    "Serves the virtual instrument on the network as a VXI-11 device, a raw SCPI\n"
    "socket, behind a GPIB adapter, or several at once, one instrument behind them.\n"
    "\n"
    "Options:\n"
    "  --vxi11              serve the core channel and the portmapper\n"
    "  --socket PORT        serve raw SCPI on this TCP port (0: the system's choice)\n"
    "  --prologix-pty PATH  a GPIB adapter on a pseudo-terminal, PATH a link to it\n"
    "  --prologix-tcp PORT  a GPIB adapter on this TCP port (1234 as the adapters have it)\n"
    "  --port N             the core channel's TCP port (0, the default: the system's choice)\n"
    "  --portmap-port N     the portmapper's port to serve or register with (default 111)\n"
    "  --bind ADDRESS       listen on this IPv4 address only (default: every interface)\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "\n"
    "SCENARIO is a scenario file; without it ZRV_SIM_SCENARIO names one, else the\n"
    "defaults serve. ZRV_SIM_TRACE names a trace file of the instrument's calls.\n";

struct Options {
    bool vxi11 = false;
    long socket_port = -1;    // -1: no socket face
    std::string prologix_pty; // "" none
    long prologix_tcp = -1;   // -1 none
    long port = 0;
    long portmap_port = 111;
    std::string bind_address;
    std::string scenario;
};

bool port_number(const std::string &text, long &port)
{
    char *end = nullptr;
    port = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && port >= 0 && port <= 65535;
}

// Gives -1 to go on, else the exit status.
int parse_options(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i], value;
        const std::size_t eq = arg.find('=');
        const bool takes_value = arg.rfind("--port", 0) == 0 || arg.rfind("--portmap-port", 0) == 0 ||
                                 arg.rfind("--bind", 0) == 0 || arg.rfind("--socket", 0) == 0 ||
                                 arg.rfind("--prologix-", 0) == 0;
        if (takes_value && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (takes_value && (arg == "--port" || arg == "--portmap-port" || arg == "--bind" ||
                                   arg == "--socket" || arg == "--prologix-pty" || arg == "--prologix-tcp")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "zrvsim: %s needs a value\n", arg.c_str());
                return EXIT_USAGE;
            }
            value = argv[++i];
        }
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "-V" || arg == "--version") {
            std::puts("zrvsim " ZRVSIM_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--vxi11") {
            o.vxi11 = true;
        } else if ((arg == "--port" && port_number(value, o.port)) ||
                   (arg == "--portmap-port" && port_number(value, o.portmap_port)) ||
                   (arg == "--socket" && port_number(value, o.socket_port))) {
        } else if (arg == "--bind" && !value.empty()) {
            o.bind_address = value;
        } else if (arg == "--prologix-pty" && !value.empty()) {
            o.prologix_pty = value;
        } else if (arg == "--prologix-tcp" && port_number(value, o.prologix_tcp)) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "zrvsim: bad option %s%s%s (see zrvsim --help)\n", arg.c_str(),
                         value.empty() ? "" : " ", value.c_str());
            return EXIT_USAGE;
        } else if (o.scenario.empty()) {
            o.scenario = arg;
        } else {
            std::fprintf(stderr, "zrvsim: one scenario only, not also %s\n", argv[i]);
            return EXIT_USAGE;
        }
    }
    if (!o.vxi11 && o.socket_port < 0 && o.prologix_pty.empty() && o.prologix_tcp < 0) {
        std::fputs(
            "zrvsim: say --vxi11, --socket PORT, --prologix-pty PATH or --prologix-tcp PORT to serve the "
            "instrument (see zrvsim --help)\n",
            stderr);
        return EXIT_USAGE;
    }
    return -1;
}

// The scenario's text and its name in messages: the file given, else the
// one the environment names, else none (the defaults).
bool read_scenario(const Options &o, std::string &text, std::string &name)
{
    name = o.scenario;
    if (name.empty()) {
        const char *named = std::getenv(sim::SCENARIO_VARIABLE);
        name = named ? named : "";
    }
    text.clear();
    if (name.empty()) {
        name = "defaults";
        return true;
    }
    std::ifstream file(name, std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    if (!file) {
        std::fprintf(stderr, "zrvsim: cannot read the scenario file %s\n", name.c_str());
        return false;
    }
    text = all.str();
    return true;
}

// The core channel and the portmapper.
bool open_vxi11(Server &s, const Options &o, std::string &why)
{
    if (!wire::start_sockets(why) ||
        wire::listen_tcp(s.core_listener, s.bind_address, static_cast<std::uint16_t>(o.port), why) !=
            wire::Io::ok) {
        std::fprintf(stderr, "zrvsim: cannot listen on TCP port %ld: %s\n", o.port, why.c_str());
        return false;
    }
    s.core_port = wire::local_port(s.core_listener);
    s.portmap_port = static_cast<std::uint16_t>(o.portmap_port);
    std::string serve_why, register_why;
    if (serve_portmapper(s, serve_why)) {
        std::printf("portmapper tcp %u\n", s.portmap_port);
    } else if (register_core(s, register_why)) {
        std::printf("portmapper registered %u\n", s.portmap_port);
    } else {
        std::fprintf(stderr,
                     "zrvsim: no portmapper on port %u: cannot serve it (%s) nor register with one "
                     "there (%s); clients must be given port %u (or run zrvsim with --portmap-port N and "
                     "zrvlog with ZRV_PORTMAPPER_PORT=N)\n",
                     s.portmap_port, serve_why.c_str(), register_why.c_str(), s.core_port);
    }
    std::printf("vxi11 tcp %u\n", s.core_port);
    return true;
}

// Every face asked for, each one's line on standard output.
bool open_endpoints(Server &s, const Options &o)
{
    std::string why;
    if (!open_adapter_faces(s, o.prologix_pty, o.prologix_tcp))
        return false;
    if (o.vxi11 && !open_vxi11(s, o, why))
        return false;
    if (o.socket_port >= 0) {
        if (!wire::start_sockets(why) ||
            !open_socket_face(s, static_cast<std::uint16_t>(o.socket_port), why)) {
            std::fprintf(stderr, "zrvsim: cannot listen on TCP port %ld: %s\n", o.socket_port, why.c_str());
            return false;
        }
        std::printf("socket tcp %u\n", wire::local_port(s.socket_listener));
    }
    std::fflush(stdout);
    return true;
}

void start_threads(Server &s)
{
    start_adapter_faces(s);
    if (wire::is_open(s.core_listener))
        s.listeners.emplace_back([&s] { accept_loop(s, s.core_listener, true); });
    if (wire::is_open(s.portmap_listener))
        s.listeners.emplace_back([&s] { accept_loop(s, s.portmap_listener, false); });
    if (s.portmap_udp >= 0)
        s.listeners.emplace_back([&s] { udp_loop(s); });
}

// Gives whether every thread has ended.
bool stop(Server &s)
{
    s.stopping = true;
    s.changed.notify_all();
    for (std::thread &t : s.listeners)
        t.join();
    s.listeners.clear();
    stop_adapter_faces(s);
    wire::close_socket(s.core_listener);
    wire::close_socket(s.portmap_listener);
    wire::close_socket(s.socket_listener);
    close_udp(s);
    const bool all = stop_connections(s, END_WAIT_MS);
    unregister_core(s);
    return all;
}

// Every curve the instrument makes fills and frees buffers of a megabyte
// or so on a connection's thread; by default the allocator gives that back
// to the system after each curve and has it faulted in again page by page
// for the next, which cost a fifth of the curve rate. Kept, it is reused.
void keep_freed_memory()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

int run(int argc, char **argv)
{
    Options o;
    if (int status = parse_options(argc, argv, o); status >= 0)
        return status;
    keep_freed_memory();
    Server s;
    s.bind_address = o.bind_address;
    std::string text, name, error;
    if (!read_scenario(o, text, name))
        return EXIT_USAGE;
    if (!parse_scenario(text, name, s.scenario, error)) {
        std::fprintf(stderr, "zrvsim: %s\n", error.c_str());
        return EXIT_USAGE;
    }
    const char *trace = std::getenv(sim::TRACE_VARIABLE);
    if (!sim::restart(text, name, trace ? trace : ""))
        return EXIT_USAGE;

    // Every thread is made with the signals blocked; this one takes them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (!open_endpoints(s, o)) {
        stop(s); // a face already open has its thread
        return EXIT_ENDPOINT;
    }
    start_threads(s);
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    if (!stop(s)) {
        // A call still waits inside the instrument: its thread cannot be
        // joined, and the process ends without it.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

} // namespace

} // namespace sim::net

int main(int argc, char **argv) { return sim::net::run(argc, argv); }
