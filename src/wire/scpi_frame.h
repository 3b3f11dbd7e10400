// Where a message on a raw SCPI socket ends. A program message or a reply
// ends at a line feed, except inside a definite-length block
// ("#<n><length digits><data>"), whose data is taken by its length and may
// hold any byte. Both sides of the socket frame with it: zrvlog's socket link
// its replies, the virtual instrument's socket face the messages it is sent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wire
{

struct ScpiFrame {
    enum class At {
        text,         // between the parts of the message
        quoted,       // inside a string, '...' or "..."
        block_count,  // after "#": the digit count comes next
        block_length, // among the length digits
        block_data,   // inside the data: length bytes left
    } at = At::text;
    char quote = 0;           // the string's quote
    int digits_left = 0;      // length digits still to come
    std::uint64_t length = 0; // the length as read so far, then the data left
    bool query = false;       // a "?" outside strings and blocks so far
    std::uint64_t blocks = 0; // blocks whose data was taken whole
};

// Scans up to count bytes of data as the next bytes of the message. Gives
// how many it took: all of them, or fewer when the message ended with the
// last one taken (ended then true). A line feed inside a string still ends
// the message: on a socket it is the one end mark. A "#" that no digit 1 to 9
// and its length digits follow is text; "#0" (a block of no stated length)
// is text up to the line feed. The caller starts the next message with a
// fresh frame.
std::size_t scan_frame(ScpiFrame &frame, const unsigned char *data, std::size_t count, bool &ended);

} // namespace wire
