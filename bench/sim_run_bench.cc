// Curves per second of a whole 100-curve run of zrvlog against the virtual
// instrument, the bus rate unlimited and no acquisition time, so that what
// shows is the program's own overhead and the driver's. Beside it, the same
// exchanges driven straight through the driver's call set (the instrument
// alone, loaded from the same build/sim/libgpib.so.0): the baseline the
// program's run is to be compared with.
//   build/bench/sim_run_bench          (or make bench)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char *const scenario_text = "bus_rate unlimited\nacquire_time 0\n";

struct Work {
    fs::path dir;
    Work()
    {
        std::string pattern = (fs::temp_directory_path() / "zrv-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
        std::ofstream(dir / "scenario") << scenario_text;
    }
    ~Work() { fs::remove_all(dir); }
};

Work &work()
{
    static Work w;
    return w;
}

// One run of zrvlog: source 1 (one channel) or 8 (four), one-byte points,
// the given number of curves, no save. False when it did not end normally.
bool run_zrvlog(int channels, int curves)
{
    const fs::path dir = work().dir;
    std::ofstream(dir / "stdin") << "\n" << (channels == 1 ? 1 : 8) << "\n1\n" << curves / channels << "\n\nn\n";
    const std::string command = "cd '" + dir.string() + "' && LD_LIBRARY_PATH='" SIM_DIR "' ZRV_SIM_SCENARIO='" +
                                (dir / "scenario").string() + "' '" ZRVLOG_BIN "' <stdin >stdout 2>stderr";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A whole run, process start and dialog included; with 0 curves it is the
// cost of everything but the loop.
void program_run(benchmark::State &state)
{
    const int channels = static_cast<int>(state.range(0));
    const int curves = static_cast<int>(state.range(1));
    for (auto _ : state) {
        if (!run_zrvlog(channels, curves)) {
            state.SkipWithError("zrvlog did not complete its run (make build first)");
            return;
        }
    }
    if (curves > 0)
        state.counters["curves_per_s"] = benchmark::Counter(
            static_cast<double>(curves) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(program_run)
    ->Args({1, 0})
    ->Args({1, 100})
    ->Args({4, 100})
    ->ArgNames({"channels", "curves"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The driver's call set, from the library the program loads.
struct CallSet {
    int (*ibfind)(const char *);
    int (*ibdev)(int, int, int, int, int, int);
    int (*ibwrt)(int, const void *, long);
    int (*ibrd)(int, void *, long);
    int (*ibwait)(int, int);
    int (*ibrsp)(int, char *);
    bool loaded = false;
};

CallSet &call_set()
{
    static CallSet c = [] {
        CallSet s {};
        setenv("ZRV_SIM_SCENARIO", (work().dir / "scenario").c_str(), 1);
        unsetenv("ZRV_SIM_TRACE");
        void *lib = dlopen(SIM_DIR "/libgpib.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return s;
        s.ibfind = reinterpret_cast<int (*)(const char *)>(dlsym(lib, "ibfind"));
        s.ibdev = reinterpret_cast<int (*)(int, int, int, int, int, int)>(dlsym(lib, "ibdev"));
        s.ibwrt = reinterpret_cast<int (*)(int, const void *, long)>(dlsym(lib, "ibwrt"));
        s.ibrd = reinterpret_cast<int (*)(int, void *, long)>(dlsym(lib, "ibrd"));
        s.ibwait = reinterpret_cast<int (*)(int, int)>(dlsym(lib, "ibwait"));
        s.ibrsp = reinterpret_cast<int (*)(int, char *)>(dlsym(lib, "ibrsp"));
        s.loaded = s.ibfind && s.ibdev && s.ibwrt && s.ibrd && s.ibwait && s.ibrsp;
        return s;
    }();
    return c;
}

void send(const CallSet &c, int dev, const std::string &text)
{
    c.ibwrt(dev, text.data(), static_cast<long>(text.size()));
}

// The exchanges of the program's run, without the program: set-up, then 100
// curves with their handshakes and block reads.
void instrument_alone(benchmark::State &state)
{
    const int channels = static_cast<int>(state.range(0));
    const CallSet &c = call_set();
    if (!c.loaded) {
        state.SkipWithError("cannot load " SIM_DIR "/libgpib.so.0 (make build first)");
        return;
    }
    char buffer[600];
    for (auto _ : state) {
        c.ibfind("GPIB0");
        const int dev = c.ibdev(0, 1, 0, 13, 1, 0);
        send(c, dev, "DATA:WIDTH 1");
        send(c, dev, "DATA:ENCDG SRIBINARY");
        send(c, dev, channels == 1 ? "DATA:SOURCE CH1" : "DATA:SOURCE CH1,CH2,CH3,CH4");
        send(c, dev, "DATA:START 1");
        send(c, dev, "HEADER OFF;HOR:RECO?");
        c.ibrd(dev, buffer, 10);
        send(c, dev, "DATA:STOP 500");
        send(c, dev, "DESE 1;*ESE 1;*SRE 32");
        send(c, dev, "ACQUIRE:STOPAFTER SEQ");
        send(c, dev, "HEADER OFF");
        for (int curve = 0; curve < 100; curve += channels) {
            send(c, dev, "*CLS");
            send(c, dev, "ACQUIRE:STATE ON");
            send(c, dev, "*OPC");
            c.ibwait(dev, 0x4800);
            char poll = 0;
            c.ibrsp(dev, &poll);
            send(c, dev, "CURVE?");
            for (int ch = 0; ch < channels; ++ch) {
                c.ibrd(dev, buffer, 1);
                c.ibrd(dev, buffer, 1);
                c.ibrd(dev, buffer, 3);
                c.ibrd(dev, buffer, 501);
            }
        }
    }
    state.counters["curves_per_s"] =
        benchmark::Counter(100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(instrument_alone)->Arg(1)->Arg(4)->ArgName("channels")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
