// The driver call set in-process: bus semantics, time-outs, faults of the
// scenario, the trace, and the exported library as a program loads it.
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

#include "callset.h"
#include "instrument.h"

namespace
{

using namespace std::chrono_literals;

// Every scenario here runs time a thousand times faster: a 10 s time-out
// takes 10 ms.
const std::string fast = "time_scale 0.001\n";

struct CallSetTest : testing::Test {
    int board = -1;
    int dev = -1;

    void start(const std::string &scenario, const std::string &trace = "")
    {
        ASSERT_TRUE(sim::restart(fast + scenario, "test.scenario", trace));
        board = sim::ibfind("GPIB0");
        dev = sim::ibdev(0, 1, 0, 13, 1, 0);
        ASSERT_GE(board, 0);
        ASSERT_GE(dev, 0);
    }
    int write(const std::string &message)
    {
        return sim::ibwrt(dev, message.data(), static_cast<long>(message.size()));
    }
    std::string read(long count)
    {
        std::string buffer(static_cast<std::size_t>(count), '\0');
        sim::ibrd(dev, buffer.data(), count);
        buffer.resize(static_cast<std::size_t>(std::max(0L, sim::thread_status().ibcntl)));
        return buffer;
    }
    const sim::Status &status() const { return sim::thread_status(); }

    void arm_and_start()
    {
        for (const char *m : { "DESE 1;*ESE 1;*SRE 32", "ACQUIRE:STOPAFTER SEQ", "HEADER OFF", "*CLS",
                               "ACQUIRE:STATE ON", "*OPC" })
            ASSERT_EQ(write(m) & sim::ERR, 0) << m;
    }
};

TEST_F(CallSetTest, ServiceRequestHandshake)
{
    start("");
    arm_and_start();
    EXPECT_EQ(sim::ibwait(dev, sim::TIMO | sim::RQS), sim::RQS | sim::CMPL);
    char poll = 0;
    EXPECT_EQ(sim::ibrsp(dev, &poll), sim::CMPL) << "the poll clears the request";
    EXPECT_EQ(poll, 0x60);

    // No new request until the next acquisition: the wait times out.
    EXPECT_EQ(sim::ibwait(dev, sim::TIMO | sim::RQS), sim::TIMO | sim::CMPL);
    sim::ibrsp(dev, &poll);
    EXPECT_EQ(poll, 0x20);
    // The board sees the request as SRQI.
    write("*CLS");
    write("ACQUIRE:STATE ON");
    write("*OPC");
    EXPECT_EQ(sim::ibwait(board, sim::TIMO | sim::SRQI) & sim::SRQI, sim::SRQI);
}

TEST_F(CallSetTest, ReadsContinueTheReplyAndEndWithItsLastByte)
{
    start("");
    write("ID?");
    EXPECT_EQ(read(5), "ID ZR");
    EXPECT_EQ(status().ibsta, sim::CMPL);
    EXPECT_EQ(read(100), "V 540,CF:91.1CT,FV:v2.1\n");
    EXPECT_EQ(status().ibsta, sim::END | sim::CMPL);
    EXPECT_EQ(status().ibcntl, 24);

    // Nothing more to read: the read waits out the time-out.
    const auto before = sim::Clock::now();
    EXPECT_EQ(read(10), "");
    EXPECT_GE(sim::Clock::now() - before, 9ms) << "time-out code 13 scaled to 10 ms";
    EXPECT_EQ(status().ibsta, sim::ERR | sim::TIMO | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::EABO);
    EXPECT_EQ(status().ibcntl, 0);
}

TEST_F(CallSetTest, ReplyExactlyAsLongAsTheCountEndsTheRead)
{
    start("");
    write("HEADER OFF;HOR:RECO?");
    EXPECT_EQ(read(4), "500\n");
    EXPECT_EQ(status().ibsta, sim::END | sim::CMPL);
}

TEST_F(CallSetTest, AddressesBoardsAndDescriptors)
{
    start("");
    EXPECT_EQ(sim::ibfind("GPIB1"), -1);
    EXPECT_EQ(status().ibsta, sim::ERR);
    EXPECT_EQ(status().iberr, sim::EDVR);
    EXPECT_EQ(sim::ibdev(0, 1, 0, 18, 1, 0), -1) << "no such time-out code";
    EXPECT_EQ(status().iberr, sim::EARG);
    EXPECT_EQ(sim::ibdev(1, 1, 0, 13, 1, 0), -1) << "only board 0";
    EXPECT_EQ(status().iberr, sim::ENEB);

    // Another address opens. Nobody listens there: a write fails with ENOL,
    // a read and a poll time out, while the calls that send only command
    // bytes (clear, trigger, go to local) succeed.
    const int other = sim::ibdev(0, 2, 0, 13, 1, 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(other, dev + 1) << "device descriptors counted up";
    EXPECT_EQ(sim::ibwrt(other, "ID?", 3), sim::ERR | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::ENOL);
    char buffer[8];
    EXPECT_EQ(sim::ibrd(other, buffer, 8), sim::ERR | sim::TIMO | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::EABO);
    char spr = 0;
    EXPECT_EQ(sim::ibrsp(other, &spr), sim::ERR | sim::TIMO | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::EABO);
    for (int (*call)(int) : { sim::ibclr, sim::ibtrg, sim::ibloc })
        EXPECT_EQ(call(other), sim::CMPL);

    // Remote Enable is the board's; a device descriptor cannot take it.
    EXPECT_EQ(sim::ibsre(board, 0), sim::CMPL);
    EXPECT_EQ(sim::ibsre(dev, 0), sim::ERR | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::EARG);

    // A closed device descriptor is no more; a board's opens again.
    EXPECT_EQ(sim::ibonl(dev, 0), sim::CMPL);
    EXPECT_EQ(write("ID?"), sim::ERR);
    EXPECT_EQ(status().iberr, sim::EARG);
    EXPECT_EQ(sim::ibonl(dev, 0), sim::ERR);
    EXPECT_EQ(sim::ibonl(board, 0), sim::CMPL);
    EXPECT_EQ(sim::ibsre(board, 1), sim::CMPL);
    EXPECT_EQ(sim::ibdev(0, 1, 0, 13, 1, 0), dev) << "the lowest free descriptor again";
}

TEST_F(CallSetTest, BoardDeviceNamesAndAddressFromTheScenario)
{
    ASSERT_TRUE(sim::restart(fast + "board lab2\naddress 7\ndevice scope 7\ndevice nobody 9\n"));
    EXPECT_EQ(sim::ibfind("GPIB0"), -1) << "the board has the scenario's name only";
    EXPECT_EQ(status().iberr, sim::EDVR);
    EXPECT_GE(sim::ibfind("lab2"), 0);
    EXPECT_EQ(sim::ibfind("LAB2"), -1) << "names are compared exactly";

    const int scope = sim::ibfind("scope");
    ASSERT_GE(scope, 0);
    EXPECT_EQ(sim::ibwrt(scope, "*IDN?", 5) & sim::ERR, 0);
    char reply[64] = {};
    EXPECT_EQ(sim::ibrd(scope, reply, sizeof reply) & sim::END, sim::END);
    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(status().ibcntl)),
              "ZRV,ZRV 540,0,CF:91.1CT,FV:v2.1\n");

    const int at_7 = sim::ibdev(0, 7, 0, 13, 1, 0);
    EXPECT_EQ(sim::ibwrt(at_7, "ID?", 3) & sim::ERR, 0) << "the instrument is at 7";
    const int at_1 = sim::ibdev(0, 1, 0, 13, 1, 0);
    EXPECT_EQ(sim::ibwrt(at_1, "ID?", 3), sim::ERR | sim::CMPL) << "and no longer at 1";
    EXPECT_EQ(status().iberr, sim::ENOL);
    const int nobody = sim::ibfind("nobody");
    EXPECT_EQ(sim::ibwrt(nobody, "ID?", 3), sim::ERR | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::ENOL);
}

// Finding listeners as the library's FindLstn does: the primary addresses
// of the list where a device listens, their count in ibcntl; none on a bus
// without the instrument, where a write finds no listener either.
TEST_F(CallSetTest, FindListenersNamesTheInstrumentsAddressOnly)
{
    std::vector<sim::Addr4882> pads;
    for (sim::Addr4882 pad = 1; pad <= 30; ++pad)
        pads.push_back(pad);
    pads.push_back(sim::NOADDR);
    std::vector<sim::Addr4882> found(31, 0);

    ASSERT_TRUE(sim::restart(fast + "address 12\n"));
    board = sim::ibfind("GPIB0");
    sim::FindLstn(board, pads.data(), found.data(), 31);
    EXPECT_EQ(status().ibsta & sim::ERR, 0);
    ASSERT_EQ(status().ibcntl, 1);
    EXPECT_EQ(found[0], 12);
    sim::FindLstn(board, pads.data(), found.data(), 0);
    EXPECT_EQ(status().iberr, sim::ETAB) << "more found than the results hold";

    ASSERT_TRUE(sim::restart(fast + "address none\n"));
    board = sim::ibfind("GPIB0");
    sim::FindLstn(board, pads.data(), found.data(), 31);
    EXPECT_EQ(status().ibsta & sim::ERR, 0);
    EXPECT_EQ(status().ibcntl, 0);
    const int at_1 = sim::ibdev(0, 1, 0, 13, 1, 0);
    EXPECT_EQ(sim::ibwrt(at_1, "ID?", 3), sim::ERR | sim::CMPL);
    EXPECT_EQ(status().iberr, sim::ENOL);
}

TEST_F(CallSetTest, DeviceClearDropsTheReply)
{
    start("");
    write("ID?");
    EXPECT_EQ(sim::ibclr(dev), sim::CMPL);
    EXPECT_EQ(read(80), "");
    EXPECT_EQ(status().iberr, sim::EABO);
}

TEST_F(CallSetTest, FaultsHitTheirCall)
{
    start("fail ibwrt 3 ibsta=0x8000 iberr=6 ibcntl=42\n");
    EXPECT_EQ(write("HEADER OFF"), sim::CMPL);
    EXPECT_EQ(write("DATA:WIDTH 2"), sim::CMPL);
    EXPECT_EQ(write("DATA:WIDTH 1"), 0x8000);
    EXPECT_EQ(status().iberr, 6);
    EXPECT_EQ(status().ibcntl, 42);
    EXPECT_EQ(write("DATA:WIDTH?"), sim::CMPL);
    EXPECT_EQ(read(10), "2\n") << "the failed write did not reach the instrument";

    start("fail ibwrt 2 text=\"CURVE?\" iberr=14\n");
    EXPECT_EQ(write("CURVE?"), sim::CMPL);
    EXPECT_EQ(write("ID?"), sim::CMPL);
    EXPECT_EQ(write("CURVE?"), sim::ERR);
    EXPECT_EQ(status().iberr, 14);
    EXPECT_EQ(write("CURVE?"), sim::CMPL);

    start("fail ibrd every\n");
    write("ID?");
    EXPECT_EQ(read(80), "");
    EXPECT_EQ(status().ibsta, sim::ERR);
    EXPECT_EQ(read(80), "");
    EXPECT_EQ(status().ibsta, sim::ERR);

    start("fail ibwait 1 ibsta=0x4100\n");
    EXPECT_EQ(sim::ibwait(dev, sim::TIMO | sim::RQS), 0x4100);

    start("fail ibrsp 1 ibsta=0x8100 iberr=6\n");
    char poll = 0x11;
    EXPECT_EQ(sim::ibrsp(dev, &poll), 0x8100);
    EXPECT_EQ(poll, 0x11) << "a failed poll stores nothing";

    // Any call of the library can be made to fail, the IEEE 488.2 ones too.
    start("fail ibconfig 1 ibsta=0x8100 iberr=11\nfail FindLstn every iberr=20\n");
    EXPECT_EQ(sim::ibconfig(dev, 0x3, 11), 0x8100);
    EXPECT_EQ(status().iberr, 11);
    EXPECT_EQ(sim::ibconfig(dev, 0x3, 11), sim::CMPL) << "only the first";
    const sim::Addr4882 pads[] = { 1, sim::NOADDR };
    sim::Addr4882 found[2] = {};
    sim::FindLstn(board, pads, found, 2);
    EXPECT_EQ(status().ibsta, sim::ERR);
    EXPECT_EQ(status().iberr, 20);
}

TEST_F(CallSetTest, WritesEndTheirMessageWithEoiOrALineFeed)
{
    start("");
    // Without EOI the bytes wait for the rest of the message.
    ASSERT_EQ(sim::ibeot(dev, 0), sim::CMPL);
    EXPECT_EQ(write("*IDN"), sim::CMPL);
    EXPECT_EQ(write("?\n"), sim::CMPL);
    EXPECT_EQ(read(80), "ZRV,ZRV 540,0,CF:91.1CT,FV:v2.1\n");
    // EOI with the end-of-string character ends one message inside a write.
    ASSERT_EQ(sim::ibeos(dev, sim::XEOS | ';'), sim::CMPL);
    EXPECT_EQ(write("HEADER OFF;DATA:WIDTH?"), sim::CMPL);
    EXPECT_EQ(read(80), "") << "the second message waits for its end";
    ASSERT_EQ(sim::ibeot(dev, 1), sim::CMPL);
    EXPECT_EQ(write(" "), sim::CMPL);
    EXPECT_EQ(read(80), "1\n") << "the first message turned headers off";
}

TEST_F(CallSetTest, OpeningFaults)
{
    ASSERT_TRUE(sim::restart(fast + "fail ibfind 1\nfail ibdev 1 iberr=3\n"));
    EXPECT_EQ(sim::ibfind("GPIB0"), -1);
    EXPECT_EQ(status().ibsta, sim::ERR);
    EXPECT_GE(sim::ibfind("GPIB0"), 0) << "only the first call";
    EXPECT_EQ(sim::ibdev(0, 1, 0, 13, 1, 0), -1);
    EXPECT_EQ(status().iberr, 3);
    EXPECT_GE(sim::ibdev(0, 1, 0, 13, 1, 0), 0);
}

TEST_F(CallSetTest, ForeignPollByteAndMissingRequest)
{
    start("poll_byte 0x40 2\n");
    char poll = 0;
    arm_and_start();
    sim::ibwait(dev, sim::TIMO | sim::RQS);
    sim::ibrsp(dev, &poll);
    EXPECT_EQ(poll, 0x60);
    write("*CLS");
    write("ACQUIRE:STATE ON");
    write("*OPC");
    sim::ibwait(dev, sim::TIMO | sim::RQS);
    sim::ibrsp(dev, &poll);
    EXPECT_EQ(poll, 0x40) << "the second poll";

    start("no_srq\n");
    arm_and_start();
    EXPECT_EQ(sim::ibwait(dev, sim::TIMO | sim::RQS), sim::TIMO | sim::CMPL);
    sim::ibrsp(dev, &poll);
    EXPECT_EQ(poll, 0x20) << "the acquisition ended, but no request came";
}

TEST_F(CallSetTest, ReplacedReply)
{
    start("reply ID? \"ID FAKE\\x00\\n\" 2\nreply RECO? \"\"\n");
    write("ID?");
    EXPECT_EQ(read(80), "ID ZRV 540,CF:91.1CT,FV:v2.1\n");
    write("ID?");
    EXPECT_EQ(read(80), std::string("ID FAKE\0\n", 9));
    write("HEADER OFF;HOR:RECO?");
    EXPECT_EQ(read(10), "") << "an empty reply leaves nothing to read";
    EXPECT_EQ(status().ibsta & sim::TIMO, sim::TIMO);
}

TEST_F(CallSetTest, BadScenarioLineStopsTheDriver)
{
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim::restart("model generic\nfrobnicate 3\n", "my.scenario"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("my.scenario:2: unknown setting \"frobnicate\""), std::string::npos) << err;

    EXPECT_EQ(sim::ibfind("GPIB0"), -1);
    EXPECT_EQ(status().ibsta, sim::ERR);
    EXPECT_EQ(status().iberr, sim::EDVR);
    EXPECT_EQ(sim::ibdev(0, 1, 0, 13, 1, 0), -1);
    EXPECT_EQ(sim::ibwrt(1, "ID?", 3), sim::ERR);
}

TEST_F(CallSetTest, TraceLinesNameArgumentsTextsCountsAndStatus)
{
    const std::string path = (std::filesystem::temp_directory_path() / "zrv-sim-trace-test").string();
    start("", path);
    write("ID?");
    read(4);
    char poll = 0;
    sim::ibrsp(dev, &poll);
    sim::restart(""); // closes the trace

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    EXPECT_EQ(text.str(),
              "ibfind name=\"GPIB0\" -> ud=0 ibsta=0x0100 iberr=0 ibcntl=0\n"
              "ibdev board=0 pad=1 sad=0 tmo=13 eot=1 eos=0 -> ud=16 ibsta=0x0100 iberr=0 ibcntl=0\n"
              "ibwrt ud=16 count=3 data=\"ID?\" -> ibsta=0x0100 iberr=0 ibcntl=3\n"
              "ibrd ud=16 count=4 -> data=\"ID Z\" ibsta=0x0100 iberr=0 ibcntl=4\n"
              "ibrsp ud=16 -> spr=0x10 ibsta=0x0100 iberr=0 ibcntl=0\n");
}

TEST_F(CallSetTest, BusRateBoundsTheTransfer)
{
    // 1 MB/s moves the 50 006 bytes of a reply in no less than 50 ms.
    ASSERT_TRUE(sim::restart("bus_rate 1MB/s\nrecord_length 50000\n"));
    board = sim::ibfind("GPIB0");
    dev = sim::ibdev(0, 1, 0, 13, 1, 0);
    // The exchange's bus time runs from the query: the instrument's work on
    // the reply is set against it, so the clock starts before the write.
    const auto before = sim::Clock::now();
    write("HEADER OFF;CURVE?");
    EXPECT_EQ(read(60000).size(), 50008u);
    EXPECT_GE(sim::Clock::now() - before, 45ms);
}

#ifdef SIM_LIBRARY
// The shared library as a program sees it: the driver's names, the status
// data and the thread functions kept current after every call.
TEST(ExportedLibrary, CallSetAndStatusData)
{
    void *lib = dlopen(SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto sym = [&](const char *name) {
        void *p = dlsym(lib, name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    };
    for (const char *name : { "ibclr", "ibsre", "ibwait", "ibrsp", "ibloc", "ibonl", "ThreadIbcnt" })
        sym(name);
    auto ibfind = reinterpret_cast<int (*)(const char *)>(sym("ibfind"));
    auto ibdev = reinterpret_cast<int (*)(int, int, int, int, int, int)>(sym("ibdev"));
    auto ibwrt = reinterpret_cast<int (*)(int, const void *, long)>(sym("ibwrt"));
    auto ibrd = reinterpret_cast<int (*)(int, void *, long)>(sym("ibrd"));
    auto thread_ibsta = reinterpret_cast<int (*)()>(sym("ThreadIbsta"));
    auto thread_iberr = reinterpret_cast<int (*)()>(sym("ThreadIberr"));
    auto thread_ibcntl = reinterpret_cast<long (*)()>(sym("ThreadIbcntl"));
    auto *ibsta = static_cast<int *>(sym("ibsta"));
    auto *iberr = static_cast<int *>(sym("iberr"));
    auto *ibcnt = static_cast<int *>(sym("ibcnt"));
    auto *ibcntl = static_cast<long *>(sym("ibcntl"));
    if (!ibfind || !ibdev || !ibwrt || !ibrd || !thread_ibsta || !thread_iberr || !thread_ibcntl || !ibsta ||
        !iberr || !ibcnt || !ibcntl)
        return;
    EXPECT_EQ(dlsym(lib, "_ZN3sim6ibfindEPKc"), nullptr) << "nothing but the call set is exported";

    const int dev = ibdev(0, 1, 0, 13, 1, 0);
    ASSERT_GE(ibfind("GPIB0"), 0);
    ASSERT_GE(dev, 0);
    EXPECT_EQ(ibwrt(dev, "ID?", 3), 0x0100);
    EXPECT_EQ(*ibsta, 0x0100);
    EXPECT_EQ(*ibcntl, 3);
    char reply[80];
    EXPECT_EQ(ibrd(dev, reply, 5), 0x0100);
    EXPECT_EQ(*ibcnt, 5);
    EXPECT_EQ(thread_ibcntl(), 5);
    EXPECT_EQ(ibwrt(dev + 100, "ID?", 3), 0x8000) << "no such descriptor";
    EXPECT_EQ(*ibsta, 0x8000);
    EXPECT_EQ(thread_ibsta(), 0x8000);
    EXPECT_EQ(*iberr, 4);
    EXPECT_EQ(thread_iberr(), 4);
    dlclose(lib);
}
#endif

} // namespace
