// The clocks on Windows: the performance counter for the millisecond stamps
// (it does not step with the time of day), and Windows' own local time (its
// time zone setting) for the date and time of day. GetLocalTime is used
// rather than the C runtime's localtime, which reads a TZ variable in its
// own format and takes a zone name it does not know (such as Europe/Berlin)
// as UTC.
#include "base/clock.h"

#include <cstdio>
#include <windows.h>

int64_t clock_ms()
{
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // Whole seconds and the rest apart, so counts x 1000 never overflow.
    const int64_t seconds = count.QuadPart / frequency.QuadPart;
    const int64_t rest = count.QuadPart % frequency.QuadPart;
    return seconds * 1000 + rest * 1000 / frequency.QuadPart;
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
