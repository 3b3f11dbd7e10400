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

void local_start_text(char *text)
{
    SYSTEMTIME utc;
    SYSTEMTIME local;
    GetSystemTime(&utc);
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    FILETIME utc_file;
    FILETIME local_file;
    SystemTimeToFileTime(&utc, &utc_file);
    SystemTimeToFileTime(&local, &local_file);
    auto ticks = [](const FILETIME &f) {
        return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    // File times count 100 ns steps.
    const int64_t offset_minutes = (ticks(local_file) - ticks(utc_file)) / 600000000;
    format_start_text(text, local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                      local.wMilliseconds, static_cast<int>(offset_minutes));
}
