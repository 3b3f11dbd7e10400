// Our window on the GPIB driver. The program reaches the driver's call set
// only through these functions; they forward to a small table of operations
// that the platform loader fills at the first bus call (or that a test
// installs). The declarations are ours; no driver header is used.
#pragma once

namespace gpib {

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

// Time-out code 13: 10 seconds.
constexpr int T10s = 13;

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

// The values describing the latest call.
int ibsta();
int iberr();
long ibcntl();

} // namespace gpib
