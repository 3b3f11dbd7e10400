// The exported call set of libgpib.so.0, with the C names and signatures of
// the Linux driver library: the ten operations, the per-thread status
// functions and the process-wide status data, set after every call.
#include "callset.h"

#define ZRV_VISIBLE __attribute__((visibility("default")))
#define ZRV_EXPORT extern "C" ZRV_VISIBLE

extern "C" {
ZRV_VISIBLE int ibsta = 0;
ZRV_VISIBLE int iberr = 0;
ZRV_VISIBLE int ibcnt = 0;
ZRV_VISIBLE long ibcntl = 0;
}

namespace {

// Copies the calling thread's values into the exported data.
int publish(int result)
{
    const sim::Status &s = sim::thread_status();
    ibsta = s.ibsta;
    iberr = s.iberr;
    ibcnt = static_cast<int>(s.ibcntl);
    ibcntl = s.ibcntl;
    return result;
}

} // namespace

ZRV_EXPORT int ibfind(const char *name) { return publish(sim::ibfind(name)); }
ZRV_EXPORT int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    return publish(sim::ibdev(board_index, pad, sad, tmo, eot, eos));
}
ZRV_EXPORT int ibclr(int ud) { return publish(sim::ibclr(ud)); }
ZRV_EXPORT int ibsre(int ud, int v) { return publish(sim::ibsre(ud, v)); }
ZRV_EXPORT int ibwrt(int ud, const void *buf, long count) { return publish(sim::ibwrt(ud, buf, count)); }
ZRV_EXPORT int ibrd(int ud, void *buf, long count) { return publish(sim::ibrd(ud, buf, count)); }
ZRV_EXPORT int ibwait(int ud, int mask) { return publish(sim::ibwait(ud, mask)); }
ZRV_EXPORT int ibrsp(int ud, char *spr) { return publish(sim::ibrsp(ud, spr)); }
ZRV_EXPORT int ibloc(int ud) { return publish(sim::ibloc(ud)); }
ZRV_EXPORT int ibonl(int ud, int v) { return publish(sim::ibonl(ud, v)); }

ZRV_EXPORT int ThreadIbsta() { return sim::thread_status().ibsta; }
ZRV_EXPORT int ThreadIberr() { return sim::thread_status().iberr; }
ZRV_EXPORT int ThreadIbcnt() { return static_cast<int>(sim::thread_status().ibcntl); }
ZRV_EXPORT long ThreadIbcntl() { return sim::thread_status().ibcntl; }
