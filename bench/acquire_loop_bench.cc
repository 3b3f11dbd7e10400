// The program's own cost per curve in the acquisition loop, against an
// instrument that answers at once from memory: acquire_curve (handshake,
// four block reads into the buffer) next to a plain copy of the same bytes.
// The difference is what the loop adds to the bus traffic.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "acquire/acquire.h"
#include "base/log_run.h"
#include "bus/gpib.h"

namespace
{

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

const gpib::Driver instant { nullptr,       nullptr,        instant_ok,    instant_ok2, instant_ibwrt,
                             instant_ibrd,  instant_ibwait, instant_ibrsp, instant_ok,  instant_ok2,
                             instant_ibsta, instant_iberr,  instant_ibcntl };

void make_reply(int record_bytes)
{
    const std::string length = std::to_string(record_bytes);
    reply.assign(1, '#');
    reply += std::to_string(length.size());
    reply += length;
    reply.append(static_cast<std::size_t>(record_bytes), 'x');
    reply += '\n';
}

void BM_AcquireCurve(benchmark::State &state)
{
    const int record_bytes = static_cast<int>(state.range(0));
    make_reply(record_bytes);
    gpib::install_driver(&instant);
    static LogRun run;
    init_log_run(run);
    run.device = 1;
    run.record_bytes = record_bytes;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(record_bytes) + 1);
    for (auto _ : state) {
        acquire_curve(run, 1, 0, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    gpib::install_driver(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}

// The baseline: the same bytes copied once into the same buffer.
void BM_CopyOnly(benchmark::State &state)
{
    const int record_bytes = static_cast<int>(state.range(0));
    make_reply(record_bytes);
    std::vector<unsigned char> buffer(static_cast<std::size_t>(record_bytes) + 1);
    for (auto _ : state) {
        std::memcpy(buffer.data(), reply.data() + reply.size() - buffer.size(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}

} // namespace

BENCHMARK(BM_AcquireCurve)->Arg(500)->Arg(20000)->Arg(200000);
BENCHMARK(BM_CopyOnly)->Arg(500)->Arg(20000)->Arg(200000);
BENCHMARK_MAIN();
