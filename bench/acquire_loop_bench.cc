// The program's own cost per curve in the acquisition loop, against an
// instrument that answers at once from memory: acquire_curve (handshake, four
// block reads into the buffer) beside a plain copy of the same bytes into the
// same buffer, in rounds. The difference is what the loop adds to the bus's
// work; it is set against the bus time of the curve's bytes at 8 MB/s, the
// fastest GPIB rate. Goal: at most 0.25%, half of the 0.5% by which the
// reported rate may fall short of the bus (the rest is the bus model's).
//   build/bench/acquire_loop_bench          (or make bench)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "base/log_run.h"
#include "bus/bus.h"
#include "bus/gpib.h"
#include "ratios.h"

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 15;
constexpr double FASTEST_BUS = 8e6;            // bytes per second
constexpr long COMMAND_BYTES = 4 + 16 + 4 + 6; // "*CLS", "ACQUIRE:STATE ON", "*OPC", "CURVE?"
constexpr double GOAL = 0.0025;

// One "CURVE?" reply, served by ibrd from position `at`.
std::string reply;
std::size_t at = 0;
long count = 0;
int status = 0;

int done(int st, long n)
{
    status = st;
    count = n;
    return st;
}

int instant_ibwrt(int, const void *buf, long n)
{
    if (n == 6 && std::memcmp(buf, "CURVE?", 6) == 0)
        at = 0;
    return done(gpib::CMPL, n);
}

int instant_ibrd(int, void *buf, long n)
{
    const long left = static_cast<long>(reply.size() - at);
    const long take = n < left ? n : left;
    std::memcpy(buf, reply.data() + at, static_cast<std::size_t>(take));
    at += static_cast<std::size_t>(take);
    return done(gpib::CMPL | (at == reply.size() ? gpib::END : 0), take);
}

int instant_ibwait(int, int) { return done(gpib::CMPL | gpib::RQS, 0); }
int instant_ibrsp(int, char *spr)
{
    *spr = 0x60;
    return done(gpib::CMPL, 1);
}
int instant_ok(int) { return done(gpib::CMPL, 0); }
int instant_ok2(int, int) { return done(gpib::CMPL, 0); }
int instant_ibsta() { return status; }
int instant_iberr() { return 0; }
long instant_ibcntl() { return count; }

const gpib::Driver instant { nullptr,       nullptr,        instant_ok,     instant_ok2, instant_ibwrt,
                             instant_ibrd,  instant_ibwait, instant_ibrsp,  instant_ok,  instant_ok2,
                             instant_ibsta, instant_iberr,  instant_ibcntl, nullptr,     nullptr };

void make_reply(int record_bytes)
{
    const std::string length = std::to_string(record_bytes);
    reply.assign(1, '#');
    reply += std::to_string(length.size());
    reply += length;
    reply.append(static_cast<std::size_t>(record_bytes), 'x');
    reply += '\n';
}

// Seconds for one call of f, over n calls.
template <typename F> double seconds_each(long n, F f)
{
    const auto start = Clock::now();
    for (long i = 0; i < n; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(n);
}

// One record length: every round times the loop's curve and the plain copy
// side by side. Gives whether the goal is met.
bool measure(int record_bytes)
{
    make_reply(record_bytes);
    gpib::install_driver(&instant);
    static LogRun run;
    init_log_run(run);
    static Bus door;
    attach_gpib(door, 0, 1);
    run.bus = &door;
    run.record_bytes = record_bytes;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(record_bytes) + 1);
    volatile unsigned char sink = 0;
    const long n = 200000000L / (record_bytes + 2000); // some 10 ms a round
    const double bus = static_cast<double>(reply.size() + COMMAND_BYTES) / FASTEST_BUS;
    std::vector<double> shares, loop_ns, copy_ns;
    for (int r = 0; r < ROUNDS; ++r) {
        const double loop = seconds_each(n, [&] {
            acquire_curve(run, 1, 0, buffer.data());
            sink = sink + buffer[0];
        });
        const double copy = seconds_each(n, [&] {
            std::memcpy(buffer.data(), reply.data() + reply.size() - buffer.size(), buffer.size());
            sink = sink + buffer[0];
        });
        shares.push_back((loop - copy) / bus);
        loop_ns.push_back(loop * 1e9);
        copy_ns.push_back(copy * 1e9);
    }
    gpib::install_driver(nullptr);

    const bench_ratio::Spread s = bench_ratio::spread(shares);
    const bool pass = s.median <= GOAL;
    char what[80];
    std::snprintf(what, sizeof what, "(loop - copy) / bus time at 8 MB/s, %d-byte curve", record_bytes);
    std::printf("%-52s min %.5f  median %.5f  max %.5f  (%d rounds; goal: median <= %.4f)  %s\n", what, s.min,
                s.median, s.max, ROUNDS, GOAL, pass ? "PASS" : "FAIL");
    std::printf("    this run, this machine: loop %.0f ns, copy %.0f ns a curve (medians), bus %.1f us\n",
                bench_ratio::spread(loop_ns).median, bench_ratio::spread(copy_ns).median, bus * 1e6);
    std::fflush(stdout);
    return pass;
}

} // namespace

int main()
{
    bool pass = true;
    for (int record_bytes : { 500, 20000, 200000 })
        pass = measure(record_bytes) && pass;
    return pass ? 0 : 1;
}
