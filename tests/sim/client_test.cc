// A script's part played over the built library, loaded with immediate
// binding as a client program loads it: find the board, open the device,
// configure, write, read to the end-of-string character, serial poll, wait
// for the service request on a second thread while the first one writes,
// clear, go to local, close.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#ifdef SIM_LIBRARY
namespace
{

struct Library {
    void *handle = nullptr;
    int (*ibfind)(const char *);
    int (*ibdev)(int, int, int, int, int, int);
    int (*ibconfig)(int, int, int);
    int (*ibask)(int, int, int *);
    int (*ibwrt)(int, const void *, long);
    int (*ibrd)(int, void *, long);
    int (*ibrsp)(int, char *);
    int (*ibwait)(int, int);
    int (*ibclr)(int);
    int (*ibloc)(int);
    int (*ibonl)(int, int);
    int (*ThreadIbsta)();
    int (*ThreadIberr)();
    long (*ThreadIbcntl)();
    const char *(*gpib_error_string)(int);

    template <typename F> void get(F &f, const char *name)
    {
        f = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(f, nullptr) << name;
    }
    void open()
    {
        // The scenario comes from the environment, as for any client.
        setenv("ZRV_SIM_SCENARIO", "", 1);
        handle = dlopen(SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        get(ibfind, "ibfind");
        get(ibdev, "ibdev");
        get(ibconfig, "ibconfig");
        get(ibask, "ibask");
        get(ibwrt, "ibwrt");
        get(ibrd, "ibrd");
        get(ibrsp, "ibrsp");
        get(ibwait, "ibwait");
        get(ibclr, "ibclr");
        get(ibloc, "ibloc");
        get(ibonl, "ibonl");
        get(ThreadIbsta, "ThreadIbsta");
        get(ThreadIberr, "ThreadIberr");
        get(ThreadIbcntl, "ThreadIbcntl");
        get(gpib_error_string, "gpib_error_string");
    }
    int write(int ud, const std::string &text)
    {
        return ibwrt(ud, text.data(), static_cast<long>(text.size()));
    }
};

constexpr int ERR = 0x8000, TIMO = 0x4000, END = 0x2000, SRQI = 0x1000, RQS = 0x0800, CMPL = 0x0100;
constexpr int IbcTMO = 3, IbcEOSrd = 0xc, IbcEOSchar = 0xf, IbaPAD = 1;

TEST(Client, ScriptOverTheLoadedLibrary)
{
    Library g;
    ASSERT_NO_FATAL_FAILURE(g.open());

    const int board = g.ibfind("GPIB0");
    ASSERT_EQ(board, 0) << "the board descriptor is its index";
    const int dev = g.ibdev(0, 1, 0, 11, 1, 0);
    ASSERT_EQ(dev, 16);
    int value = 0;
    EXPECT_EQ(g.ibask(dev, IbaPAD, &value), CMPL);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(g.ibconfig(dev, IbcTMO, 12), CMPL);
    EXPECT_EQ(g.ibconfig(dev, IbcEOSchar, ','), CMPL);
    EXPECT_EQ(g.ibconfig(dev, IbcEOSrd, 1), CMPL);

    // The reply read up to each ',' and then to its end.
    EXPECT_EQ(g.write(dev, "*IDN?"), CMPL);
    char buf[128] = {};
    EXPECT_EQ(g.ibrd(dev, buf, sizeof buf), CMPL | END);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(g.ThreadIbcntl())), "ZRV,");
    EXPECT_EQ(g.ibrd(dev, buf, sizeof buf), CMPL | END);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(g.ThreadIbcntl())), "ZRV 540,");
    EXPECT_EQ(g.ibconfig(dev, IbcEOSrd, 0), CMPL);
    EXPECT_EQ(g.ibrd(dev, buf, sizeof buf), CMPL | END);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(g.ThreadIbcntl())), "0,CF:91.1CT,FV:v2.1\n");

    char spr = 0;
    EXPECT_EQ(g.ibrsp(dev, &spr), CMPL);
    EXPECT_EQ(spr, 0);

    // A second thread waits on the board for the request while this one
    // writes; the writes do not wait for the wait to end.
    std::atomic<int> waited { 0 };
    std::atomic<int> wait_errors { -1 };
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        waited = g.ibwait(board, SRQI | TIMO);
        wait_errors = g.ThreadIberr();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g.write(dev, "*CLS"), CMPL);
    EXPECT_EQ(g.write(dev, "DESE 1;*ESE 1;*SRE 32"), CMPL);
    const auto written = std::chrono::steady_clock::now() - start;
    EXPECT_LT(written, std::chrono::seconds(2)) << "the writes waited for the 3 s wait";
    EXPECT_EQ(g.write(dev, "*OPC"), CMPL | RQS);
    EXPECT_EQ(g.ThreadIbcntl(), 4) << "this thread's count, not the waiter's";
    waiter.join();
    EXPECT_EQ(waited.load(), SRQI | CMPL);
    EXPECT_EQ(wait_errors.load(), 0);
    EXPECT_EQ(g.ibwait(dev, RQS | TIMO), RQS | CMPL);
    EXPECT_EQ(g.ibrsp(dev, &spr), CMPL);
    EXPECT_EQ(static_cast<unsigned char>(spr), 0x60);

    EXPECT_EQ(g.ibclr(dev), CMPL);
    EXPECT_EQ(g.ibloc(dev), CMPL);
    EXPECT_EQ(g.ibonl(dev, 0), CMPL);
    EXPECT_EQ(g.write(dev, "*CLS"), ERR);
    EXPECT_STREQ(g.gpib_error_string(g.ThreadIberr()), "EARG 4: Bad argument");
    EXPECT_EQ(g.ibonl(board, 0), CMPL);
    dlclose(g.handle);
}

} // namespace
#endif
