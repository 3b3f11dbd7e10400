// zrvview --hdf5 over a streaming run's folder: 10000 files of 10000
// two-byte points (2500 acquisitions of 4 channels) and the run's index,
// in a tmpfs ($TMPDIR when it is one, else /dev/shm), so that the disk
// plays no part. Each round runs the real program on the folder and takes
// the largest resident size the kernel counted for it (wait4): printed as
// its ratio to 32 MB (goal: below 1), and as its ratio to the same
// program's on the run's first 1000 files measured in the same round
// (goal: at most 1.5; memory does not grow with the files' number).
//   build/bench/view_stream_bench [rounds]   (or make bench)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratios.h"

namespace
{

namespace fs = std::filesystem;

constexpr int ACQUISITIONS = 2500, CHANNELS = 4, POINTS = 10000;
constexpr int FEW_ACQUISITIONS = ACQUISITIONS / 10;
constexpr double GOAL_KB = 32 * 1024;
constexpr long TMPFS = 0x01021994; // the kernel's TMPFS_MAGIC

bool is_tmpfs(const char *dir)
{
    struct statfs fs {
    };
    return dir && *dir && ::statfs(dir, &fs) == 0 && long(fs.f_type) == TMPFS;
}

// A noisy sine per channel, as a scope shows it; the index's times 10.001 s
// apart.
void write_run(const fs::path &dir, int acquisitions)
{
    fs::create_directories(dir);
    std::ofstream index(dir / "hlv-index.csv", std::ios::binary);
    index << "acquisition,time,files\n";
    for (int c = 1; c <= CHANNELS; ++c) {
        std::string data(2 * POINTS, '\0');
        for (int p = 0; p < POINTS; ++p) {
            const int s = int(30000 * std::sin(p * 0.001 + c)) + (p * 7919 % 257) - 128;
            data[2 * p] = char(s & 0xff);
            data[2 * p + 1] = char(s >> 8 & 0xff);
        }
        const std::string file =
            ":WFMPRE:BYT_NR 2;BIT_NR 16;ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT " + std::to_string(POINTS) +
            ";WFID \"Ch" + std::to_string(c) + ", DC coupling, 100mV/div, 1ms/div, " +
            std::to_string(POINTS) +
            " points, Sample mode\";PT_FMT Y;XINCR 2.0E-7;PT_OFF 5000;XZERO 0.0E0;XUNIT \"s\";YMULT "
            "1.5625E-5;YZERO 0.0E0;YOFF 0;YUNIT \"V\";:CURVE #5" +
            std::to_string(data.size()) + data + "\n";
        for (int a = 1; a <= acquisitions; ++a)
            std::ofstream(dir / ("hlv" + std::to_string(a) + "-" + std::to_string(c) + "-.isf"),
                          std::ios::binary)
                << file;
    }
    for (int a = 1; a <= acquisitions; ++a) {
        const long ms = long(a - 1) * 10001;
        char line[160];
        std::snprintf(line, sizeof line, "%d,2026-12-31T%02ld:%02ld:%02ld.%03ld+01:00,", a, ms / 3600000 % 24,
                      ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        index << line;
        for (int c = 1; c <= CHANNELS; ++c)
            index << (c > 1 ? " " : "") << "hlv" << a << "-" << c << "-.isf";
        index << "\n";
    }
}

// The largest resident size in kB of `zrvview --hdf5 OUT DIR`; -1 when it
// failed.
long peak_kb(const fs::path &out, const fs::path &dir)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl(ZRVVIEW_BIN, ZRVVIEW_BIN, "--hdf5", out.c_str(), dir.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {
    };
    const bool ok =
        pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ignored;
    fs::remove(out, ignored);
    return ok ? usage.ru_maxrss : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char *tmpdir = std::getenv("TMPDIR");
    const char *base = is_tmpfs(tmpdir) ? tmpdir : is_tmpfs("/dev/shm") ? "/dev/shm" : nullptr;
    if (!base) {
        std::printf("view_stream_bench: no tmpfs ($TMPDIR or /dev/shm): not run\n");
        return 0;
    }
    std::string name = std::string(base) + "/zrvview-stream-XXXXXX";
    if (!mkdtemp(name.data()))
        return 1;
    const fs::path work = name;
    write_run(work / "run", ACQUISITIONS);
    write_run(work / "few", FEW_ACQUISITIONS);
    std::printf("zrvview --hdf5 over a folder of %d files of %d two-byte points and its index\n",
                ACQUISITIONS * CHANNELS, POINTS);
    std::vector<double> of_goal, of_few;
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        const long few = peak_kb(work / "few.h5", work / "few");
        const long many = peak_kb(work / "run.h5", work / "run");
        ok = few > 0 && many > 0;
        if (ok) {
            of_goal.push_back(double(many) / GOAL_KB);
            of_few.push_back(double(many) / double(few));
        }
    }
    fs::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "view_stream_bench: zrvview --hdf5 failed\n");
        return 1;
    }
    bench_ratio::report("zrvview --hdf5 peak memory / 32 MB, 10000 files", of_goal, 1.0);
    bench_ratio::report("zrvview --hdf5 peak memory, 10000 files / 1000 files", of_few, 1.5);
    return 0;
}
