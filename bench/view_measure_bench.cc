// zrvview's measurements and its HDF5 file of a run against the logger's
// ASCII save of the same run, side by side in one run: 100 curves of 50000
// one-byte points (4 channels, 25 acquisitions). The logger writes the
// binary files once; then each round times the logger's ASCII save, the
// measurements of every binary file (read, decode, measure, print) and the
// HDF5 file of them all, through the command's own code. The program ends by
// printing each job's time over the ASCII save's, round by round, as
// minimum, median and maximum (goal: no more than 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log_run.h"
#include "bench_run.h"
#include "convert.h"
#include "logfile/logfile.h"
#include "measure.h"
#include "ratios.h"
#include "support/run_harness.h"

namespace
{

using bench_run::CURVES;
using bench_run::RECORD_BYTES;

LogRun run;
std::vector<std::vector<unsigned char>> curve_data;
std::filesystem::path work_dir;
std::vector<std::string> binary_files;

const std::string NO_HEADERS = bench_run::no_header_answers();

void logger_ascii_save()
{
    std::filesystem::current_path(work_dir / "ascii");
    harness::run(NO_HEADERS, [] { write_ascii_files(run); });
}

// What `zrvview --measure FILES...` does, its table going nowhere.
void zrvview_measure()
{
    std::filesystem::current_path(work_dir / "binary");
    std::vector<view::Waveform> waves, loaded;
    for (const std::string &file : binary_files) {
        std::string error;
        if (view::load_waveforms(file, loaded, error))
            waves.push_back(std::move(loaded[0]));
    }
    FILE *null = std::fopen("/dev/null", "wb");
    view::print_measurements(waves, false, null);
    std::fclose(null);
}

void zrvview_hdf5()
{
    std::filesystem::current_path(work_dir / "binary");
    view::write_run_hdf5(binary_files, "run.h5");
}

constexpr int JOBS = 3;
const char *const JOB_NAMES[JOBS] = { "zrvlog ASCII save", "zrvview --measure", "zrvview --hdf5" };
std::vector<double> seconds[JOBS]; // every round's time, per job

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
void BM_zrvview_measure(benchmark::State &state) { timed(state, zrvview_measure, 1); }
void BM_zrvview_hdf5(benchmark::State &state) { timed(state, zrvview_hdf5, 2); }

// Interleaved in short rounds, so a busy moment of the shared machine hits
// all alike; the i-th time of each job make one round.
#define ROUND                                                                                                \
    BENCHMARK(BM_zrvlog_ascii_save)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);          \
    BENCHMARK(BM_zrvview_measure)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);            \
    BENCHMARK(BM_zrvview_hdf5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
ROUND;
ROUND;
ROUND;
ROUND;

} // namespace

int main(int argc, char **argv)
{
    bench_run::set_up(run, curve_data);
    work_dir = bench_run::make_work_dir("zrvview-measure-bench");
    if (work_dir.empty())
        return 1;
    const auto previous_dir = std::filesystem::current_path();
    std::filesystem::create_directories(work_dir / "ascii");
    std::filesystem::create_directories(work_dir / "binary");
    std::filesystem::current_path(work_dir / "binary");
    harness::run("", [] { write_binary_files(run); });
    binary_files = bench_run::binary_file_names();
    // Every job does its whole work: checked once before timing.
    zrvview_hdf5();
    std::vector<view::Waveform> back;
    std::string error;
    if (!view::load_waveforms((work_dir / "binary" / "run.h5").string(), back, error) ||
        back.size() != std::size_t(CURVES) || view::point_count(back.back()) != std::size_t(RECORD_BYTES)) {
        std::fprintf(stderr, "the HDF5 file does not hold the run: %s\n", error.c_str());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::filesystem::current_path(previous_dir);
    std::filesystem::remove_all(work_dir);
    const std::size_t rounds = std::min({ seconds[0].size(), seconds[1].size(), seconds[2].size() });
    if (rounds == 0)
        return 0;
    std::printf(
        "%d curves of %d one-byte points, %zu rounds, each job's time over zrvlog's ASCII save of the "
        "same round:\n",
        CURVES, RECORD_BYTES, rounds);
    for (int job = 1; job < JOBS; ++job) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < rounds; ++r)
            ratios.push_back(seconds[job][r] / seconds[0][r]);
        bench_ratio::report(std::string("  ") + JOB_NAMES[job], ratios, 1.0);
    }
    return 0;
}
