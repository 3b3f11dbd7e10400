// Shared by the zrvview tests: a fresh folder per test, files in and out,
// binary waveform files made from a preamble and samples, and a run of the
// built zrvview program.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/work_dir.h"

namespace view_test
{

inline std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

inline void write_file(const std::string &name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// The preamble the virtual instrument answers with headers and verbose on.
inline std::string instrument_preamble(int width, long points, const std::string &pt_off,
                                       const std::string &xzero, const std::string &ymult,
                                       const std::string &yoff, const std::string &yzero = "0.0E0",
                                       const std::string &wfid = "Ch1, DC coupling, 100mV/div, "
                                                                 "500us/div, 500 points, Sample mode")
{
    return ":WFMPRE:BYT_NR " + std::to_string(width) + ";BIT_NR " + std::to_string(8 * width) +
           ";ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT " + std::to_string(points) + ";WFID \"" + wfid +
           "\";PT_FMT Y;XINCR 1.0E-5;PT_OFF " + pt_off + ";XZERO " + xzero + ";XUNIT \"s\";YMULT " + ymult +
           ";YZERO " + yzero + ";YOFF " + yoff + ";YUNIT \"V\"";
}

// A binary waveform file: preamble, ";:CURVE #", the block, a trailing byte.
inline std::string binary_file(const std::string &preamble, const std::string &data,
                               const std::string &trailing = "\n")
{
    std::string length = std::to_string(data.size());
    return preamble + ";:CURVE #" + std::to_string(length.size()) + length + data + trailing;
}

// One-byte samples as the block's bytes.
inline std::string bytes_of(const std::vector<int> &samples)
{
    std::string data;
    for (int s : samples)
        data += char(s & 0xff);
    return data;
}

// A tiny binary curve of channel c (three one-byte points: first, c, -c),
// named in its WFID as the instrument names its channels.
inline std::string tiny_curve(int first, int c)
{
    const std::string wfid = "Ch" + std::to_string(c) +
                             ", DC coupling, 100mV/div, 500us/div, 3 points, "
                             "Sample mode";
    return binary_file(instrument_preamble(1, 3, "0", "0.0E0", "4.0E-3", "0.0E0", "0.0E0", wfid),
                       bytes_of({ first, c, -c }));
}

// Each test runs in a folder of its own, removed afterwards.
using ViewTest = WorkDirTest;

struct Ran {
    int status = -1;
    std::string out, err;
};

// Runs a program in the current folder with the arguments: its exit status
// (-1 when it did not end normally), standard output and error.
inline Ran run_program(const std::string &program, const std::vector<std::string> &args)
{
    Ran ran;
    pid_t pid = fork();
    if (pid == 0) {
        FILE *out = std::freopen("zrvview.stdout", "wb", stdout);
        FILE *err = std::freopen("zrvview.stderr", "wb", stderr);
        if (!out || !err)
            _exit(127);
        std::vector<std::string> copies = args;
        copies.insert(copies.begin(), program);
        std::vector<char *> argv;
        for (std::string &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        ran.status = WEXITSTATUS(status);
    ran.out = read_file("zrvview.stdout");
    ran.err = read_file("zrvview.stderr");
    std::filesystem::remove("zrvview.stdout");
    std::filesystem::remove("zrvview.stderr");
    return ran;
}

// The same in folder dir.
inline Ran run_program_in(const std::string &dir, const std::string &program,
                          const std::vector<std::string> &args)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    Ran ran = run_program(program, args);
    std::filesystem::current_path(previous);
    return ran;
}

// Everything a stream holds from its start, the stream then closed.
inline std::string text_of(FILE *f)
{
    std::rewind(f);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

#ifdef ZRVVIEW_BIN
inline Ran run_zrvview(const std::vector<std::string> &args) { return run_program(ZRVVIEW_BIN, args); }
#endif

} // namespace view_test
