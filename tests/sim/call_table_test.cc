// Every call of the driver library: each name resolves in the built library
// with immediate binding, and each call gives the status, error and count the
// driver documents for a good and for a bad use.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "callset.h"

namespace
{

using namespace sim;

const char *const exported_names[] = {
    "AllSPoll",        "AllSpoll",    "AsyncIbsta",     "AsyncIberr",    "AsyncIbcnt",
    "AsyncIbcntl",     "DevClear",    "DevClearList",   "EnableLocal",   "EnableRemote",
    "FindLstn",        "FindRQS",     "PassControl",    "PPoll",         "PPollConfig",
    "PPollUnconfig",   "RcvRespMsg",  "ReadStatusByte", "Receive",       "ReceiveSetup",
    "ResetSys",        "Send",        "SendCmds",       "SendDataBytes", "SendIFC",
    "SendList",        "SendLLO",     "SendSetup",      "SetRWLS",       "TestSRQ",
    "TestSys",         "ThreadIbsta", "ThreadIberr",    "ThreadIbcnt",   "ThreadIbcntl",
    "Trigger",         "TriggerList", "WaitSRQ",        "ibask",         "ibbna",
    "ibcac",           "ibclr",       "ibcmd",          "ibcmda",        "ibcnt",
    "ibcntl",          "ibconfig",    "ibdev",          "ibdma",         "ibeos",
    "ibeot",           "iberr",       "ibevent",        "ibfind",        "ibgts",
    "ibist",           "iblines",     "ibln",           "ibloc",         "ibonl",
    "ibpad",           "ibpct",       "ibppc",          "ibrd",          "ibrda",
    "ibrdf",           "ibrpp",       "ibrsc",          "ibrsp",         "ibrsv",
    "ibrsv2",          "ibsad",       "ibsic",          "ibspb",         "ibsre",
    "ibsta",           "ibstop",      "ibtmo",          "ibtrg",         "ibvers",
    "ibwait",          "ibwrt",       "ibwrta",         "ibwrtf",        "gpib_error_string",
    "parse_gpib_conf",
};

#ifdef SIM_LIBRARY
TEST(CallTable, EveryNameResolvesWithImmediateBinding)
{
    void *lib = dlopen(SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(std::size(exported_names), 86u);
    for (const char *name : exported_names) {
        EXPECT_NE(dlvsym(lib, name, "GPIB_DUMMY_VERSION"), nullptr) << name << " with its version";
        EXPECT_EQ(dlsym(lib, name), dlvsym(lib, name, "GPIB_DUMMY_VERSION")) << name;
    }
    dlclose(lib);
}
#endif

// A call and what it must leave: its return (ibsta, or the descriptor of
// ibfind/ibdev), the thread's ibsta, iberr and count.
struct Case {
    const char *what;
    std::function<int()> call;
    int ibsta;
    int iberr;
    long count;
};

// Runs every case on a fresh driver: board 0, the instrument's device 16,
// a device 17 at an empty address; time 1000 times faster.
void run_cases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(restart("time_scale 0.001\ndevice scope 1\n"));
        ASSERT_EQ(ibdev(0, 1, 0, 13, 1, 0), 16);
        ASSERT_EQ(ibdev(0, 2, 0, 13, 1, 0), 17);
        c.call();
        const Status &s = thread_status();
        EXPECT_EQ(s.ibsta, c.ibsta) << std::hex << s.ibsta;
        EXPECT_EQ(s.iberr, c.iberr);
        EXPECT_EQ(s.ibcntl, c.count);
    }
}

constexpr int BAD = 99; // a descriptor nobody opened
constexpr int E = ERR | CMPL;

int ask(const char *message) { return ibwrt(16, message, static_cast<long>(std::strlen(message))); }

TEST(CallTable, TraditionalCalls)
{
    static char buf[256];
    static int value;
    static short word;
    static char byte;
    const std::string file = testing::TempDir() + "zrv_call_table.bin";
    run_cases({
        { "ibfind board", [] { return ibfind("GPIB0"); }, CMPL, 0, 0 },
        { "ibfind device", [] { return ibfind("scope"); }, CMPL, 0, 0 },
        { "ibfind unknown", [] { return ibfind("GPIB7"); }, ERR, EDVR, 0 },
        { "ibdev", [] { return ibdev(0, 5, 0x61, 11, 1, 0); }, CMPL, 0, 0 },
        { "ibdev bad pad", [] { return ibdev(0, 31, 0, 11, 1, 0); }, ERR, EARG, 0 },
        { "ibdev board 1", [] { return ibdev(1, 5, 0, 11, 1, 0); }, ERR, ENEB, 0 },
        { "ibonl", [] { return ibonl(17, 0); }, CMPL, 0, 0 },
        { "ibonl bad", [] { return ibonl(BAD, 0); }, ERR, EARG, 0 },
        { "ibclr", [] { return ibclr(16); }, CMPL, 0, 0 },
        { "ibclr empty address", [] { return ibclr(17); }, CMPL, 0, 0 },
        { "ibclr board", [] { return ibclr(0); }, E, EARG, 0 },
        { "ibwrt", [] { return ask("*CLS"); }, CMPL, 0, 4 },
        { "ibwrt empty address", [] { return ibwrt(17, "*CLS", 4); }, E, ENOL, 0 },
        { "ibwrt bad", [] { return ibwrt(BAD, "*CLS", 4); }, ERR, EARG, 0 },
        { "ibrd", [] { return ask("*TST?"), ibrd(16, buf, sizeof buf); }, CMPL | END, 0, 2 },
        { "ibrd nothing to read", [] { return ibrd(16, buf, sizeof buf); }, ERR | TIMO | CMPL, EABO, 0 },
        { "ibrd empty address", [] { return ibrd(17, buf, sizeof buf); }, ERR | TIMO | CMPL, EABO, 0 },
        { "ibcmd", [] { return ibcmd(0, "?_@!", 4); }, CMPL, 0, 4 },
        { "ibcmd device", [] { return ibcmd(16, "?", 1); }, E, EARG, 0 },
        { "ibwait", [] { return ibwait(16, 0); }, CMPL, 0, 0 },
        { "ibwait time-out", [] { return ibwait(16, TIMO | RQS); }, TIMO | CMPL, 0, 0 },
        { "ibwait SRQI on a device", [] { return ibwait(16, SRQI); }, E, EARG, 0 },
        { "ibwait RQS on the board", [] { return ibwait(0, RQS); }, E, EARG, 0 },
        { "ibrsp", [] { return ibrsp(16, &byte); }, CMPL, 0, 0 },
        { "ibrsp empty address", [] { return ibrsp(17, &byte); }, ERR | TIMO | CMPL, EABO, 0 },
        { "ibloc", [] { return ibloc(16); }, CMPL, 0, 0 },
        { "ibloc bad", [] { return ibloc(BAD); }, ERR, EARG, 0 },
        { "ibtrg", [] { return ibtrg(16); }, CMPL, 0, 0 },
        { "ibtrg board", [] { return ibtrg(0); }, E, EARG, 0 },
        { "ibask", [] { return ibask(16, 0x3, &value); }, CMPL, 0, 0 },
        { "ibask unknown option", [] { return ibask(16, 0x99, &value); }, E, EARG, 0 },
        { "ibask board option on a device", [] { return ibask(16, 0xa, &value); }, E, EARG, 0 },
        { "ibask board index of the board", [] { return ibask(0, 0x200, &value); }, CMPL, 0, 0 },
        { "ibconfig board index of the board", [] { return ibconfig(0, 0x200, 0); }, E, EARG, 0 },
        { "ibconfig", [] { return ibconfig(16, 0xc, 1); }, CMPL, 0, 0 },
        { "ibconfig EOS character above 8 bits", [] { return ibconfig(16, 0xf, 0x100); }, E, EARG, 0 },
        { "ibconfig read byte swapping", [] { return ibconfig(16, 0x13, 1); }, E, ECAP, 0 },
        { "ibtmo", [] { return ibtmo(16, 11); }, CMPL, 0, 0 },
        { "ibtmo 18", [] { return ibtmo(16, 18); }, E, EARG, 0 },
        { "ibeot", [] { return ibeot(16, 0); }, CMPL, 0, 0 },
        { "ibeot bad", [] { return ibeot(BAD, 0); }, ERR, EARG, 0 },
        { "ibeos", [] { return ibeos(16, REOS | '\n'); }, CMPL, 0, 0 },
        { "ibeos bad", [] { return ibeos(BAD, 0); }, ERR, EARG, 0 },
        { "ibpad", [] { return ibpad(17, 1); }, CMPL, 0, 0 },
        { "ibpad 31", [] { return ibpad(17, 31); }, E, EARG, 0 },
        { "ibsad", [] { return ibsad(17, 0x60); }, CMPL, 0, 0 },
        { "ibsad 0x20", [] { return ibsad(17, 0x20); }, E, EARG, 0 },
        { "ibbna", [] { return ibbna(16, "GPIB0"); }, CMPL, 0, 0 },
        { "ibbna unknown", [] { return ibbna(16, "GPIB3"); }, E, EARG, 0 },
        { "ibsre", [] { return ibsre(0, 1); }, CMPL, 0, 0 },
        { "ibsre device", [] { return ibsre(16, 1); }, E, EARG, 0 },
        { "ibsic", [] { return ibsic(0); }, CMPL, 0, 0 },
        { "ibsic device", [] { return ibsic(16); }, E, EARG, 0 },
        { "ibrsc", [] { return ibrsc(0, 1); }, CMPL, 0, 0 },
        { "ibrsc device", [] { return ibrsc(16, 1); }, E, EARG, 0 },
        { "ibgts", [] { return ibgts(0, 0); }, CMPL, 0, 0 },
        { "ibgts device", [] { return ibgts(16, 0); }, E, EARG, 0 },
        { "ibcac", [] { return ibcac(0, 1); }, CMPL, 0, 0 },
        { "ibcac device", [] { return ibcac(16, 1); }, E, EARG, 0 },
        { "iblines", [] { return iblines(0, &word); }, CMPL, 0, 0 },
        { "iblines device", [] { return iblines(16, &word); }, E, EARG, 0 },
        { "ibln", [] { return ibln(0, 1, 0, &word); }, CMPL, 0, 0 },
        { "ibln pad 31", [] { return ibln(0, 31, 0, &word); }, E, EARG, 0 },
        { "ibrsv", [] { return ibrsv(0, 0x41); }, CMPL, 0, 0 },
        { "ibrsv above a byte", [] { return ibrsv(0, 0x141); }, E, EARG, 0 },
        { "ibrsv2", [] { return ibrsv2(0, 0x41, 1); }, CMPL, 0, 0 },
        { "ibrsv2 device", [] { return ibrsv2(16, 0x41, 1); }, E, EARG, 0 },
        { "ibspb", [] { return ibspb(16, &word); }, CMPL, 0, 0 },
        { "ibspb board", [] { return ibspb(0, &word); }, E, EARG, 0 },
        { "ibevent", [] { return ibevent(0, &word); }, CMPL, 0, 0 },
        { "ibevent device", [] { return ibevent(16, &word); }, E, EARG, 0 },
        { "ibist", [] { return ibist(0, 1); }, CMPL, 0, 0 },
        { "ibist device", [] { return ibist(16, 1); }, E, EARG, 0 },
        { "ibppc", [] { return ibppc(16, 0x61); }, CMPL, 0, 0 },
        { "ibppc not a configure byte", [] { return ibppc(16, 0x21); }, E, EARG, 0 },
        { "ibrpp", [] { return ibrpp(0, &byte); }, CMPL, 0, 0 },
        { "ibrpp device", [] { return ibrpp(16, &byte); }, E, EARG, 0 },
        { "ibdma", [] { return ibdma(0, 1); }, CMPL, 0, 0 },
        { "ibdma device", [] { return ibdma(16, 1); }, E, EARG, 0 },
        { "ibpct", [] { return ibpct(16); }, CMPL, 0, 0 },
        { "ibpct board", [] { return ibpct(0); }, E, EARG, 0 },
        { "ibwrtf",
          [file] {
              std::FILE *f = std::fopen(file.c_str(), "wb");
              std::fputs("*IDN?", f);
              std::fclose(f);
              return ibwrtf(16, file.c_str());
          },
          CMPL, 0, 5 },
        { "ibwrtf no file", [] { return ibwrtf(16, "/nonexistent/zrv"); }, E, EFSO, ENOENT },
        { "ibrdf",
          [file] {
              std::remove(file.c_str());
              ask("*IDN?");
              return ibrdf(16, file.c_str());
          },
          CMPL | END, 0, 32 },
        { "ibrdf no folder", [] { return ask("*IDN?"), ibrdf(16, "/nonexistent/zrv"); }, E, EFSO, ENOENT },
        { "ibrda and ibwait CMPL", [] { return ask("*TST?"), ibrda(16, buf, sizeof buf), ibwait(16, CMPL); },
          CMPL | END, 0, 2 },
        { "ibrda descriptor busy", [] { return ibrda(16, buf, sizeof buf), ibwrt(16, "*CLS", 4); }, ERR, EOIP,
          0 },
        { "ibwrta and ibwait CMPL", [] { return ibwrta(16, "*CLS", 4), ibwait(16, CMPL); }, CMPL, 0, 4 },
        { "ibwrta empty address", [] { return ibwrta(17, "*CLS", 4), ibwait(17, CMPL); }, E, ENOL, 0 },
        { "ibcmda", [] { return ibcmda(0, "?", 1); }, CMPL, 0, 1 },
        { "ibcmda device", [] { return ibcmda(16, "?", 1); }, E, EARG, 0 },
        { "ibstop nothing under way", [] { return ibstop(16); }, CMPL, 0, 0 },
        { "ibstop a read", [] { return ibrda(16, buf, sizeof buf), ibstop(16); }, E, EABO, 0 },
    });
}

// What the calls that answer with a value give: the listener check at the
// instrument's address and elsewhere, with no, any or one secondary
// address; the board index asked of the board and of a device.
TEST(CallTable, ValuesTheCallsGive)
{
    static short found;
    static int value;
    const struct {
        const char *what;
        std::function<int()> call;
        int expected;
    } cases[] = {
        { "ibln instrument, no secondary", [] { return ibln(0, 1, 0, &found), found; }, 1 },
        { "ibln instrument, any secondary", [] { return ibln(0, 1, -1, &found), found; }, 1 },
        { "ibln instrument, secondary 0x60", [] { return ibln(0, 1, 0x60, &found), found; }, 0 },
        { "ibln empty address, any secondary", [] { return ibln(0, 2, -1, &found), found; }, 0 },
        { "ibask board index of the board", [] { return ibask(0, 0x200, &value), value; }, 0 },
        { "ibask board index of a device", [] { return ibask(16, 0x200, &value), value; }, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(restart("time_scale 0.001\ndevice scope 1\n"));
        ASSERT_EQ(ibdev(0, 1, 0, 13, 1, 0), 16);
        found = -7;
        value = -7;
        EXPECT_EQ(c.call(), c.expected);
        EXPECT_EQ(thread_status().ibsta & ERR, 0);
    }
}

TEST(CallTable, MultiDeviceCalls)
{
    static short results[4];
    static Addr4882 found[4];
    static char buf[64];
    static const Addr4882 instrument[] = { 1, NOADDR };
    static const Addr4882 empty[] = { 2, NOADDR };
    static const Addr4882 bad[] = { 1, 40, NOADDR };
    static const Addr4882 all[] = { 1, 2, 3, 4, 5, NOADDR };
    auto st = [] { return thread_status().ibsta; };
    run_cases({
        { "AllSPoll", [&] { return AllSPoll(0, instrument, results), st(); }, CMPL, 0, 1 },
        { "AllSPoll empty address", [&] { return AllSPoll(0, empty, results), st(); }, ERR | TIMO | CMPL,
          EABO, 0 },
        { "DevClear", [&] { return DevClear(0, 1), st(); }, CMPL, 0, 0 },
        { "DevClear device descriptor", [&] { return DevClear(16, 1), st(); }, E, EDVR, 0 },
        { "DevClearList", [&] { return DevClearList(0, instrument), st(); }, CMPL, 0, 0 },
        { "DevClearList bad address", [&] { return DevClearList(0, bad), st(); }, E, EARG, 1 },
        { "EnableLocal", [&] { return EnableLocal(0, instrument), st(); }, CMPL, 0, 0 },
        { "EnableLocal bad", [&] { return EnableLocal(BAD, instrument), st(); }, ERR, EARG, 0 },
        { "EnableRemote", [&] { return EnableRemote(0, instrument), st(); }, CMPL, 0, 0 },
        { "EnableRemote device descriptor", [&] { return EnableRemote(16, instrument), st(); }, E, EDVR, 0 },
        { "FindLstn", [&] { return FindLstn(0, all, found, 4), st(); }, CMPL, 0, 1 },
        { "FindLstn no room", [&] { return FindLstn(0, all, found, 0), st(); }, E, ETAB, 0 },
        { "FindRQS", [&] { return ask("*SRE 16;*IDN?"), FindRQS(0, instrument, results), st(); }, CMPL, 0,
          0 },
        { "FindRQS nobody requests", [&] { return FindRQS(0, instrument, results), st(); }, E, ETAB, 1 },
        { "PassControl", [&] { return PassControl(0, 1), st(); }, CMPL, 0, 0 },
        { "PassControl no address", [&] { return PassControl(0, NOADDR), st(); }, E, EARG, 0 },
        { "PPoll", [&] { return PPoll(0, results), st(); }, CMPL, 0, 0 },
        { "PPoll device descriptor", [&] { return PPoll(16, results), st(); }, E, EDVR, 0 },
        { "PPollConfig", [&] { return PPollConfig(0, 1, 3, 1), st(); }, CMPL, 0, 0 },
        { "PPollConfig line 9", [&] { return PPollConfig(0, 1, 9, 1), st(); }, E, EARG, 0 },
        { "PPollUnconfig", [&] { return PPollUnconfig(0, instrument), st(); }, CMPL, 0, 0 },
        { "PPollUnconfig bad", [&] { return PPollUnconfig(0, bad), st(); }, E, EARG, 1 },
        { "RcvRespMsg",
          [&] { return ask("*TST?"), ReceiveSetup(0, 1), RcvRespMsg(0, buf, 64, STOPend), st(); }, CMPL | END,
          0, 2 },
        { "RcvRespMsg bad termination", [&] { return RcvRespMsg(0, buf, 64, 0x1ff), st(); }, E, EARG, 0 },
        { "ReadStatusByte", [&] { return ReadStatusByte(0, 1, results), st(); }, CMPL, 0, 0 },
        { "ReadStatusByte empty address", [&] { return ReadStatusByte(0, 2, results), st(); },
          ERR | TIMO | CMPL, EABO, 0 },
        { "Receive up to a character", [&] { return ask("*IDN?"), Receive(0, 1, buf, 64, ','), st(); },
          CMPL | END, 0, 4 },
        { "Receive empty address", [&] { return Receive(0, 2, buf, 64, STOPend), st(); }, ERR | TIMO | CMPL,
          EABO, 0 },
        { "ReceiveSetup", [&] { return ReceiveSetup(0, 1), st(); }, CMPL, 0, 0 },
        { "ReceiveSetup no address", [&] { return ReceiveSetup(0, NOADDR), st(); }, E, EARG, 0 },
        { "ResetSys", [&] { return ResetSys(0, instrument), st(); }, CMPL, 0, 5 },
        { "ResetSys bad", [&] { return ResetSys(0, bad), st(); }, E, EARG, 1 },
        { "Send", [&] { return Send(0, 1, "*CLS", 4, 1), st(); }, CMPL, 0, 4 },
        { "Send empty address", [&] { return Send(0, 2, "*CLS", 4, 1), st(); }, E, ENOL, 0 },
        { "SendCmds", [&] { return SendCmds(0, "?_", 2), st(); }, CMPL, 0, 2 },
        { "SendCmds bad", [&] { return SendCmds(BAD, "?_", 2), st(); }, ERR, EARG, 0 },
        { "SendDataBytes", [&] { return SendSetup(0, instrument), SendDataBytes(0, "*CLS", 4, 2), st(); },
          CMPL, 0, 5 },
        { "SendDataBytes nobody listens", [&] { return SendDataBytes(0, "*CLS", 4, 1), st(); }, E, ENOL, 0 },
        { "SendIFC", [&] { return SendIFC(0), st(); }, CMPL, 0, 0 },
        { "SendIFC device descriptor", [&] { return SendIFC(16), st(); }, E, EARG, 0 },
        { "SendLLO", [&] { return SendLLO(0), st(); }, CMPL, 0, 0 },
        { "SendLLO bad", [&] { return SendLLO(BAD), st(); }, ERR, EARG, 0 },
        { "SendList", [&] { return SendList(0, instrument, "*CLS", 4, 1), st(); }, CMPL, 0, 4 },
        { "SendList bad eot mode", [&] { return SendList(0, instrument, "*CLS", 4, 3), st(); }, E, EARG, 0 },
        { "SendSetup", [&] { return SendSetup(0, instrument), st(); }, CMPL, 0, 0 },
        { "SendSetup no address", [&] { return SendSetup(0, nullptr), st(); }, E, EARG, 0 },
        { "SetRWLS", [&] { return SetRWLS(0, instrument), st(); }, CMPL, 0, 0 },
        { "SetRWLS bad", [&] { return SetRWLS(0, bad), st(); }, E, EARG, 1 },
        { "TestSRQ", [&] { return TestSRQ(0, results), st(); }, CMPL, 0, 0 },
        { "TestSRQ bad", [&] { return TestSRQ(BAD, results), st(); }, ERR, EARG, 0 },
        { "TestSys", [&] { return TestSys(0, instrument, results), st(); }, CMPL, 0, 0 },
        { "TestSys empty address", [&] { return TestSys(0, empty, results), st(); }, E, ENOL, 0 },
        { "Trigger", [&] { return Trigger(0, 1), st(); }, CMPL, 0, 0 },
        { "Trigger device descriptor", [&] { return Trigger(16, 1), st(); }, E, EDVR, 0 },
        { "TriggerList", [&] { return TriggerList(0, instrument), st(); }, CMPL, 0, 0 },
        { "TriggerList bad", [&] { return TriggerList(0, bad), st(); }, E, EARG, 1 },
        { "WaitSRQ", [&] { return ask("*SRE 16;*IDN?"), WaitSRQ(0, results), st(); }, SRQI | CMPL, 0, 0 },
        { "WaitSRQ time-out", [&] { return WaitSRQ(0, results), st(); }, TIMO | CMPL, 0, 0 },
    });
}

TEST(CallTable, VersionAndErrorTexts)
{
    EXPECT_STREQ(ibvers(), "4.3.6");
    EXPECT_STREQ(gpib_error_string(EARG), "EARG 4: Bad argument");
    EXPECT_STREQ(gpib_error_string(ETAB), "ETAB 20: Table problem");
    EXPECT_STREQ(gpib_error_string(21), "Unknown error code");
    EXPECT_STREQ(gpib_error_string(-1), "Unknown error code");
}

} // namespace
