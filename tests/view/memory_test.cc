// A conversion of ten times the files takes about the memory of one:
// --hdf5 and --csv --merge read, write and let go of each file in turn.
// Measured as the largest resident size zrvview reached (the kernel's
// count, not a time), for a run of N files and one of 10 N files; the
// difference is held well below what keeping the extra files' samples
// would take.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace
{

using view_test::binary_file;
using view_test::instrument_preamble;
using view_test::ViewTest;
using view_test::write_file;

using MemoryTest = ViewTest;

constexpr long POINTS = 5000; // two-byte samples: 10 kB a file

// Acquisitions 1 to n of two channels in dir.
void write_run(const std::string &dir, int n)
{
    std::filesystem::create_directory(dir);
    std::string data;
    for (long p = 0; p < 2 * POINTS; ++p)
        data += char((p * 7919) >> 3 & 0xff);
    for (int a = 1; a <= n; ++a)
        for (int c : { 1, 2 })
            write_file(dir + "/hlv" + std::to_string(a) + "-" + std::to_string(c) + "-.isf",
                       binary_file(instrument_preamble(2, POINTS, "0", "0.0E0", "1.5625E-5", "0.0E0"), data));
}

// The largest resident size in kB of zrvview run with the arguments, its
// standard output thrown away; -1 when it failed.
long peak_kb(const std::vector<std::string> &args)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            _exit(127);
        std::vector<std::string> copies = args;
        copies.insert(copies.begin(), ZRVVIEW_BIN);
        std::vector<char *> argv;
        for (std::string &a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ZRVVIEW_BIN, argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {
    };
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

TEST_F(MemoryTest, TenTimesTheFilesTakeAboutTheMemoryOfOne)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer holds freed memory back: the resident size says nothing here";
#endif
    constexpr int N = 150;
    write_run("few", N);
    write_run("many", 10 * N);
    // Keeping the 9 N more files' samples alone would take this much.
    constexpr long KEPT_KB = 9 * N * 2 * 2 * POINTS / 1024;
    const struct {
        const char *what;
        std::vector<std::string> few, many;
    } cases[] = {
        { "--hdf5", { "--hdf5", "few.h5", "few" }, { "--hdf5", "many.h5", "many" } },
        { "--csv --merge",
          { "--csv", "--merge", "-o", "-", "few" },
          { "--csv", "--merge", "-o", "-", "many" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const long few = peak_kb(c.few), many = peak_kb(c.many);
        ASSERT_GT(few, 0);
        ASSERT_GT(many, 0);
        EXPECT_LT(many - few, KEPT_KB / 4)
            << few << " kB for " << 2 * N << " files, " << many << " kB for " << 20 * N;
    }
}

} // namespace
