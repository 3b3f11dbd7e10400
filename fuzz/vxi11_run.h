// Runs the VXI-11 client in-process against a hostile instrument on
// loopback: a server thread plays portmapper, core channel and interrupt
// caller from the input while this thread drives the door over the VXI-11
// link (open_bus, then the input's operations, then the release), and checks
// what the client did. Shared by the libFuzzer target and the regression test
// that replays its corpus. Also feeds the wire library's decoders the same
// bytes directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "vxi11_input.h"

namespace zfuzz
{

struct Vxi11Outcome {
    int status = -1;                     // what end_run was given (0: released after every step)
    std::size_t steps_done = 0;          // door operations that returned
    std::string out;                     // standard output
    std::string err;                     // standard error
    std::vector<std::string> queried;    // what each query delivered
    std::vector<Awaited> awaited;        // what each await came to
    long core_calls = 0;                 // calls the client made on the core channel
    std::vector<std::string> violations; // every broken invariant
};

namespace loopback
{
class Server;
}

// The loopback instrument lives as long as the harness: its thread, its two
// listeners and ZRV_PORTMAPPER_PORT naming one of them. One harness at a
// time in a process, then, and each run one input after the other.
class Vxi11Harness
{
  public:
    Vxi11Harness();
    ~Vxi11Harness();
    Vxi11Harness(const Vxi11Harness &) = delete;
    Vxi11Harness &operator=(const Vxi11Harness &) = delete;

    Vxi11Outcome run(const Vxi11Script &script);
    Vxi11Outcome run_input(const std::uint8_t *data, std::size_t size);

  private:
    std::unique_ptr<loopback::Server> server_;
};

// Every decoder of the wire library on the input's chunks, each as a record
// stream, as a reply, as a call and as bare XDR: the broken invariants.
std::vector<std::string> check_decoders(const std::uint8_t *data, std::size_t size);

// The violations, one a line, for a report.
std::string describe(const std::vector<std::string> &violations);

} // namespace zfuzz
