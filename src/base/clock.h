// The system clock as the run uses it. One file per platform implements it.
#pragma once

#include <cstdint>

// Whole seconds x 1000 + milliseconds of the current time.
int64_t clock_ms();

// The local date as "MM/DD/YY" and the local time of day as "HH:MM:SS";
// each buffer holds 9 bytes.
void local_date_time(char date_text[9], char time_text[9]);
