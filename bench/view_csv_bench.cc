// zrvview's CSV conversion against the logger's own ASCII save, side by
// side in one run: 100 curves of 50000 one-byte points (4 channels, 25
// acquisitions). The logger writes the binary files once; then each round
// times the logger's ASCII save of the run and zrvview's conversion of its
// binary files (read, decode, write FILE.csv), the command's own code path.
// The program ends by printing the ratio of the median times (goal: zrvview
// no slower, <= 1), the rounds of both interleaved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/log_run.h"
#include "bench_run.h"
#include "convert.h"
#include "logfile/logfile.h"
#include "support/run_harness.h"

namespace
{

using bench_run::CHANNELS;
using bench_run::CURVES;
using bench_run::RECORD_BYTES;

LogRun run;
std::vector<std::vector<unsigned char>> curve_data;
std::filesystem::path work_dir;
std::vector<std::string> binary_files;

void set_up_run()
{
    bench_run::set_up(run, curve_data);
}

// The logger asks about a header for every file: no header, as the CSV
// has its comment lines.
const std::string NO_HEADERS = bench_run::no_header_answers();

void logger_ascii_save()
{
    std::filesystem::current_path(work_dir / "ascii");
    harness::run(NO_HEADERS, [] { write_ascii_files(run); });
}

void zrvview_csv()
{
    std::filesystem::current_path(work_dir / "binary");
    view::convert_files(binary_files, "");
}

std::vector<double> seconds[2]; // every round's time, per job

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void timed(benchmark::State &state, void (*job)(), int slot)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        job();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        seconds[slot].push_back(took.count());
        state.SetIterationTime(took.count());
    }
    state.SetBytesProcessed(state.iterations() * int64_t { CURVES } * RECORD_BYTES);
}

void BM_zrvlog_ascii_save(benchmark::State &state) { timed(state, logger_ascii_save, 0); }
void BM_zrvview_csv(benchmark::State &state) { timed(state, zrvview_csv, 1); }

// Interleaved in short rounds, so a busy moment of the shared machine hits
// both alike.
BENCHMARK(BM_zrvlog_ascii_save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvview_csv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvlog_ascii_save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvview_csv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvlog_ascii_save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvview_csv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvlog_ascii_save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_zrvview_csv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

std::size_t lines_in(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::size_t(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

} // namespace

int main(int argc, char **argv)
{
    set_up_run();
    work_dir = bench_run::make_work_dir("zrvview-bench");
    if (work_dir.empty())
        return 1;
    const auto previous_dir = std::filesystem::current_path();
    std::filesystem::create_directories(work_dir / "ascii");
    std::filesystem::create_directories(work_dir / "binary");
    std::filesystem::current_path(work_dir / "binary");
    harness::run("", [] { write_binary_files(run); });
    binary_files = bench_run::binary_file_names();
    // Both give every point: check once before timing.
    logger_ascii_save();
    zrvview_csv();
    const std::size_t ascii_lines = lines_in(work_dir / "ascii" / "hlv25-4.dat");
    const std::size_t csv_lines = lines_in(work_dir / "binary" / "hlv25-4-.isf.csv");
    if (ascii_lines != RECORD_BYTES || csv_lines < RECORD_BYTES) {
        std::fprintf(stderr, "unexpected output: %zu ASCII lines, %zu CSV lines\n", ascii_lines, csv_lines);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::filesystem::current_path(previous_dir);
    std::filesystem::remove_all(work_dir);
    if (!seconds[0].empty() && !seconds[1].empty())
        std::printf(
            "%d curves of %d one-byte points, median of %zu rounds: zrvlog ASCII save %.3f s, zrvview CSV "
            "of the binary files %.3f s, ratio %.2f (goal <= 1)\n",
            CURVES, RECORD_BYTES, seconds[1].size(), median(seconds[0]), median(seconds[1]),
            median(seconds[1]) / median(seconds[0]));
    return 0;
}
