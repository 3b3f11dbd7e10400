// A zrvsim the test starts (build/zrvsim --vxi11 with a scenario of the
// test's own, the portmapper on a port of the system's choice unless told),
// its endpoint lines read, and killed by the destructor whatever the test's
// outcome.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nettest
{

struct Zrvsim {
    pid_t pid = -1;
    int out = -1;                   // its standard output
    std::string folder;             // the scenario and standard error live here
    std::vector<std::string> lines; // the endpoint lines
    std::uint16_t vxi11_port = 0;
    std::uint16_t socket_port = 0;  // the raw SCPI socket face; 0 none
    std::uint16_t portmap_port = 0; // served or registered with; 0 none
    std::string adapter_pty;        // the GPIB adapter's pseudo-terminal (its link)
    std::uint16_t adapter_tcp_port = 0;
    bool registered = false;

    Zrvsim() = default;
    Zrvsim(const Zrvsim &) = delete;
    Zrvsim &operator=(const Zrvsim &) = delete;
    ~Zrvsim();
};

// Starts zrvsim with the scenario text and the arguments after --vxi11
// (default: --portmap-port 0) and reads its lines up to the core channel's.
// False when it did not get that far (why says what it printed).
bool start(Zrvsim &z, const std::string &scenario, std::string &why,
           std::vector<std::string> args = { "--portmap-port", "0" });

// Starts zrvsim with the scenario text, --socket 0 and the arguments, and
// reads its lines up to the socket face's.
bool start_socket(Zrvsim &z, const std::string &scenario, std::string &why,
                  const std::vector<std::string> &args = {});

// Starts zrvsim with its GPIB adapter faces alone: a pseudo-terminal (a
// link in the zrvsim's folder) and a TCP port of the system's choice.
bool start_adapter(Zrvsim &z, const std::string &scenario, std::string &why);

// Sends the signal and gives the exit status (-1 when killed by a signal).
int stop(Zrvsim &z, int signal_number);

// What it wrote on standard error so far.
std::string error_text(const Zrvsim &z);

// Runs zrvsim to its end with the arguments (no --vxi11 added) and gives
// its exit status and standard error.
int run_to_end(const std::vector<std::string> &args, std::string &err);

} // namespace nettest
