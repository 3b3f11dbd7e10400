// The instrument families: every way one family differs from another, as
// one row of a table. identify_instrument chooses the row once, from the
// identification reply, and keeps its code in run.family; the phases read
// the row through family_of.
#pragma once

#include <cstdint>

#include "base/log_run.h"

// The scale query's last field, what it holds and how x is formed from it.
enum class XOrigin {
    pt_off, // "PT_OFF?": the trigger point, a whole number; x = (n - pt_off) * xincr
    xzero,  // "XZERO?": the time of the first point; x = n * xincr + xzero
};

struct Family {
    int32_t code;               // kept in run.family
    const char *markers[2];     // texts in the identification reply that choose it (case-sensitive)
    bool four_channel_source_8; // source 8 acquires CH1 to CH4 together, four curves an acquisition
    XOrigin x_origin;
    bool one_byte_y_adds_yzero; // y of one-byte samples: (s - yoff) * ymult, plus yzero when set
                                // (two-byte samples always add it)
    int x_digits;               // digits after the point of x,
    int x_digits_long_record;   // and of x when the record is longer than 15000 bytes
    int y_digits_one_byte;      // digits after the point of y, one-byte samples
    int y_digits_two_byte;      // and two-byte samples
};

// The family the identification reply names: the first row, in the table's
// order, with a marker in the text; the generic family when none has one.
const Family &identify_family(const char *id_text);

// The row of run.family; the generic row for a code the table lacks.
const Family &family_of(const LogRun &run);
