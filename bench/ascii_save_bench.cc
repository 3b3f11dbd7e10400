// zrvlog's ASCII save against the raw write of the same bytes, side by side
// in one run, on equal footing: the bytes of the save's own files, held in
// memory and written with write(2) in 1 MiB blocks into as many files, by
// as many threads as write the save's files at once, each thread writing
// whole files, each file made whole before it takes its name as the save
// makes its own (a file made without a name, O_TMPFILE, then linked: the
// least a file system needs for a file that is whole or absent). Each
// round times both into an empty folder, in alternating order, and takes
// their ratio; the program prints min / median / max of the ratios per
// case and PASS or FAIL against the goal (median <= 1.1).
//   cases:   one- and two-byte samples, 500 / 10000 / 100000 points, one and
//            four channels, 100 curves each:
//            unattended (the header answer given: the save's file workers
//            and the saving thread write several files at once) against
//            the raw write with as many threads;
//            the dialog (the header question asked before each file: the
//            files one after another) against the raw write with one
//            thread; the goal from 10000 points on
//   folders: tmpfs (/dev/shm) and a disk folder (ZRV_BENCH_DISK_DIR, else
//            /var/tmp); its file system is printed
//   and on the disk folder the save over the raw write's files, once those
//   are on the disk, against the raw write over the save's (each file
//   through a temporary name), and against the save into an empty folder
//   (what replacing files costs there; no goal); and the peak memory of
//   both kinds of save, from just before it (the code read in as it runs
//   shown apart).
//   build/bench/ascii_save_bench [rounds [width points channels [unattended|dialog]]]
//   (or make bench); ZRV_BENCH_TIMES=1 prints each round's times on standard error
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/log_run.h"
#include "bench_run.h"
#include "logfile/file_pool.h"
#include "logfile/logfile.h"
#include "ratios.h"
#include "support/run_harness.h"

namespace
{

namespace fs = std::filesystem;

constexpr double GOAL = 1.10;

struct File {
    std::string name;
    std::string bytes;
};

std::string file_system_of(const fs::path &dir)
{
    struct statfs s;
    if (statfs(dir.c_str(), &s) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
    case 0x01021994UL:
        return "tmpfs";
    case 0xEF53UL:
        return "ext4";
    case 0x58465342UL:
        return "xfs";
    case 0x9123683EUL:
        return "btrfs";
    default:
        return "other";
    }
}

// Empties the folder, then lets it settle.
void empty_folder(const fs::path &dir)
{
    for (const auto &entry : fs::directory_iterator(dir))
        fs::remove(entry.path());
    bench_run::settle(dir);
}

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Save {
    LogRun run;
    std::vector<std::vector<unsigned char>> curves;
    std::string answers;     // none: the run's answers are given
    std::vector<File> files; // what the save writes, read back once
};

// The save phase's writer, timed from before the first file is opened to
// after the last is closed, in an unattended run (the header answer given,
// as --header gives it: no question before each file).
double save(const fs::path &dir, Save &s)
{
    fs::current_path(dir);
    double seconds = 0;
    const harness::Outcome outcome = harness::run(s.answers, [&] {
        const auto start = Clock::now();
        write_ascii_files(s.run);
        seconds = since(start);
    });
    if (outcome.ended) {
        std::fprintf(stderr, "the save ended the run: %s\n", outcome.out.c_str());
        std::exit(1);
    }
    return seconds;
}

// One file's bytes with write(2), 1 MiB at a time, made whole before it
// takes its name as the save's files are: without a name (O_TMPFILE) and
// linked under it when written, where the file system has such files (else
// opened under its name). A file that is whole or absent is what the save
// must give; that way is the cheapest the file system has for it.
// replacing: the way a save keeps each file whole over an older one (the
// name looked at, the bytes written to a new temporary file beside it,
// which then takes the name).
void raw_file(const fs::path &dir, const File &f, bool replacing)
{
    constexpr std::size_t BLOCK = std::size_t { 1 } << 20;
    const fs::path name = dir / f.name, temporary = dir / ("." + f.name + ".raw");
    struct stat st;
    if (replacing)
        (void)::lstat(name.c_str(), &st);
    int fd = replacing ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                       : ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = !replacing && fd >= 0;
    if (fd < 0 && !replacing)
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        std::exit(1);
    for (std::size_t at = 0; at < f.bytes.size();) {
        const ssize_t n = ::write(fd, f.bytes.data() + at, std::min(BLOCK, f.bytes.size() - at));
        if (n <= 0)
            std::exit(1);
        at += static_cast<std::size_t>(n);
    }
    if (unnamed && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) != 0)
        std::exit(1);
    if (::close(fd) != 0 || (replacing && ::rename(temporary.c_str(), name.c_str()) != 0))
        std::exit(1);
}

// The same bytes by threads threads, each taking the next whole file. The
// threads beside the calling one are started on the clock, as the save's
// are.
double raw_write(const fs::path &dir, Save &s, int threads, bool replacing = false)
{
    std::atomic<std::size_t> next { 0 };
    auto write_files = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < s.files.size();)
            raw_file(dir, s.files[i], replacing);
    };
    const auto start = Clock::now();
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t)
        others.emplace_back(write_files);
    write_files();
    for (std::thread &t : others)
        t.join();
    return since(start);
}

// How many threads of the unattended save write files at once: its file
// workers and the saving thread, which writes files too while it waits for
// the oldest (pool_write); the saving thread alone without workers.
int save_threads()
{
    Writer writer;
    return file_pool_workers(writer) + 1;
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void prepare(Save &s, const bench_run::Shape &shape, const fs::path &dir, bool asked = false)
{
    bench_run::set_up(s.run, s.curves, shape);
    s.run.given.header = asked ? '\0' : 'n';
    s.answers = asked ? bench_run::no_header_answers(shape.curves) : std::string();
    empty_folder(dir);
    save(dir, s);
    s.files.clear();
    for (const auto &entry : fs::directory_iterator(dir))
        s.files.push_back({ entry.path().filename().string(), read_file(entry.path()) });
    std::sort(s.files.begin(), s.files.end(), [](const File &a, const File &b) { return a.name < b.name; });
}

std::string label(const bench_run::Shape &shape, const char *what)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %d-byte %6d points %d ch", what, shape.width, shape.points,
                  shape.channels);
    return text;
}

// Into an empty folder: save / raw write by threads threads, the save
// unattended or (asked) with the header question before each file; with
// a goal or, below the sizes the goal is for, without.
bool empty_folder_case(Save &s, const bench_run::Shape &shape, const fs::path &dir, int rounds, bool asked,
                       int threads)
{
    prepare(s, shape, dir, asked);
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        double t[2];
        for (int k = 0; k < 2; ++k) {
            const int job = (r + k) % 2; // each first in turn
            empty_folder(dir);
            t[job] = job == 0 ? save(dir, s) : raw_write(dir, s, threads);
        }
        ratios.push_back(t[0] / t[1]);
        if (std::getenv("ZRV_BENCH_TIMES"))
            std::fprintf(stderr, "  save %.3f ms  raw %.3f ms\n", t[0] * 1e3, t[1] * 1e3);
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s/raw %d thread%s", asked ? "dialog" : "unattended", threads,
                  threads == 1 ? "" : "s");
    if (asked && shape.points < 10000) {
        const bench_ratio::Spread c = bench_ratio::spread(ratios);
        std::printf("%-56s min %.3f  median %.3f  max %.3f  (%zu rounds; no goal)\n",
                    label(shape, what).c_str(), c.min, c.median, c.max, ratios.size());
        return true;
    }
    return bench_ratio::report(label(shape, what), ratios, GOAL);
}

// Over the files already there, as when a run is saved again in the same
// folder: the raw write and the save in turn, each over the other's files
// once those are on the disk, and the save into an empty folder beside it.
bool existing_files_case(Save &s, const bench_run::Shape &shape, const fs::path &dir, int rounds, int threads)
{
    prepare(s, shape, dir);
    const fs::path empty = dir / "empty";
    fs::create_directory(empty);
    raw_write(dir, s, threads, true);
    std::vector<double> ratios, costs;
    for (int r = 0; r < rounds; ++r) {
        // Each replaces the other's files once they are on the disk, as a
        // save over an earlier run's files does, so that neither waits on
        // blocks the job before left on their way.
        bench_run::settle(dir);
        const double over = save(dir, s);
        bench_run::settle(dir);
        const double raw = raw_write(dir, s, threads, true);
        empty_folder(empty);
        const double fresh = save(empty, s);
        ratios.push_back(over / raw);
        costs.push_back(over / fresh);
    }
    fs::current_path(dir);
    fs::remove_all(empty);
    char what[64];
    std::snprintf(what, sizeof what, "over existing: save/raw via temporary, %d thr", threads);
    const bool pass = bench_ratio::report(label(shape, what), ratios, GOAL);
    const bench_ratio::Spread c = bench_ratio::spread(costs);
    std::printf("%-56s min %.3f  median %.3f  max %.3f  (no goal)\n",
                label(shape, "save over existing / into empty").c_str(), c.min, c.median, c.max);
    return pass;
}

// Fields of the process's status, in kB: the peak resident size (VmHWM),
// and the resident pages of files mapped in (RssFile: its code and the
// libraries').
struct Resident {
    long peak = 0, files = 0;
};

Resident resident()
{
    std::ifstream status("/proc/self/status");
    Resident r;
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:")
            status >> r.peak;
        else if (key == "RssFile:")
            status >> r.files;
    }
    return r;
}

// From here on the peak is what is resident now: what the curves' set-up
// held for a while and let go is not the save's.
void reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The save's memory beyond the curves, in a process of its own: its peak
// resident size, from just before the save, less the code read in as it
// runs (the program's and the libraries' pages, shared with every other
// process that runs them), unattended or with the header question asked.
// The goal: the whole within 1.1 times the curves plus a few (4) MB.
bool memory_case(const bench_run::Shape &shape, const fs::path &dir, bool asked)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        static Save s;
        bench_run::set_up(s.run, s.curves, shape);
        s.run.given.header = asked ? '\0' : 'n';
        s.answers = asked ? bench_run::no_header_answers(shape.curves) : std::string();
        resident();
        reset_peak();
        const Resident before = resident();
        save(dir, s);
        const Resident after = resident();
        const double code = double(after.files - before.files) / 1024;
        const double extra = double(after.peak - before.peak) / 1024 - code;
        const double curves = double(shape.curves) * (double(s.run.record_bytes) + 1) / (1024 * 1024);
        const double allowed = 0.1 * curves + 4;
        char what[96];
        std::snprintf(what, sizeof what, "memory %s %d-byte %6d points %d ch",
                      asked ? "dialog" : "unattended", shape.width, shape.points, shape.channels);
        std::printf("%-56s %.1f MB beyond the curves' %.1f MB and %.1f MB of code read in (goal: at most "
                    "%.1f MB)  %s\n",
                    what, extra, curves, code, allowed, extra <= allowed ? "PASS" : "FAIL");
        std::fflush(stdout);
        std::_Exit(extra <= allowed ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // One case alone, for a closer look.
    const bool one_case = argc > 4;
    const bench_run::Shape only { one_case ? std::atoi(argv[2]) : 0, one_case ? std::atoi(argv[3]) : 0,
                                  one_case ? std::atoi(argv[4]) : 0, 100 };
    const std::string kind = argc > 5 ? argv[5] : "";
    const char *disk = std::getenv("ZRV_BENCH_DISK_DIR");
    std::vector<fs::path> bases;
    if (fs::is_directory("/dev/shm"))
        bases.push_back("/dev/shm");
    bases.push_back(disk && *disk ? disk : "/var/tmp");
    const auto previous_dir = fs::current_path();
    static Save s; // LogRun is large
    const int threads = save_threads();
    bool all = true;
    for (const fs::path &base : bases) {
        std::string name = (base / "zrvlog-save-bench-XXXXXX").string();
        if (!mkdtemp(name.data())) {
            std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
            return 1;
        }
        const fs::path dir = name;
        if (base == bases.front() && !one_case) {
            // First, while this process is still small.
            std::printf("ASCII save: peak memory, 100 curves, two-byte samples\n");
            for (const bool asked : { false, true })
                for (int channels : { 1, 4 }) {
                    all &= memory_case({ 2, 100000, channels, 100 }, dir, asked);
                    empty_folder(dir);
                }
        }
        std::printf("ASCII save vs raw write of the same bytes, 100 curves, in %s (%s); the unattended save "
                    "writes files on %d threads at once\n",
                    base.c_str(), file_system_of(dir).c_str(), threads);
        for (const bool asked : { false, true })
            for (int width : { 1, 2 })
                for (int points : { 500, 10000, 100000 })
                    for (int channels : { 1, 4 })
                        if (!one_case ||
                            (width == only.width && points == only.points && channels == only.channels &&
                             (kind.empty() || kind == (asked ? "dialog" : "unattended"))))
                            all &= empty_folder_case(s, { width, points, channels, 100 }, dir, rounds, asked,
                                                     asked ? 1 : threads);
        if (file_system_of(dir) != "tmpfs" && !one_case)
            for (int width : { 1, 2 })
                all &= existing_files_case(s, { width, 100000, 4, 100 }, dir, rounds, threads);
        fs::current_path(previous_dir);
        fs::remove_all(dir);
    }
    std::printf("ASCII save: %s\n", all ? "PASS" : "FAIL");
    return 0;
}
