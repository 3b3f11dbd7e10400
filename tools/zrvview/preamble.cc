/*
 * Turns preamble text into keyword fields and reads typed values out of them. parse_preamble must
 * run first: it brings each keyword to one upper-case long spelling, so the readers can look
 * fields up by exact comparison. The two readers, read_sample_format and read_scale_values, then
 * reset their output, fill it from the fields found, and stop with a reason in error when a value
 * is unusable. After a failure the output may be partly filled. Nothing is kept between calls.
 */
#include "preamble.h"

#include <charconv>
#include <cmath>

namespace view
{
namespace
{

// Keywords the viewer reads, each with the length of its short form (the
// upper-case part of the instrument's spelling: BYT_Nr, YMUlt, XINcr ...).
// Any form from the short one to the long one is accepted.
struct Keyword {
    const char *name;
    std::size_t short_length;
};
// Each short length is long enough to tell its keyword from the others (BYT_N from BYT_O, PT_F
// from PT_O), so no accepted form fits two entries and their order doesn't matter. A new entry
// must keep this.
constexpr Keyword KEYWORDS[] = {
    { "BYT_NR", 5 }, { "BIT_NR", 5 }, { "ENCDG", 3 }, { "BN_FMT", 4 }, { "BYT_OR", 5 }, { "NR_PT", 4 },
    { "WFID", 3 },   { "PT_FMT", 4 }, { "XINCR", 3 }, { "PT_OFF", 4 }, { "XZERO", 3 },  { "XUNIT", 3 },
    { "YMULT", 3 },  { "YZERO", 3 },  { "YOFF", 3 },  { "YUNIT", 3 },
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Drops everything up to the last colon, then looks for a keyword the word is a long enough
// beginning of: ":WFMPRE:CH1:ymu" gives "YMULT", while "YM" is too short and stays "YM". Unknown
// words are returned in upper case rather than refused.
std::string canonical_keyword(std::string_view word)
{
    std::size_t colon = word.rfind(':');
    if (colon != std::string_view::npos)
        word.remove_prefix(colon + 1);
    std::string upper(word);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    for (const Keyword &k : KEYWORDS) {
        std::string_view name = k.name;
        if (upper.size() >= k.short_length && upper.size() <= name.size() &&
            name.substr(0, upper.size()) == upper)
            return std::string(name);
    }
    return upper;
}

// A quoted string loses its quotes; a doubled quote inside stands for one.
std::string unquote(std::string_view v)
{
    if (v.empty() || (v.front() != '"' && v.front() != '\''))
        return std::string(v);
    char q = v.front();
    v.remove_prefix(1);
    // The closing quote may be missing, as in a cut-off preamble; the rest is then taken as it is.
    if (!v.empty() && v.back() == q)
        v.remove_suffix(1);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        out += v[i];
        if (v[i] == q && i + 1 < v.size() && v[i + 1] == q)
            ++i;
    }
    return out;
}

// Blank segments add nothing, so a trailing or doubled ';' leaves no empty field. The keyword ends
// at the first blank and all after it is the value, inner blanks included.
void add_field(Preamble &preamble, std::string_view segment)
{
    segment = trim_blanks(segment);
    if (segment.empty())
        return;
    std::size_t end = 0;
    while (end < segment.size() && !is_blank(segment[end]))
        ++end;
    preamble.push_back(
        { canonical_keyword(segment.substr(0, end)), unquote(trim_blanks(segment.substr(end))) });
}

bool parse_int(std::string_view text, int32_t &value)
{
    // Reading through a float admits integers written like "1.0E3". The limit of 2e9 lies below
    // the int32_t maximum of 2147483647, so the conversion below can't overflow.
    float f = 0;
    if (!parse_decimal(text, f) || std::fabs(f) > 2e9f)
        return false;
    value = int32_t(std::lround(f));
    return true;
}

// Only value is folded to upper case; word must be given in upper case already.
bool upper_equals(const std::string &value, std::string_view word)
{
    std::string_view v = trim_blanks(value);
    if (v.size() != word.size())
        return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

std::string not_a_number(const char *keyword, const std::string &value)
{
    return std::string("preamble's ") + keyword + " is not a number: \"" + value + "\"";
}

} // namespace

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading '+', hence its removal. Comparing end refuses trailing text such as
// "12V", and isfinite refuses the "inf" and "nan" that from_chars accepts. Value may have been
// changed even when the result is false.
template <typename Number> bool parse_decimal(std::string_view text, Number &value)
{
    text = trim_blanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}
// The template's body is visible only here, so the types other sources use must be instantiated
// here; another type would fail to link.
template bool parse_decimal(std::string_view, float &);
template bool parse_decimal(std::string_view, double &);

Preamble parse_preamble(std::string_view text)
{
    Preamble preamble;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Inside quotes a ';' is text, and so is the other kind of quote: "a;b" stays in one
        // field.
        if (quote) {
            if (c == quote)
                quote = 0; // a doubled quote closes and reopens
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            add_field(preamble, text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last field needs no ';' after it. An unclosed quote makes everything from its field
    // onward one field.
    add_field(preamble, text.substr(start));
    return preamble;
}

// The pointer refers into preamble and holds only while that vector is unchanged.
const PreambleField *find_field(const Preamble &preamble, std::string_view keyword)
{
    for (const PreambleField &f : preamble)
        if (f.keyword == keyword)
            return &f;
    return nullptr;
}

// Absent fields keep the defaults of SampleFormat; present ones must hold a supported value.
bool read_sample_format(const Preamble &preamble, long block_bytes, SampleFormat &format, std::string &error)
{
    format = SampleFormat {};
    if (const PreambleField *f = find_field(preamble, "ENCDG"); f && !upper_equals(f->value, "BIN")) {
        error = "curve encoding ENCDG " + f->value + " is not binary";
        return false;
    }
    if (const PreambleField *f = find_field(preamble, "PT_FMT"); f && !upper_equals(f->value, "Y")) {
        error = "point format PT_FMT " + f->value + " is not supported (only Y)";
        return false;
    }
    int32_t bytes = 0;
    if (const PreambleField *f = find_field(preamble, "BYT_NR")) {
        if (!parse_int(f->value, bytes)) {
            error = not_a_number("BYT_NR", f->value);
            return false;
        }
    } else if (const PreambleField *n = find_field(preamble, "NR_PT")) {
        int32_t points = 0;
        // 5000 bytes for 2500 points give 2 bytes per point. A division with a remainder leaves
        // bytes at 0, reported below as a missing BYT_NR.
        if (parse_int(n->value, points) && points > 0 && block_bytes % points == 0)
            bytes = int32_t(block_bytes / points);
    }
    if (bytes == 0) {
        error = "preamble lacks BYT_NR";
        return false;
    }
    if (bytes != 1 && bytes != 2) {
        error = "BYT_NR " + std::to_string(bytes) + " is not supported (only 1 or 2 bytes per point)";
        return false;
    }
    format.bytes = bytes;
    if (const PreambleField *f = find_field(preamble, "BN_FMT")) {
        if (upper_equals(f->value, "RP")) {
            format.is_signed = false;
        } else if (!upper_equals(f->value, "RI")) {
            error = "binary format BN_FMT " + f->value + " is not supported (only RI or RP)";
            return false;
        }
    }
    if (const PreambleField *f = find_field(preamble, "BYT_OR")) {
        if (upper_equals(f->value, "MSB")) {
            format.msb_first = true;
        } else if (!upper_equals(f->value, "LSB")) {
            error = "byte order BYT_OR " + f->value + " is neither LSB nor MSB";
            return false;
        }
    }
    return true;
}

bool read_scale_values(const Preamble &preamble, ScaleValues &scale, std::string &error)
{
    scale = ScaleValues {};
    struct Wanted {
        const char *keyword;
        float *value;
        bool needed;
    };
    const Wanted floats[] = {
        { "YMULT", &scale.ymult, true }, { "YOFF", &scale.yoff, true },    { "YZERO", &scale.yzero, false },
        { "XINCR", &scale.xincr, true }, { "XZERO", &scale.xzero, false },
    };
    // Missing keywords are gathered so that one message names them all, whereas a malformed number
    // ends the reading at once.
    std::string missing;
    for (const Wanted &w : floats) {
        const PreambleField *f = find_field(preamble, w.keyword);
        if (!f) {
            if (w.needed)
                missing += std::string(missing.empty() ? "" : ", ") + w.keyword;
            continue;
        }
        if (!parse_decimal(f->value, *w.value)) {
            error = not_a_number(w.keyword, f->value);
            return false;
        }
    }
    const PreambleField *pt_off = find_field(preamble, "PT_OFF");
    if (pt_off && !parse_int(pt_off->value, scale.pt_off)) {
        error = not_a_number("PT_OFF", pt_off->value);
        return false;
    }
    // The horizontal position comes from either; a missing one counts as 0.
    if (!pt_off && !find_field(preamble, "XZERO"))
        missing += std::string(missing.empty() ? "" : ", ") + "PT_OFF or XZERO";
    if (!missing.empty()) {
        error = "preamble lacks " + missing;
        return false;
    }
    return true;
}

// Counts digits from 0 and places the last non-zero one relative to the point. "1.5625E-5" has one
// digit before the point, its last non-zero digit at index 4 and power -5: 1 - 1 - 4 - 5 = -9.
// Exponent is left alone on failure.
bool last_digit_exponent(std::string_view number, int &exponent)
{
    number = trim_blanks(number);
    std::size_t i = 0;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        ++i;
    int digits = 0, before_point = -1, last_nonzero = -1;
    for (; i < number.size(); ++i) {
        char c = number[i];
        if (c == '.' && before_point < 0) {
            before_point = digits;
        } else if (c >= '0' && c <= '9') {
            if (c != '0')
                last_nonzero = digits;
            ++digits;
        } else {
            break;
        }
    }
    // Without a point, all digits stand before it: "250" gives 3 - 1 - 1 + 0 = 1.
    if (before_point < 0)
        before_point = digits;
    int power = 0;
    if (i < number.size()) {
        // A second point also ends the digit loop and is refused here, like any other stray
        // character.
        if (number[i] != 'e' && number[i] != 'E')
            return false;
        std::string_view e = number.substr(i + 1);
        if (!e.empty() && e.front() == '+')
            e.remove_prefix(1);
        auto [end, ec] = std::from_chars(e.data(), e.data() + e.size(), power);
        if (ec != std::errc() || end != e.data() + e.size())
            return false;
    }
    if (digits == 0 || last_nonzero < 0)
        return false;
    exponent = before_point - 1 - last_nonzero + power;
    return true;
}

} // namespace view
