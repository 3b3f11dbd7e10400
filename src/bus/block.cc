// One IEEE 488.2 definite-length block, "#<n><length digits><data>", read
// straight into the caller's buffer and checked part by part: a block that
// is not exactly what the run expects ends the run, so no curve is ever kept
// that is not the one the instrument sent.
#include <cstdint>
#include <cstdio>

#include "base/digits.h"
#include "base/progress.h"
#include "base/run_end.h"
#include "base/shown_text.h"
#include "bus/link.h"

namespace
{

// A fault of the block's framing: said on standard error. Returns false,
// for the caller's return.
bool framing_fault(const BlockExpected &expected, const char *what)
{
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s reply is not a %ld-byte block (acquisition %d, channel %d): %s\n",
                 expected.reply, expected.length, expected.acquisition, expected.channel, what);
    return false;
}

// A failed read of one part of the block: the bus report, then a line on
// standard error naming the part. Returns false.
bool read_failed(Bus &bus, const BlockExpected &expected, const char *part)
{
    progress_hide();
    bus.link->report(bus, LinkOp::read, expected.read_failure);
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s reply (acquisition %d, channel %d): the read of the block's %s failed\n",
                 expected.reply, expected.acquisition, expected.channel, part);
    return false;
}

// One header read into a zeroed field. Returns the bytes delivered, or -1
// after the failed read is said; ended tells whether the reply ended with
// them.
long read_header(Bus &bus, const BlockExpected &expected, char *field, long count, const char *part,
                 bool &ended)
{
    for (long i = 0; i < count; ++i)
        field[i] = 0;
    long got = 0;
    if (!bus.link->read(bus, field, count, got, ended)) {
        read_failed(bus, expected, part);
        return -1;
    }
    return got;
}

// A byte as a message shows it: in quotes, escaped when not printable.
void show_byte(char *out, std::size_t size, char byte)
{
    std::snprintf(out, size, "\"%s\"", shown_text(&byte, 1).c_str());
}

} // namespace

BlockRead read_block(Bus &bus, unsigned char *buffer, const BlockExpected &expected)
{
    BlockRead seen {};
    if (!read_block_or_report(bus, buffer, expected, seen))
        release_and_end(bus, 1);
    return seen;
}

bool read_block_or_report(Bus &bus, unsigned char *buffer, const BlockExpected &expected, BlockRead &seen)
{
    seen = {};
    char what[96];
    char shown[16];
    bool ended = false;

    const long marker = read_header(bus, expected, &seen.marker, 1, "marker", ended);
    if (marker < 0)
        return false;
    if (marker < 1)
        return framing_fault(expected, "the reply is empty");
    if (seen.marker != '#') {
        show_byte(shown, sizeof shown, seen.marker);
        std::snprintf(what, sizeof what, "it starts with %s, not \"#\"", shown);
        return framing_fault(expected, what);
    }
    const long digit_byte = ended ? 0 : read_header(bus, expected, &seen.digit_byte, 1, "digit count", ended);
    if (digit_byte < 0)
        return false;
    if (digit_byte < 1)
        return framing_fault(expected, "the reply ends after its \"#\"");
    if (seen.digit_byte < '1' || seen.digit_byte > '9') {
        show_byte(shown, sizeof shown, seen.digit_byte);
        std::snprintf(what, sizeof what, "its digit count is %s, not a digit 1 to 9", shown);
        return framing_fault(expected, what);
    }
    seen.digit_count = seen.digit_byte - '0';

    // At most nine length digits: L + 1 always fits a link's count.
    static_assert(999'999'999LL + 1 <= INT32_MAX);
    char digits[10] = {};
    const long received =
        ended ? 0 : read_header(bus, expected, digits, seen.digit_count, "length digits", ended);
    if (received < 0)
        return false;
    if (received < seen.digit_count)
        return framing_fault(expected, "the reply ends inside its length digits");
    for (int i = 0; i < seen.digit_count; ++i)
        if (digits[i] < '0' || digits[i] > '9') {
            std::snprintf(what, sizeof what, "its length digits \"%s\" are not a number",
                          shown_text(digits, static_cast<std::size_t>(seen.digit_count)).c_str());
            return framing_fault(expected, what);
        }
    seen.length = static_cast<long>(leading_digits(digits, digits + received));
    if (seen.length != expected.length) {
        std::snprintf(what, sizeof what, "length %ld", seen.length);
        return framing_fault(expected, what);
    }
    if (ended)
        return framing_fault(expected, "the reply ends after its header");

    // The data and the one byte that follows it, all of them, and the reply's
    // end exactly where it belongs.
    seen.asked = seen.length + 1;
    if (!bus.link->read(bus, buffer, seen.asked, seen.stored, seen.data_ended))
        return read_failed(bus, expected, "data");
    const bool data_ended = seen.data_ended;
    if (seen.stored < seen.asked) {
        std::snprintf(what, sizeof what, "%s after %ld of its %ld bytes",
                      data_ended ? "the reply ends" : "the read stopped", seen.stored, seen.asked);
        return framing_fault(expected, what);
    }
    if (data_ended && expected.place == BlockPlace::more_follow)
        return framing_fault(expected, "the reply ends with this block; more blocks were due");
    if (!data_ended) {
        if (expected.place == BlockPlace::last)
            return framing_fault(expected, "more bytes follow the block's last byte");
        const char after = static_cast<char>(buffer[seen.length]);
        if (after != ',' && after != ';') {
            show_byte(shown, sizeof shown, after);
            std::snprintf(what, sizeof what, "%s follows its data where \",\" belongs", shown);
            return framing_fault(expected, what);
        }
    }
    return true;
}
