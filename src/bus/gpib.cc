#include "bus/gpib.h"

namespace gpib
{

namespace
{

// The table in use: the installed one, or the platform library's, loaded at
// the first call.
const Driver *active = nullptr;
LoadedDriver loaded {};
bool platform_loaded = false;

// When an operation cannot reach the driver, the status values are ours:
// ERR alone, EDVR and the system's error code for the failed load.
bool own_status = false;
long own_count = 0;

const Driver &driver()
{
    if (!active) {
        if (!platform_loaded) {
            loaded = load_platform_driver();
            platform_loaded = true;
        }
        active = &loaded.ops;
    }
    return *active;
}

long missing_error() { return active == &loaded.ops ? loaded.os_error : 0; }

// Forwards one call, or records the failure of an operation that is missing.
template <typename Op, typename... Args> int call(Op op, int failed, Args... args)
{
    if (!op) {
        own_status = true;
        own_count = missing_error();
        return failed;
    }
    own_status = false;
    return op(args...);
}

} // namespace

void install_driver(const Driver *d)
{
    active = d;
    own_status = false;
}

int ibfind(const char *name) { return call(driver().ibfind, -1, name); }
int ibdev(int b, int pad, int sad, int tmo, int eot, int eos)
{
    return call(driver().ibdev, -1, b, pad, sad, tmo, eot, eos);
}
int ibclr(int ud) { return call(driver().ibclr, ERR, ud); }
int ibsre(int ud, int v) { return call(driver().ibsre, ERR, ud, v); }
int ibwrt(int ud, const void *buf, long count) { return call(driver().ibwrt, ERR, ud, buf, count); }
int ibrd(int ud, void *buf, long count) { return call(driver().ibrd, ERR, ud, buf, count); }
int ibwait(int ud, int mask) { return call(driver().ibwait, ERR, ud, mask); }
int ibrsp(int ud, char *spr) { return call(driver().ibrsp, ERR, ud, spr); }
int ibloc(int ud) { return call(driver().ibloc, ERR, ud); }
int ibonl(int ud, int v) { return call(driver().ibonl, ERR, ud, v); }
int ibask(int ud, int option, int *value) { return call(driver().ibask, ERR, ud, option, value); }

int FindLstn(int board, const Addr4882 *pads, Addr4882 *results, int most)
{
    const Driver &d = driver();
    if (!d.FindLstn) {
        own_status = true;
        own_count = missing_error();
        return ERR;
    }
    own_status = false;
    d.FindLstn(board, pads, results, most);
    return ibsta();
}

bool has_FindLstn() { return driver().FindLstn != nullptr; }

int ibsta()
{
    const Driver &d = driver();
    return own_status || !d.ibsta ? ERR : d.ibsta();
}

int iberr()
{
    const Driver &d = driver();
    return own_status || !d.iberr ? EDVR : d.iberr();
}

long ibcntl()
{
    const Driver &d = driver();
    return own_status || !d.ibcntl ? own_count : d.ibcntl();
}

} // namespace gpib
