// Our window on the GPIB driver. The program reaches the driver's call set
// only through these functions; they forward to a small table of operations
// that the platform loader fills at the first bus call (or that a test
// installs). The declarations are ours; no driver header is used.
#pragma once

namespace gpib
{

// Status word bits (ibsta).
constexpr int ERR = 0x8000;
constexpr int TIMO = 0x4000;
constexpr int END = 0x2000;
constexpr int SRQI = 0x1000;
constexpr int RQS = 0x0800;
constexpr int CMPL = 0x0100;

// Error codes (iberr) the program refers to.
constexpr int EDVR = 0;
constexpr int ENOL = 2;
constexpr int EABO = 6;
constexpr int ECAP = 11;

// Time-out code 13: 10 seconds.
constexpr int T10s = 13;
// Codes 11 (T1s) to 17 (T1000s) and their lengths in seconds.
constexpr int T1s = 11;
constexpr int timeout_seconds[] = { 1, 3, 10, 30, 100, 300, 1000 };

// ibask's option for the primary address.
constexpr int IbaPAD = 0x1;

// Addresses of the IEEE 488.2 calls: the primary address in the low byte,
// the secondary (0x60 to 0x7E, or 0 for none) in the high byte; a list ends
// with NOADDR.
using Addr4882 = unsigned short;
constexpr Addr4882 NOADDR = 0xffff;

// The driver's operations and status values, each with the C signature of
// the Linux driver library.
struct Driver {
    int (*ibfind)(const char *name);
    int (*ibdev)(int board_index, int pad, int sad, int tmo, int eot, int eos);
    int (*ibclr)(int ud);
    int (*ibsre)(int ud, int v);
    int (*ibwrt)(int ud, const void *buf, long count);
    int (*ibrd)(int ud, void *buf, long count);
    int (*ibwait)(int ud, int mask);
    int (*ibrsp)(int ud, char *spr);
    int (*ibloc)(int ud);
    int (*ibonl)(int ud, int v);
    int (*ibsta)();
    int (*iberr)();
    long (*ibcntl)();
    // Only --scan uses these; a library without them is still used.
    int (*ibask)(int ud, int option, int *value);
    void (*FindLstn)(int board, const Addr4882 *pads, Addr4882 *results, int most);
};

// The result of loading the platform's driver library. Operations the
// library lacks are left null; when the library cannot be loaded at all,
// every entry is null. os_error is the system's code for what failed.
struct LoadedDriver {
    Driver ops;
    long os_error;
};

// Implemented once per platform (driver_posix.cc, driver_win32.cc). Prints
// one line on standard error when the library or an operation is missing.
LoadedDriver load_platform_driver();

// Installs a driver table in place of the platform library (tests, fuzzing).
// nullptr goes back to loading the platform library at the next call.
void install_driver(const Driver *driver);

int ibfind(const char *name);
int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos);
int ibclr(int ud);
int ibsre(int ud, int v);
int ibwrt(int ud, const void *buf, long count);
int ibrd(int ud, void *buf, long count);
int ibwait(int ud, int mask);
int ibrsp(int ud, char *spr);
int ibloc(int ud);
int ibonl(int ud, int v);
int ibask(int ud, int option, int *value);
// The IEEE 488.2 call gives no status word; this gives the one it left.
int FindLstn(int board, const Addr4882 *pads, Addr4882 *results, int most);
// Whether the driver has the operation (FindLstn: the scan then polls each
// address instead).
bool has_FindLstn();

// The values describing the latest call.
int ibsta();
int iberr();
long ibcntl();

} // namespace gpib
