// The durations --every takes: a number with its unit, rounded to the
// millisecond, within 1 ms and 7 days.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/log_run.h"
#include "run/duration.h"

namespace
{

struct DurationCase {
    const char *text;
    int64_t ms; // 0: refused
};

const DurationCase CASES[] = {
    { "500ms", 500 },
    { "10s", 10000 },
    { "1min", 60000 },
    { "2h", 7200000 },
    { "1.5min", 90000 },
    { "0.25s", 250 },
    { "1ms", 1 },
    { "1.4ms", 1 },
    { ".5s", 500 },
    { "168h", 604800000 },
    { "0.4ms", 0 },
    { "0s", 0 },
    { "169h", 0 },
    { "10", 0 },
    { "s", 0 },
    { "1.s", 1000 },
    { "10 s", 0 },
    { "10S", 0 },
    { "-1s", 0 },
    { "1e3ms", 0 },
    { "1m", 0 },
    { "", 0 },
    { "99999999999999999999h", 0 },
};

TEST(Duration, TextToMilliseconds)
{
    for (const DurationCase &c : CASES)
        EXPECT_EQ(duration_ms(c.text), c.ms) << '"' << c.text << '"';
}

// The index file's time: ISO 8601 with milliseconds and the zone's offset,
// west of UTC too, every field within its digits.
TEST(StartText, IsoWithZone)
{
    char text[START_TEXT_BYTES];
    format_start_text(text, 2026, 12, 31, 21, 30, 0, 123, 60);
    EXPECT_STREQ(text, "2026-12-31T21:30:00.123+01:00");
    format_start_text(text, 2027, 1, 2, 3, 4, 5, 6, -570);
    EXPECT_STREQ(text, "2027-01-02T03:04:05.006-09:30");
    format_start_text(text, 2026, 6, 1, 0, 0, 0, 0, 0);
    EXPECT_STREQ(text, "2026-06-01T00:00:00.000+00:00");
}

} // namespace
