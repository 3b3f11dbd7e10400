// Loads the Linux GPIB driver library by its soname, so the dynamic loader's
// normal search (LD_LIBRARY_PATH included) finds it.
#include "bus/gpib.h"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>

namespace gpib
{

namespace
{

constexpr const char *library_name = "libgpib.so.0";

// Status values exported as data by libraries without the thread functions.
int *data_ibsta = nullptr;
int *data_iberr = nullptr;
long *data_ibcntl = nullptr;
int read_data_ibsta() { return *data_ibsta; }
int read_data_iberr() { return *data_iberr; }
long read_data_ibcntl() { return *data_ibcntl; }

template <typename Fn> void resolve(void *library, const char *name, Fn &slot, bool &missing)
{
    slot = reinterpret_cast<Fn>(dlsym(library, name));
    if (!slot) {
        std::fprintf(stderr, "zrvlog: the GPIB driver %s has no operation %s\n", library_name, name);
        missing = true;
    }
}

// The thread function where the library has it, else its exported data.
template <typename Fn, typename Data>
Fn resolve_status(void *library, const char *function, const char *data, Data *&data_slot, Fn reader)
{
    if (auto fn = reinterpret_cast<Fn>(dlsym(library, function)))
        return fn;
    data_slot = static_cast<Data *>(dlsym(library, data));
    if (data_slot)
        return reader;
    std::fprintf(stderr, "zrvlog: the GPIB driver %s has neither %s nor %s\n", library_name, function, data);
    return nullptr;
}

} // namespace

LoadedDriver load_platform_driver()
{
    LoadedDriver result {};
    errno = 0;
    void *library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        result.os_error = errno != 0 ? errno : ENOENT;
        const char *why = dlerror();
        std::fprintf(stderr, "zrvlog: cannot load the GPIB driver %s: %s\n", library_name,
                     why ? why : "unknown reason");
        std::fputs("zrvlog: install and configure linux-gpib (board GPIB0), or name the folder "
                   "of a libgpib.so.0 in LD_LIBRARY_PATH\n",
                   stderr);
        return result;
    }
    bool missing = false;
    Driver &d = result.ops;
    resolve(library, "ibfind", d.ibfind, missing);
    resolve(library, "ibdev", d.ibdev, missing);
    resolve(library, "ibclr", d.ibclr, missing);
    resolve(library, "ibsre", d.ibsre, missing);
    resolve(library, "ibwrt", d.ibwrt, missing);
    resolve(library, "ibrd", d.ibrd, missing);
    resolve(library, "ibwait", d.ibwait, missing);
    resolve(library, "ibrsp", d.ibrsp, missing);
    resolve(library, "ibloc", d.ibloc, missing);
    resolve(library, "ibonl", d.ibonl, missing);
    // Only --scan needs these, so their absence is not told here.
    d.ibask = reinterpret_cast<decltype(d.ibask)>(dlsym(library, "ibask"));
    d.FindLstn = reinterpret_cast<decltype(d.FindLstn)>(dlsym(library, "FindLstn"));
    d.ibsta = resolve_status(library, "ThreadIbsta", "ibsta", data_ibsta, &read_data_ibsta);
    d.iberr = resolve_status(library, "ThreadIberr", "iberr", data_iberr, &read_data_iberr);
    d.ibcntl = resolve_status(library, "ThreadIbcntl", "ibcntl", data_ibcntl, &read_data_ibcntl);
    if (!d.ibsta || !d.iberr || !d.ibcntl) {
        // Without its status values the library cannot be used at all.
        result.ops = Driver {};
    }
    if (missing || !d.ibsta)
        result.os_error = ENOENT;
    return result;
}

} // namespace gpib
