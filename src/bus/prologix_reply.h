// Inside the GPIB adapter link: what the adapter's bytes mean. The adapter
// passes the instrument's reply on without marking its end, so the link
// finds it itself: at a line feed, except inside a definite-length block
// ("#<n><length><data>"), whose data is counted past whatever bytes it
// holds. The adapter's own answers (++ver, ++srq, ++spoll) are one line
// each. Pure functions of bytes, so the fuzz harness drives them alone.
#pragma once

#include <cstddef>
#include <string>

// Where a reply's scan stands.
struct ReplyScan {
    enum class State { text, marker, digits, data, ended } state = State::text;
    int digits_left = 0; // length digits still to come
    long length = 0;     // the block's length, as its digits so far give it
    long data_left = 0;  // data bytes still to come
};

// Takes bytes of the reply from data, at most count, stopping just after
// the reply's last byte: gives how many it took. scan.state is ended once
// that byte has been taken.
std::size_t scan_reply(ReplyScan &scan, const unsigned char *data, std::size_t count);

// One answer line of the adapter without its CR LF (or LF) end.
std::string answer_line(const std::string &line);

// The ++ver answer names a GPIB adapter: a line of printable text that says
// "GPIB" (any case), as the adapters and their clones answer.
bool is_adapter_version(const std::string &line);

// ++srq's answer: "0" or "1". false for anything else.
bool parse_srq(const std::string &line, bool &asserted);

// ++spoll's answer: the status byte in decimal, 0 to 255.
bool parse_status_byte(const std::string &line, int &byte);

// The bytes of a message as the adapter must get them: ESC, CR, LF and "+"
// each after an ESC, and the one unescaped line feed that ends it.
std::string escaped_message(const char *data, long count);
