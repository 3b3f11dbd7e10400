// What the program's acquisition loop costs beyond the virtual instrument's
// own work: the rate zrvlog reports for 100 curves of 100000 two-byte points
// against the virtual instrument, the bus unlimited and no acquisition time,
// so that only the program's and the instrument's own work shows, beside the
// rate of the same exchanges driven straight through the driver's call set
// (the instrument alone, loaded from the same build/sim/libgpib.so.0), in
// rounds, for one channel and four. The loop lasts some 0.2 s, so the
// program's millisecond clock is fine enough. Goal: the program's rate at
// least 0.95 of the instrument alone (the program's own work per curve, its
// calls and the copy into its buffers, is a small part of the instrument's;
// the rest of the margin is the noise of a shared machine).
//   build/bench/sim_run_bench          (or make bench)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ratios.h"

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 15;
constexpr int CURVES = 100;
constexpr long RECORD_BYTES = 200000; // 100000 two-byte points
constexpr double GOAL = 0.95;

const char *const scenario_text = "record_length 100000\nbus_rate unlimited\nacquire_time 0\n";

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

// The rate (acquisitions per second) zrvlog reports for a run of 100
// two-byte curves on source 1 (one channel) or 8 (four), no save; negative
// when the run did not end normally.
double zrvlog_rate(int channels)
{
    const fs::path dir = work().dir;
    std::ofstream(dir / "stdin") << "\n"
                                 << (channels == 1 ? 1 : 8) << "\n2\n"
                                 << CURVES / channels << "\n\nn\n";
    const std::string command =
        "cd '" + dir.string() + "' && LD_LIBRARY_PATH='" SIM_DIR "' ZRV_SIM_SCENARIO='" +
        (dir / "scenario").string() + "' exec '" ZRVLOG_BIN "' <stdin >stdout 2>stderr";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream out(dir / "stdout");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("transfer rate = ");
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 16);
}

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

// The program's set-up exchanges for one or four channels of two-byte
// points; gives the device.
int set_up(const CallSet &c, int channels)
{
    char buffer[16];
    c.ibfind("GPIB0");
    const int dev = c.ibdev(0, 1, 0, 13, 1, 0);
    send(c, dev, "DATA:WIDTH 2");
    send(c, dev, "DATA:ENCDG SRIBINARY");
    send(c, dev, channels == 1 ? "DATA:SOURCE CH1" : "DATA:SOURCE CH1,CH2,CH3,CH4");
    send(c, dev, "DATA:START 1");
    send(c, dev, "HEADER OFF;HOR:RECO?");
    c.ibrd(dev, buffer, 10);
    send(c, dev, "DATA:STOP " + std::to_string(RECORD_BYTES));
    send(c, dev, "DESE 1;*ESE 1;*SRE 32");
    send(c, dev, "ACQUIRE:STOPAFTER SEQ");
    send(c, dev, "HEADER OFF");
    return dev;
}

// Acquisitions per second of the loop's exchanges without the program: 100
// curves with their handshakes and block reads.
double instrument_alone(const CallSet &c, int dev, int channels)
{
    static std::vector<char> buffer(RECORD_BYTES + 1);
    const auto start = Clock::now();
    for (int curve = 0; curve < CURVES; curve += channels) {
        send(c, dev, "*CLS");
        send(c, dev, "ACQUIRE:STATE ON");
        send(c, dev, "*OPC");
        c.ibwait(dev, 0x4800);
        char poll = 0;
        c.ibrsp(dev, &poll);
        send(c, dev, "CURVE?");
        for (int ch = 0; ch < channels; ++ch) {
            c.ibrd(dev, buffer.data(), 1);
            c.ibrd(dev, buffer.data(), 1);
            c.ibrd(dev, buffer.data(), 6);
            c.ibrd(dev, buffer.data(), RECORD_BYTES + 1);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return CURVES / channels / seconds;
}

} // namespace

int main()
{
    const CallSet &c = call_set();
    if (!c.loaded) {
        std::fprintf(stderr, "cannot load " SIM_DIR "/libgpib.so.0 (make build first)\n");
        return 1;
    }
    bool pass = true;
    for (int channels : { 1, 4 }) {
        const int dev = set_up(c, channels);
        std::vector<double> ratios, programs, alones;
        for (int r = 0; r < ROUNDS; ++r) {
            // The instrument alone just before and just after the program's
            // run: their mean follows a machine whose load drifts.
            const double before = instrument_alone(c, dev, channels);
            const double program = zrvlog_rate(channels);
            const double alone = (before + instrument_alone(c, dev, channels)) / 2;
            if (program < 0) {
                std::fprintf(stderr, "zrvlog did not complete its run (make build first)\n");
                return 1;
            }
            ratios.push_back(program / alone);
            programs.push_back(program);
            alones.push_back(alone);
        }
        char what[80];
        std::snprintf(what, sizeof what, "zrvlog's rate / instrument alone, %d ch", channels);
        pass = bench_ratio::report(what, ratios, GOAL, true) && pass;
        std::printf(
            "    this run, this machine: zrvlog %.1f, instrument alone %.1f acquisitions/s (medians)\n",
            bench_ratio::spread(programs).median, bench_ratio::spread(alones).median);
        std::fflush(stdout);
    }
    return pass ? 0 : 1;
}
