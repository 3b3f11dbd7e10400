// The waveform file writers against straightforward ones, side by side in one
// run: 100 curves of 50000 one-byte points (4 channels, 25 acquisitions).
//   ASCII:  zrvlog's writer vs fprintf-style "%e" per line, exponent widened
//           afterwards, one buffered write per line.
//   binary: zrvlog's writer vs one buffered fputc per byte.
//   texts:  a column of the 65536 y texts of two-byte samples made many at
//           a time into their slots vs each made on its own.
// Both writers' files are checked byte for byte before anything is timed;
// then each round times both writers, in alternating order, and the program
// prints min / median / max of straightforward / zrvlog over the rounds,
// with PASS or FAIL against the goal (ASCII at least 10x, binary at least 1x,
// texts at least 1.2x).
//   build/bench/logfile_writers_bench [rounds]   (or make bench)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/log_run.h"
#include "bench_run.h"
#include "logfile/logfile.h"
#include "logfile/reference_lines.h"
#include "numtext/number_texts.h"
#include "ratios.h"
#include "support/run_harness.h"

namespace
{

using bench_run::CHANNELS;
using bench_run::CURVES;
using bench_run::RECORD_BYTES;

LogRun run;
std::vector<std::vector<unsigned char>> curve_data;
std::filesystem::path work_dir;

void set_up_run() { bench_run::set_up(run, curve_data); }

std::string name_of(int i, const char *format)
{
    char name[32];
    std::snprintf(name, sizeof name, format, i / CHANNELS + 1, i % CHANNELS + 1);
    return name;
}

void plain_ascii_files()
{
    for (int i = 0; i < CURVES; ++i) {
        FILE *f = std::fopen(name_of(i, "hlv%d-%d.dat").c_str(), "wb");
        reference::for_each_line(run, i % CHANNELS, run.curves[i],
                                 [&](const char *line, std::size_t n) { std::fwrite(line, 1, n, f); });
        std::fclose(f);
    }
}

void plain_binary_files()
{
    for (int i = 0; i < CURVES; ++i) {
        const int c = i % CHANNELS;
        FILE *f = std::fopen(name_of(i, "hlv%d-%d-.isf").c_str(), "wb");
        std::fwrite(run.preambles[c], 1, static_cast<std::size_t>(run.preamble_length[c]), f);
        std::fprintf(f, ";:CURVE #%d%d", 5, run.record_bytes);
        for (int p = 0; p <= run.record_bytes; ++p)
            std::fputc(run.curves[i][p], f);
        std::fclose(f);
    }
}

void zrvlog_ascii_files()
{
    harness::run(bench_run::no_header_answers(), [] { write_ascii_files(run); });
}

void zrvlog_binary_files()
{
    harness::run("", [] { write_binary_files(run); });
}

std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Writes with both writers into two folders and compares every file.
bool same_files(void (*plain)(), void (*ours)(), const char *format)
{
    const std::filesystem::path a = work_dir / "plain", b = work_dir / "zrvlog";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    std::filesystem::current_path(a);
    plain();
    std::filesystem::current_path(b);
    ours();
    std::filesystem::current_path(work_dir);
    for (int i = 0; i < CURVES; ++i) {
        const std::string name = name_of(i, format);
        const std::string x = read_file(a / name), y = read_file(b / name);
        if (x.empty() || x != y) {
            std::fprintf(stderr, "%s differs between the writers\n", name.c_str());
            return false;
        }
    }
    std::filesystem::remove_all(a);
    std::filesystem::remove_all(b);
    return true;
}

double seconds_of(void (*writer)())
{
    const auto start = std::chrono::steady_clock::now();
    writer();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each round times the plain writer and zrvlog's, in alternating order, and
// takes plain / zrvlog.
std::vector<double> speed_ups(void (*plain)(), void (*ours)(), int rounds)
{
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double a = r % 2 ? seconds_of(plain) : 0, b = seconds_of(ours),
                     c = r % 2 ? 0 : seconds_of(plain);
        ratios.push_back((a + c) / b);
    }
    return ratios;
}

// The y of each two-byte code, as the scale values of the benchmark's
// curves give it.
std::vector<double> code_values()
{
    std::vector<double> values(65536);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (static_cast<double>(static_cast<int>(i) - 32768) - static_cast<double>(run.yoff[0])) *
                        static_cast<double>(1.5625E-5f) +
                    static_cast<double>(run.yzero[0]);
    return values;
}

std::vector<double> code_values_cache;
std::vector<NumberText> one_by_one(65536), many_at_once(65536);

void texts_one_by_one()
{
    for (std::size_t i = 0; i < code_values_cache.size(); ++i)
        make_text(one_by_one[i], code_values_cache[i], KEPT_DIGITS, '\n');
}

void texts_many_at_once()
{
    make_texts(many_at_once.data(), code_values_cache.data(), code_values_cache.size(), KEPT_DIGITS, '\n');
}

bool same_texts()
{
    code_values_cache = code_values();
    texts_one_by_one();
    texts_many_at_once();
    for (std::size_t i = 0; i < one_by_one.size(); ++i)
        if (one_by_one[i].length != many_at_once[i].length ||
            std::memcmp(one_by_one[i].text, many_at_once[i].text, one_by_one[i].length) != 0) {
            std::fprintf(stderr, "texts: slot %zu differs\n", i);
            return false;
        }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    set_up_run();
    work_dir = bench_run::make_work_dir("zrvlog-bench");
    if (work_dir.empty())
        return 1;
    const auto previous_dir = std::filesystem::current_path();
    std::filesystem::current_path(work_dir);
    if (!same_files(plain_ascii_files, zrvlog_ascii_files, "hlv%d-%d.dat") ||
        !same_files(plain_binary_files, zrvlog_binary_files, "hlv%d-%d-.isf") || !same_texts())
        return 1;

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("logfile writers, %d curves of %d one-byte points, files identical\n", CURVES, RECORD_BYTES);
    bench_ratio::report("ASCII files: fprintf-style writer / zrvlog",
                        speed_ups(plain_ascii_files, zrvlog_ascii_files, rounds), 10, true);
    bench_ratio::report("binary files: fputc writer / zrvlog",
                        speed_ups(plain_binary_files, zrvlog_binary_files, 3 * rounds), 1, true);
    bench_ratio::report("y texts of a column: each on its own / many at once",
                        speed_ups(texts_one_by_one, texts_many_at_once, 20 * rounds), 1.2, true);
    std::filesystem::current_path(previous_dir);
    std::filesystem::remove_all(work_dir);
    return 0;
}
