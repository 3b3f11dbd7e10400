// The waveform preamble as the instrument writes it: ';'-separated
// "KEYWORD value" pairs, keywords in any case, long or short form, with or
// without a header path (":WFMPRE:", ":WFMPRE:CH1:"), string values quoted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace view
{

struct PreambleField {
    std::string keyword; // upper case, path removed, short forms made long
    std::string value;   // quotes removed, doubled quotes made single
};

using Preamble = std::vector<PreambleField>;

// The text without leading and trailing blanks (spaces, tabs, CR, LF).
std::string_view trim_blanks(std::string_view text);

// The whole text (blanks around it allowed, a leading + too) as a finite
// number of that type (float or double); false when it is none.
template <typename Number> bool parse_decimal(std::string_view text, Number &value);

// Splits the text into fields. Never fails: text that is no pair becomes a
// field with an empty value, which no lookup below asks for.
Preamble parse_preamble(std::string_view text);

// The first field of that (long, upper-case) keyword, or nullptr.
const PreambleField *find_field(const Preamble &preamble, std::string_view keyword);

// How the curve block's bytes make samples.
struct SampleFormat {
    int bytes = 1;          // BYT_NR: 1 or 2
    bool is_signed = true;  // BN_FMT RI (else RP)
    bool msb_first = false; // BYT_OR MSB (else LSB)
};

// What turns sample i with value s into a point:
//   x = (i - pt_off) * xincr + xzero,  y = (s - yoff) * ymult + yzero.
// The scale values are held as 32-bit floats, exactly as the logger holds
// the ones it queries, so both programs compute the same doubles.
struct ScaleValues {
    float ymult = 0, yoff = 0, yzero = 0, xincr = 0, xzero = 0;
    int32_t pt_off = 0;
};

// Reads the sample format and the scale values. The block length (data
// bytes) helps when BYT_NR is missing. On failure returns false with what
// is wrong in error.
bool read_sample_format(const Preamble &preamble, long block_bytes, SampleFormat &format, std::string &error);
bool read_scale_values(const Preamble &preamble, ScaleValues &scale, std::string &error);

// The power of ten of the last non-zero digit of a decimal number as
// written ("4.0E-3": -3, "1.5625E-5": -9, "250": 1). False for zero or text
// that is no number.
bool last_digit_exponent(std::string_view number, int &exponent);

} // namespace view
