// The clocks the run uses. One file per platform implements them.
#pragma once

#include <cstdint>

// Milliseconds of a clock that only goes forward, from an unspecified start:
// for times elapsed (the rate, the progress line). A step of the time of day
// (a clock set by hand or by time synchronisation) does not move it.
int64_t clock_ms();

// The local date as "MM/DD/YY" and the local time of day as "HH:MM:SS",
// from the time of day (the wall clock); each buffer holds 9 bytes.
void local_date_time(char date_text[9], char time_text[9]);

// The local date and time of day now, as ISO 8601 with milliseconds and
// the zone's offset from UTC ("2026-12-31T21:30:00.123+01:00"): when an
// acquisition started, for the index file. text holds START_TEXT_BYTES.
void local_start_text(char *text);

// The text of local_start_text from its parts: the offset in minutes east
// of UTC.
void format_start_text(char *text, int year, int month, int day, int hour, int minute, int second,
                       int millisecond, int offset_minutes);
