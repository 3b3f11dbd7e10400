// One IEEE 488.2 definite-length block, "#<n><length digits><data>", read
// straight into the caller's buffer.
#include <cstdint>

#include "base/digits.h"
#include "bus/bus.h"
#include "bus/driver_call.h"

namespace
{

// One unchecked header read into a zeroed field; returns the bytes delivered.
long read_header(int device, char *field, long count)
{
    for (long i = 0; i < count; ++i)
        field[i] = 0;
    read_response(device, field, count);
    return delivered_bytes(count);
}

// A block longer than its buffer: the rest of it is read and dropped, so the
// next block of the reply starts where the reader expects it.
void discard_block_rest(const Instrument &instrument, long remaining, const char *failure)
{
    char scratch[4096];
    while (remaining > 0) {
        const long count =
            remaining < static_cast<long>(sizeof scratch) ? remaining : static_cast<long>(sizeof scratch);
        const int status = read_response(instrument.device, scratch, count);
        if (status & gpib::ERR)
            abort_run(failure, instrument.device, instrument.board);
        const long received = gpib::ibcntl();
        if ((status & gpib::END) || received <= 0)
            return;
        remaining -= received;
    }
}

} // namespace

BlockRead read_block(const Instrument &instrument, unsigned char *buffer, long buffer_bytes,
                     const char *failure)
{
    BlockRead seen {};
    read_header(instrument.device, &seen.marker, 1);
    read_header(instrument.device, &seen.digit_byte, 1);
    seen.digit_count = (seen.digit_byte >= '0' && seen.digit_byte <= '9') ? seen.digit_byte - '0' : 0;

    // At most nine length digits: L + 1 always fits the driver's count.
    static_assert(999'999'999LL + 1 <= INT32_MAX);
    char length_digits[9];
    const long received =
        seen.digit_count > 0 ? read_header(instrument.device, length_digits, seen.digit_count) : 0;
    seen.length = static_cast<long>(leading_digits(length_digits, length_digits + received));

    // The data and the one byte that follows it.
    const long total = seen.length + 1;
    seen.asked = total < buffer_bytes ? total : buffer_bytes;
    seen.data_status = read_response(instrument.device, buffer, seen.asked);
    if (seen.data_status & gpib::ERR)
        abort_run(failure, instrument.device, instrument.board);
    seen.stored = delivered_bytes(seen.asked);
    if (total > seen.asked && !(seen.data_status & gpib::END) && gpib::ibcntl() == seen.asked) {
        discard_block_rest(instrument, total - seen.asked, failure);
        seen.rest_dropped = true;
    }
    return seen;
}
