// The clock on Windows: the system time for the millisecond stamps, and
// Windows' own local time (its time zone setting) for the date and time of
// day. GetLocalTime is used rather than the C runtime's localtime, which
// reads a TZ variable in its own format and takes a zone name it does not
// know (such as Europe/Berlin) as UTC.
#include "base/clock.h"

#include <cstdio>
#include <windows.h>

int64_t clock_ms()
{
    // FILETIME counts 100 ns steps since 1601; move it to the Unix epoch so
    // both platforms count the same seconds.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    return static_cast<int64_t>((t.QuadPart - 116444736000000000ULL) / 10000ULL);
}

void local_date_time(char date_text[9], char time_text[9])
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    std::snprintf(date_text, 9, "%02u/%02u/%02u", static_cast<unsigned>(local.wMonth) % 100,
                  static_cast<unsigned>(local.wDay) % 100, static_cast<unsigned>(local.wYear) % 100);
    std::snprintf(time_text, 9, "%02u:%02u:%02u", static_cast<unsigned>(local.wHour) % 100,
                  static_cast<unsigned>(local.wMinute) % 100, static_cast<unsigned>(local.wSecond) % 100);
}
