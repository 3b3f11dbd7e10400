// Shared set-up of the waveform logging tests: a fresh working folder per
// test, a run state with curves the test fills, the fake driver, and
// reference helpers built on the C library's own "%e".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/log_run.h"
#include "bus/bus.h"
#include "support/fake_driver.h"
#include "support/run_harness.h"
#include "support/work_dir.h"

namespace logfile_test
{

// The C library's "%.*e" widened to three exponent digits: the reference the
// number writer must match.
inline std::string widen_exponents(const std::string &text)
{
    std::string out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += text[i];
        if (text[i] == 'e' && i + 1 < n && (text[i + 1] == '+' || text[i + 1] == '-')) {
            out += text[++i];
            std::size_t digits = 0;
            while (i + 1 + digits < n && std::isdigit(static_cast<unsigned char>(text[i + 1 + digits])))
                ++digits;
            if (digits == 2)
                out += '0';
        }
    }
    return out;
}

inline std::string c_library_e3(double v, int precision)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", precision, v);
    return widen_exponents(text);
}

inline std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void write_file(const std::string &name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// Each test runs in a folder of its own, removed afterwards.
class LogfileTest : public WorkDirTest
{
  protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        init_log_run(run);
        attach_gpib(bus, 0, 1);
        run.bus = &bus;
        driver = fake::FakeDriver {};
        curves.clear();
        fake::install(driver);
    }

    void TearDown() override
    {
        fake::uninstall();
        WorkDirTest::TearDown();
    }

    // Gives the run curve_count curves of record_bytes + 1 bytes, zeroed.
    void make_curves(int curve_count, int channels, int record_bytes)
    {
        run.curve_count = curve_count;
        run.channels = channels;
        run.record_bytes = record_bytes;
        curves.assign(static_cast<std::size_t>(curve_count),
                      std::vector<unsigned char>(record_bytes + 1u, 0));
        for (int i = 0; i < curve_count; ++i)
            run.curves[i] = curves[static_cast<std::size_t>(i)].data();
    }

    void set_preamble(int c, const std::string &text)
    {
        std::memcpy(run.preambles[c], text.data(), text.size());
        run.preambles[c][text.size()] = '\0';
        run.preamble_length[c] = static_cast<int32_t>(text.size());
    }

    LogRun run;
    Bus bus;
    fake::FakeDriver driver;
    std::vector<std::vector<unsigned char>> curves;
};

} // namespace logfile_test
