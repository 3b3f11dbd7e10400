// The virtual instrument as the Windows GPIB driver GPIB-32.DLL. Windows
// programs call the driver's entries with the stdcall convention and by the
// Windows driver's names (ibfindA for ibfind), and read the status of the
// latest call from the exported data user_ibsta, user_iberr and user_ibcnt.
// Each entry forwards to the portable call set, then sets that data.
// GPIB-32.def exports the entries under their undecorated names.
#include "callset.h"

extern "C" {
int user_ibsta = 0;
int user_iberr = 0;
long user_ibcnt = 0;
}

namespace
{

// Makes the exported data describe the call just made; gives its result.
int publish(int result)
{
    const sim::Status &s = sim::thread_status();
    user_ibsta = s.ibsta;
    user_iberr = s.iberr;
    user_ibcnt = s.ibcntl;
    return result;
}

} // namespace

extern "C" {
int __stdcall win32_ibfindA(const char *name) { return publish(sim::ibfind(name)); }
int __stdcall win32_ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    return publish(sim::ibdev(board_index, pad, sad, tmo, eot, eos));
}
int __stdcall win32_ibclr(int ud) { return publish(sim::ibclr(ud)); }
int __stdcall win32_ibsre(int ud, int v) { return publish(sim::ibsre(ud, v)); }
int __stdcall win32_ibwrt(int ud, const void *buf, long count) { return publish(sim::ibwrt(ud, buf, count)); }
int __stdcall win32_ibrd(int ud, void *buf, long count) { return publish(sim::ibrd(ud, buf, count)); }
int __stdcall win32_ibwait(int ud, int mask) { return publish(sim::ibwait(ud, mask)); }
int __stdcall win32_ibrsp(int ud, char *spr) { return publish(sim::ibrsp(ud, spr)); }
int __stdcall win32_ibloc(int ud) { return publish(sim::ibloc(ud)); }
int __stdcall win32_ibonl(int ud, int v) { return publish(sim::ibonl(ud, v)); }
int __stdcall win32_ibask(int ud, int option, int *value) { return publish(sim::ibask(ud, option, value)); }
void __stdcall win32_FindLstn(int board, const sim::Addr4882 *pads, sim::Addr4882 *results, int max_results)
{
    sim::FindLstn(board, pads, results, max_results);
    publish(0);
}
}
