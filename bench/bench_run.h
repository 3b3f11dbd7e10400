// The run the file benchmarks share: by default 100 curves of 50000
// one-byte points (4 channels, 25 acquisitions), a noisy sine as a scope
// shows it, with the preamble and scale values a generic instrument gives.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/log_run.h"

namespace bench_run
{

constexpr int CURVES = 100;
constexpr int CHANNELS = 4;
constexpr int RECORD_BYTES = 50000;

// What a run holds: sample width (1 or 2 bytes), points a curve, channel
// positions and curves.
struct Shape {
    int width = 1;
    int points = RECORD_BYTES;
    int channels = CHANNELS;
    int curves = CURVES;
};

// Fills run (the curves live in curve_data). Two-byte samples span most of
// the 16-bit range, so most of their 65536 codes occur.
inline void set_up(LogRun &run, std::vector<std::vector<unsigned char>> &curve_data, const Shape &shape = {})
{
    init_log_run(run);
    run.family = FAMILY_GENERIC;
    run.width = shape.width;
    run.channels = shape.channels;
    run.curve_count = shape.curves;
    run.record_bytes = shape.points * shape.width;
    run.block_digits = static_cast<int>(std::to_string(run.record_bytes).size());
    std::mt19937 random(1);
    curve_data.assign(static_cast<std::size_t>(shape.curves),
                      std::vector<unsigned char>(static_cast<std::size_t>(run.record_bytes) + 1));
    for (int i = 0; i < shape.curves; ++i) {
        unsigned char *curve = curve_data[static_cast<std::size_t>(i)].data();
        for (int n = 0; n < shape.points; ++n) {
            const double wave = std::sin(n * 0.001 + i);
            if (shape.width == 1) {
                curve[n] = static_cast<unsigned char>(static_cast<int>(100 * wave) +
                                                      static_cast<int>(random() % 9) - 4);
            } else {
                const int s = static_cast<int>(30000 * wave) + static_cast<int>(random() % 257) - 128;
                curve[2 * n] = static_cast<unsigned char>(s & 0xFF);
                curve[2 * n + 1] = static_cast<unsigned char>((s >> 8) & 0xFF);
            }
        }
        // The separator between blocks, the reply's line feed after the last.
        curve[run.record_bytes] = i % shape.channels == shape.channels - 1 ? '\n' : ',';
        run.curves[i] = curve;
    }
    for (int c = 0; c < shape.channels; ++c) {
        // The same scale values in the preamble and in the run, as the
        // logger's scale query and preamble capture give them.
        const std::string pt_off = std::to_string(shape.points / 2 - 100 * c);
        const std::string yoff = std::to_string(12 - c);
        const std::string ymult = shape.width == 1 ? "4.0E-3" : "1.5625E-5";
        const std::string preamble =
            ":WFMPRE:BYT_NR " + std::to_string(shape.width) + ";BIT_NR " + std::to_string(8 * shape.width) +
            ";ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT " + std::to_string(shape.points) + ";WFID \"Ch" +
            std::to_string(c + 1) + ", DC coupling, 100mV/div, 1ms/div, " + std::to_string(shape.points) +
            " points, Sample mode\";PT_FMT Y;XINCR 2.0E-7;PT_OFF " + pt_off +
            ";XZERO 0.0E0;XUNIT \"s\";YMULT " + ymult + ";YZERO 0.0E0;YOFF " + yoff + ";YUNIT \"V\"";
        std::memcpy(run.preambles[c], preamble.data(), preamble.size());
        run.preamble_length[c] = static_cast<int32_t>(preamble.size());
        run.yoff[c] = std::stof(yoff);
        run.ymult[c] = std::stof(ymult);
        run.yzero[c] = 0.0f;
        run.xincr[c] = 2.0e-7f;
        run.pt_off[c] = std::stoi(pt_off);
    }
}

// Lets the file system finish with what it was given (on a disk, the
// blocks of the files of the job before still on their way out), so that
// each timed job starts from the same quiet folder.
inline void settle(const std::filesystem::path &dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::syncfs(fd);
        ::close(fd);
    }
}

// The answers to the logger's header question of every file: no header.
inline std::string no_header_answers(int curves = CURVES)
{
    std::string answers;
    for (int i = 0; i < curves; ++i)
        answers += "n\n";
    return answers;
}

// The names of the run's binary files, in curve order.
inline std::vector<std::string> binary_file_names()
{
    std::vector<std::string> names;
    for (int i = 0; i < CURVES; ++i)
        names.push_back("hlv" + std::to_string(i / CHANNELS + 1) + "-" + std::to_string(i % CHANNELS + 1) +
                        "-.isf");
    return names;
}

// A fresh folder under the temporary directory for the benchmark's files;
// an empty path when none can be made.
inline std::filesystem::path make_work_dir(const char *prefix)
{
    std::string name = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (!mkdtemp(name.data()))
        return {};
    return name;
}

} // namespace bench_run
