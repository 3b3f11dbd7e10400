// The run the file benchmarks share: 100 curves of 50000 one-byte points
// (4 channels, 25 acquisitions), a noisy sine as a scope shows it, with the
// preamble and scale values a generic instrument gives.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/log_run.h"

namespace bench_run {

constexpr int CURVES = 100;
constexpr int CHANNELS = 4;
constexpr int RECORD_BYTES = 50000;

// Fills run (the curves live in curve_data).
inline void set_up(LogRun &run, std::vector<std::vector<unsigned char>> &curve_data)
{
    init_log_run(run);
    run.family = FAMILY_GENERIC;
    run.width = 1;
    run.channels = CHANNELS;
    run.curve_count = CURVES;
    run.record_bytes = RECORD_BYTES;
    run.block_digits = 5;
    std::mt19937 random(1);
    curve_data.assign(CURVES, std::vector<unsigned char>(RECORD_BYTES + 1));
    for (int i = 0; i < CURVES; ++i) {
        for (int p = 0; p < RECORD_BYTES; ++p)
            curve_data[i][p] = static_cast<unsigned char>(
                static_cast<int>(100 * std::sin(p * 0.001 + i) + static_cast<int>(random() % 9) - 4));
        // The separator between blocks, the reply's line feed after the last.
        curve_data[i][RECORD_BYTES] = i % CHANNELS == CHANNELS - 1 ? '\n' : ',';
        run.curves[i] = curve_data[i].data();
    }
    for (int c = 0; c < CHANNELS; ++c) {
        // The same scale values in the preamble and in the run, as the
        // logger's scale query and preamble capture give them.
        const std::string pt_off = std::to_string(RECORD_BYTES / 2 - 100 * c);
        const std::string yoff = std::to_string(12 - c);
        const std::string preamble =
            ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT 50000;WFID \"Ch" +
            std::to_string(c + 1) +
            ", DC coupling, 100mV/div, 1ms/div, 50000 points, Sample mode\";PT_FMT Y;XINCR 2.0E-7;PT_OFF " +
            pt_off + ";XZERO 0.0E0;XUNIT \"s\";YMULT 4.0E-3;YZERO 0.0E0;YOFF " + yoff + ";YUNIT \"V\"";
        std::memcpy(run.preambles[c], preamble.data(), preamble.size());
        run.preamble_length[c] = static_cast<int32_t>(preamble.size());
        run.yoff[c] = std::stof(yoff);
        run.ymult[c] = 4.0e-3f;
        run.yzero[c] = 0.0f;
        run.xincr[c] = 2.0e-7f;
        run.pt_off[c] = std::stoi(pt_off);
    }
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
