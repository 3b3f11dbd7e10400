#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/log_run.h"

void format_start_text(char *text, int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int offset_minutes)
{
    // Each field within its digits, so the text always fits.
    auto field = [](int value, unsigned most) { return static_cast<unsigned>(std::abs(value)) % most; };
    const unsigned offset = field(offset_minutes, 6000);
    // Formatted whole first: the compiler cannot see that it fits.
    char whole[64];
    std::snprintf(whole, sizeof whole, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02u:%02u", field(year, 10000),
                  field(month, 100), field(day, 100), field(hour, 100), field(minute, 100),
                  field(second, 100), field(millisecond, 1000), offset_minutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    const std::size_t length = std::min(std::strlen(whole), std::size_t { START_TEXT_BYTES - 1 });
    std::memcpy(text, whole, length);
    text[length] = '\0';
}
