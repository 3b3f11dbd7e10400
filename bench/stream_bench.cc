// A long stream at the bus's pace: zrvlog --stream of 10000 curves of 10000
// two-byte points from the virtual instrument on a bus of 8 MB/s, into a
// tmpfs, against a run of the same curves that saves nothing. A run that
// saves nothing takes at most 100 curves; its rate is the bus's alone, and
// it runs five times a round (its median taken) so that the millisecond
// clock's step stays far below the goal's margin. Goals: the stream's
// reported rate at least 0.99 of that (the files go out while the bus
// works), and the stream's peak memory (its maximum resident set) below
// 32 MB.
//   build/bench/stream_bench [rounds [curves]]   (or make bench)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ratios.h"

namespace
{

namespace fs = std::filesystem;

constexpr double RATE_GOAL = 0.99;
constexpr double MEMORY_LIMIT_MB = 32.0;
const char *const SCENARIO = "record_length 10000\nbus_rate 8MB/s\nacquire_time 0\n";

struct Outcome {
    double rate = -1;    // acquisitions a second, as reported
    double peak_mb = -1; // the process's maximum resident set
};

// Runs zrvlog with the arguments in dir (the instrument's scenario beside
// it); its rate and peak memory, or a negative rate when it failed.
Outcome run_zrvlog(const fs::path &dir, const fs::path &scenario, const std::vector<std::string> &args)
{
    std::fflush(stdout); // the child would write what the buffer holds again
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("LD_LIBRARY_PATH", SIM_DIR, 1);
        setenv("ZRV_SIM_SCENARIO", scenario.c_str(), 1);
        unsetenv("ZRV_SIM_TRACE");
        if (!freopen("stdout", "w", stdout) || !freopen("/dev/null", "r", stdin) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        std::vector<char *> argv { const_cast<char *>(ZRVLOG_BIN) };
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZRVLOG_BIN, argv.data());
        _exit(127);
    }
    Outcome o;
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return o;
    std::ifstream out(dir / "stdout");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    const std::size_t at = text.find("transfer rate = ");
    if (at != std::string::npos)
        o.rate = std::atof(text.c_str() + at + 16);
    o.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return o;
}

fs::path tmpfs_folder()
{
    for (const char *candidate : { "/dev/shm", "/run/user" }) {
        std::string pattern = std::string(candidate) + "/zrv-stream-XXXXXX";
        if (mkdtemp(pattern.data()))
            return pattern;
    }
    std::string pattern = (fs::temp_directory_path() / "zrv-stream-XXXXXX").string();
    return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int curves = argc > 2 ? std::atoi(argv[2]) : 10000;
    const fs::path dir = tmpfs_folder();
    if (dir.empty() || rounds < 1 || curves < 1) {
        std::fprintf(stderr, "stream_bench: no folder to write in, or a bad argument\n");
        return 1;
    }
    const fs::path scenario = dir / "scenario";
    std::ofstream(scenario) << SCENARIO;
    const fs::path files = dir / "files";
    std::printf("zrvlog --stream of %d curves of 10000 two-byte points, bus 8 MB/s, into %s\n", curves,
                dir.c_str());
    std::vector<double> rates, memory;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        std::vector<double> alone;
        for (int i = 0; i < 5; ++i) {
            const Outcome o = run_zrvlog(
                dir, scenario,
                { "--source", "1", "--width", "2", "--count", "100", "--save", "no", "--no-wait", "-q" });
            ok = ok && o.rate > 0;
            alone.push_back(o.rate);
        }
        fs::remove_all(files);
        fs::create_directory(files);
        const Outcome stream =
            run_zrvlog(dir, scenario,
                       { "--source", "1", "--width", "2", "--count", std::to_string(curves), "--save",
                         "binary", "--stream", "--no-wait", "-q", "-C", files.string() });
        ok = ok && stream.rate > 0;
        if (!ok)
            break;
        rates.push_back(stream.rate / bench_ratio::spread(alone).median);
        memory.push_back(stream.peak_mb / MEMORY_LIMIT_MB);
        fs::remove_all(files);
    }
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "stream_bench: a run of zrvlog failed\n");
        return 1;
    }
    bool pass = bench_ratio::report("stream rate / rate of a run that saves nothing", rates, RATE_GOAL, true);
    pass = bench_ratio::report("stream peak memory / 32 MB", memory, 1.0) && pass;
    return pass ? 0 : 1;
}
