// The curve data and the preamble that describes it: the blocks of "CURVE?",
// the scale values and the fields of "WFMPRE?".
#pragma once

#include <string>

#include "instrument.h"

namespace sim
{

// The reply to "CURVE?", without header: the blocks of every data source.
std::string curve_reply(const Instrument &in, long record);

// The reply to "CURVE?" for the latest record: made afresh, or for a steady
// signal the one kept, when the settings it depends on are unchanged.
const std::string &curve_reply_of(Instrument &in);

// Scale values of one source at the current width.
struct Scale {
    double ymult, yoff, yzero, xincr, xzero;
    long pt_off;
};
Scale scale_of(const Instrument &in, Source source);

// A number in the instrument's exponent form: 1.0E-5, 4.0E-3, 0.0E0.
std::string nr3(double value);

// The preamble of a source: compound ("BYT_NR 1;BIT_NR 8;...") as WFMPRE?
// answers it, with headers in the form the settings ask for, or the bare
// values when headers are off.
std::string preamble(const Instrument &in, Source source, bool common_part);

// One preamble field of a source by its keyword (upper case, short or long
// form); false when there is no such field. name gets the field's header
// keyword in the form the settings ask for.
bool preamble_field(const Instrument &in, Source source, const std::string &keyword, std::string &value,
                    std::string &name);

} // namespace sim
