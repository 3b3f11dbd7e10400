#include "base/clock.h"

#include <cstdio>
#include <ctime>
#include <time.h>

int64_t clock_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void local_date_time(char date_text[9], char time_text[9])
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::snprintf(date_text, 9, "%02u/%02u/%02u", static_cast<unsigned>((local.tm_mon + 1)) % 100,
                  static_cast<unsigned>(local.tm_mday) % 100, static_cast<unsigned>(local.tm_year) % 100);
    std::snprintf(time_text, 9, "%02u:%02u:%02u", static_cast<unsigned>(local.tm_hour) % 100,
                  static_cast<unsigned>(local.tm_min) % 100, static_cast<unsigned>(local.tm_sec) % 100);
}

void local_start_text(char *text)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::time_t seconds = now.tv_sec;
    std::tm local {};
    localtime_r(&seconds, &local);
    format_start_text(text, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
                      static_cast<int>(local.tm_gmtoff / 60));
}
