// A slow disk for the program, preloaded (LD_PRELOAD) by the stream tests:
// each linkat (how a finished waveform file takes its name) first sleeps
// ZRV_TEST_SLOW_NAMING_MS milliseconds, so the files fall behind a fast
// instrument.
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags)
{
    using Linkat = int (*)(int, const char *, int, const char *, int);
    static const auto real = reinterpret_cast<Linkat>(dlsym(RTLD_NEXT, "linkat"));
    if (const char *text = std::getenv("ZRV_TEST_SLOW_NAMING_MS")) {
        const long ms = std::strtol(text, nullptr, 10);
        const timespec pause { ms / 1000, (ms % 1000) * 1000000 };
        nanosleep(&pause, nullptr);
    }
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
