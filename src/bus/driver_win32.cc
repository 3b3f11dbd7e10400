// Loads the Windows GPIB driver GPIB-32.DLL. Its operations use the stdcall
// convention, so each is reached through a small forwarding function with
// the table's signature.
#include "bus/gpib.h"

#include <cstdio>
#include <windows.h>

namespace gpib
{

namespace
{

constexpr const char *library_name = "GPIB-32.DLL";

struct Win32Ops {
    int(__stdcall *ibfind)(const char *);
    int(__stdcall *ibdev)(int, int, int, int, int, int);
    int(__stdcall *ibclr)(int);
    int(__stdcall *ibsre)(int, int);
    int(__stdcall *ibwrt)(int, const void *, long);
    int(__stdcall *ibrd)(int, void *, long);
    int(__stdcall *ibwait)(int, int);
    int(__stdcall *ibrsp)(int, char *);
    int(__stdcall *ibloc)(int);
    int(__stdcall *ibonl)(int, int);
    int(__stdcall *ibask)(int, int, int *);
    void(__stdcall *FindLstn)(int, const Addr4882 *, Addr4882 *, int);
    int *user_ibsta;
    int *user_iberr;
    long *user_ibcnt;
} w {};

int fwd_ibfind(const char *name) { return w.ibfind(name); }
int fwd_ibdev(int b, int p, int s, int t, int e, int o) { return w.ibdev(b, p, s, t, e, o); }
int fwd_ibclr(int ud) { return w.ibclr(ud); }
int fwd_ibsre(int ud, int v) { return w.ibsre(ud, v); }
int fwd_ibwrt(int ud, const void *buf, long n) { return w.ibwrt(ud, buf, n); }
int fwd_ibrd(int ud, void *buf, long n) { return w.ibrd(ud, buf, n); }
int fwd_ibwait(int ud, int mask) { return w.ibwait(ud, mask); }
int fwd_ibrsp(int ud, char *spr) { return w.ibrsp(ud, spr); }
int fwd_ibloc(int ud) { return w.ibloc(ud); }
int fwd_ibonl(int ud, int v) { return w.ibonl(ud, v); }
int fwd_ibask(int ud, int option, int *value) { return w.ibask(ud, option, value); }
void fwd_FindLstn(int board, const Addr4882 *pads, Addr4882 *results, int most)
{
    w.FindLstn(board, pads, results, most);
}
int read_ibsta() { return *w.user_ibsta; }
int read_iberr() { return *w.user_iberr; }
long read_ibcnt() { return *w.user_ibcnt; }

// Resolves one entry; the table slot is set only when the library has it.
template <typename Raw, typename Fwd>
bool resolve_quietly(HMODULE library, const char *name, Raw &raw, Fwd &slot, Fwd forward)
{
    raw = reinterpret_cast<Raw>(reinterpret_cast<void *>(GetProcAddress(library, name)));
    if (raw)
        slot = forward;
    return raw != nullptr;
}

template <typename Raw, typename Fwd>
void resolve(HMODULE library, const char *name, Raw &raw, Fwd &slot, Fwd forward, bool &missing)
{
    if (!resolve_quietly(library, name, raw, slot, forward)) {
        std::fprintf(stderr, "zrvlog: the GPIB driver %s has no entry %s\n", library_name, name);
        missing = true;
    }
}

template <typename Data> Data *resolve_data(HMODULE library, const char *name, bool &missing)
{
    auto *data = reinterpret_cast<Data *>(reinterpret_cast<void *>(GetProcAddress(library, name)));
    if (!data) {
        std::fprintf(stderr, "zrvlog: the GPIB driver %s has no entry %s\n", library_name, name);
        missing = true;
    }
    return data;
}

// The system's text for an error code, on one line.
struct Message {
    char text[256];
};

Message system_message(DWORD error)
{
    Message m {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                             m.text, sizeof m.text, nullptr);
    while (n > 0 && (m.text[n - 1] == '\n' || m.text[n - 1] == '\r' || m.text[n - 1] == ' '))
        m.text[--n] = '\0';
    if (n == 0)
        std::snprintf(m.text, sizeof m.text, "no description");
    return m;
}

} // namespace

LoadedDriver load_platform_driver()
{
    LoadedDriver result {};
    HMODULE library = LoadLibraryA(library_name);
    if (!library) {
        const DWORD error = GetLastError();
        result.os_error = static_cast<long>(error);
        std::fprintf(stderr, "zrvlog: cannot load the GPIB driver %s: Windows error %lu: %s\n", library_name,
                     static_cast<unsigned long>(error), system_message(error).text);
        std::fprintf(stderr,
                     "zrvlog: install the NI-488.2 driver (board GPIB0), or put a %s beside zrvlog.exe\n",
                     library_name);
        return result;
    }
    bool missing = false;
    Driver &d = result.ops;
    resolve(library, "ibfindA", w.ibfind, d.ibfind, &fwd_ibfind, missing);
    resolve(library, "ibdev", w.ibdev, d.ibdev, &fwd_ibdev, missing);
    resolve(library, "ibclr", w.ibclr, d.ibclr, &fwd_ibclr, missing);
    resolve(library, "ibsre", w.ibsre, d.ibsre, &fwd_ibsre, missing);
    resolve(library, "ibwrt", w.ibwrt, d.ibwrt, &fwd_ibwrt, missing);
    resolve(library, "ibrd", w.ibrd, d.ibrd, &fwd_ibrd, missing);
    resolve(library, "ibwait", w.ibwait, d.ibwait, &fwd_ibwait, missing);
    resolve(library, "ibrsp", w.ibrsp, d.ibrsp, &fwd_ibrsp, missing);
    resolve(library, "ibloc", w.ibloc, d.ibloc, &fwd_ibloc, missing);
    resolve(library, "ibonl", w.ibonl, d.ibonl, &fwd_ibonl, missing);
    // Only --scan needs these, so their absence is not told here.
    resolve_quietly(library, "ibask", w.ibask, d.ibask, &fwd_ibask);
    resolve_quietly(library, "FindLstn", w.FindLstn, d.FindLstn, &fwd_FindLstn);
    bool no_status = false;
    w.user_ibsta = resolve_data<int>(library, "user_ibsta", no_status);
    w.user_iberr = resolve_data<int>(library, "user_iberr", no_status);
    w.user_ibcnt = resolve_data<long>(library, "user_ibcnt", no_status);
    if (no_status) {
        // Without its status values the library cannot be used at all.
        result.ops = Driver {};
        result.os_error = ERROR_PROC_NOT_FOUND;
        return result;
    }
    d.ibsta = &read_ibsta;
    d.iberr = &read_iberr;
    d.ibcntl = &read_ibcnt;
    if (missing)
        result.os_error = ERROR_PROC_NOT_FOUND;
    return result;
}

} // namespace gpib
