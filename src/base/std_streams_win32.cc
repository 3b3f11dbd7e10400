#include "base/std_streams.h"

#include <cstdio>
#include <io.h>

void open_missing_standard_streams()
{
    // A stream without a handle (started detached, or with a handle closed).
    if (_get_osfhandle(0) < 0)
        std::freopen("NUL", "rb", stdin);
    if (_get_osfhandle(1) < 0)
        std::freopen("NUL", "wb", stdout);
    if (_get_osfhandle(2) < 0)
        std::freopen("NUL", "wb", stderr);
}
