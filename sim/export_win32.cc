// The virtual instrument as the Windows GPIB driver GPIB-32.DLL. Windows
// programs call the driver's entries with the stdcall convention, by the
// names of the Windows driver (ibfindA for ibfind), and read the status of
// the latest call from the exported data user_ibsta, user_iberr and
// user_ibcnt. Each entry here forwards to the instrument's own call set, the
// Linux driver ABI that the same sources implement, then copies that call's
// status into the exported data. GPIB-32.def exports the entries under their
// undecorated names.

// The instrument's Linux driver ABI, built into this DLL from the same sources.
extern "C" {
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
int ThreadIbsta(void);
int ThreadIberr(void);
long ThreadIbcntl(void);

// The Windows driver's status of the latest call (exported as data).
int user_ibsta = 0;
int user_iberr = 0;
long user_ibcnt = 0;
}

namespace {

// Makes the exported status describe the call just made; gives its result.
int settle(int result)
{
    user_ibsta = ThreadIbsta();
    user_iberr = ThreadIberr();
    user_ibcnt = ThreadIbcntl();
    return result;
}

} // namespace

extern "C" {
int __stdcall win32_ibfindA(const char *name) { return settle(ibfind(name)); }
int __stdcall win32_ibdev(int b, int pad, int sad, int tmo, int eot, int eos)
{
    return settle(ibdev(b, pad, sad, tmo, eot, eos));
}
int __stdcall win32_ibclr(int ud) { return settle(ibclr(ud)); }
int __stdcall win32_ibsre(int ud, int v) { return settle(ibsre(ud, v)); }
int __stdcall win32_ibwrt(int ud, const void *buf, long count) { return settle(ibwrt(ud, buf, count)); }
int __stdcall win32_ibrd(int ud, void *buf, long count) { return settle(ibrd(ud, buf, count)); }
int __stdcall win32_ibwait(int ud, int mask) { return settle(ibwait(ud, mask)); }
int __stdcall win32_ibrsp(int ud, char *spr) { return settle(ibrsp(ud, spr)); }
int __stdcall win32_ibloc(int ud) { return settle(ibloc(ud)); }
int __stdcall win32_ibonl(int ud, int v) { return settle(ibonl(ud, v)); }
}
