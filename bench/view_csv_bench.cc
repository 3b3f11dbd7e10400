// zrvview's CSV conversion against the logger's own ASCII save, side by
// side in one run: 100 curves of 50000 points (4 channels, 25
// acquisitions), one-byte and two-byte samples; the logger unattended (the
// header answer given), so that both write several files at once. The logger writes the
// binary files once; then each round times the logger's ASCII save of the
// run and zrvview's conversion of its binary files (read, decode, write
// FILE.csv, the command's own code path), in alternating order, each into
// a folder without the outputs of the round before, and takes zrvview /
// logger. The program prints min / median / max of the ratios and
// PASS or FAIL against the goal: zrvview no slower (median <= 1).
//   build/bench/view_csv_bench [rounds]   (or make bench)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log_run.h"
#include "bench_run.h"
#include "convert.h"
#include "logfile/logfile.h"
#include "ratios.h"
#include "support/run_harness.h"

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

LogRun run;
std::vector<std::vector<unsigned char>> curve_data;
fs::path work_dir;
std::vector<std::string> binary_files;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The outputs of the round before, removed (untimed): each program writes
// into a folder without them, as a first save or conversion does.
void remove_outputs(const fs::path &dir, const char *extension)
{
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().extension() == extension)
            fs::remove(entry.path());
    bench_run::settle(dir);
}

double logger_ascii_save()
{
    remove_outputs(work_dir / "ascii", ".dat");
    fs::current_path(work_dir / "ascii");
    double seconds = 0;
    harness::run("", [&] {
        const auto start = Clock::now();
        write_ascii_files(run);
        seconds = since(start);
    });
    return seconds;
}

double zrvview_csv()
{
    remove_outputs(work_dir / "binary", ".csv");
    fs::current_path(work_dir / "binary");
    const auto start = Clock::now();
    view::convert_files(binary_files, "");
    return since(start);
}

std::size_t lines_in(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::size_t(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// One shape of run: false when the outputs are not what they should be.
bool compare(int width, int rounds)
{
    const bench_run::Shape shape { width, bench_run::RECORD_BYTES, bench_run::CHANNELS, bench_run::CURVES };
    bench_run::set_up(run, curve_data, shape);
    // The logger unattended, no header on its files (the CSV has its
    // comment lines): it writes several files at once, as zrvview does.
    run.given.header = 'n';
    fs::remove_all(work_dir / "ascii");
    fs::remove_all(work_dir / "binary");
    fs::create_directories(work_dir / "ascii");
    fs::create_directories(work_dir / "binary");
    fs::current_path(work_dir / "binary");
    harness::run("", [] { write_binary_files(run); });
    binary_files = bench_run::binary_file_names();
    // Both give every point: checked once before timing.
    logger_ascii_save();
    zrvview_csv();
    const std::size_t points = std::size_t(shape.points);
    const std::size_t ascii_lines = lines_in(work_dir / "ascii" / "hlv25-4.dat");
    const std::size_t csv_lines = lines_in(work_dir / "binary" / "hlv25-4-.isf.csv");
    if (ascii_lines != points || csv_lines < points) {
        std::fprintf(stderr, "unexpected output: %zu ASCII lines, %zu CSV lines\n", ascii_lines, csv_lines);
        return false;
    }
    std::uintmax_t ascii_bytes = 0, csv_bytes = 0;
    for (const std::string &name : binary_files) {
        csv_bytes += fs::file_size(work_dir / "binary" / (name + ".csv"));
        ascii_bytes += fs::file_size(work_dir / "ascii" / (name.substr(0, name.size() - 5) + ".dat"));
    }
    std::printf("%d-byte samples: the CSV files hold %.3f times the ASCII files' bytes\n", width,
                double(csv_bytes) / double(ascii_bytes));
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double a = r % 2 ? logger_ascii_save() : 0, b = zrvview_csv(),
                     c = r % 2 ? 0 : logger_ascii_save();
        ratios.push_back(b / (a + c));
    }
    char what[80];
    std::snprintf(what, sizeof what, "zrvview CSV / zrvlog ASCII save, %d-byte samples", width);
    bench_ratio::report(what, ratios, 1.0);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    work_dir = bench_run::make_work_dir("zrvview-bench");
    if (work_dir.empty())
        return 1;
    const auto previous_dir = fs::current_path();
    std::printf("%d curves of %d points (%d channels), both programs' outputs checked\n", bench_run::CURVES,
                bench_run::RECORD_BYTES, bench_run::CHANNELS);
    const bool ok = compare(1, rounds) && compare(2, rounds);
    fs::current_path(previous_dir);
    fs::remove_all(work_dir);
    return ok ? 0 : 1;
}
