// What the wire tests share: bytes written as hex the way the RFCs lay them
// out, and a connected pair of sockets over loopback.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "wire/record.h"
#include "wire/socket.h"

namespace wire
{

// Outcomes by name in a failed expectation.
inline void PrintTo(Io io, std::ostream *os)
{
    const char *names[] = { "ok", "timed_out", "closed", "failed" };
    *os << names[static_cast<int>(io)];
}
inline void PrintTo(RecordRead r, std::ostream *os)
{
    const char *names[] = { "ok", "timed_out", "closed", "failed", "too_long", "bad_mark" };
    *os << names[static_cast<int>(r)];
}

} // namespace wire

namespace wire_test
{

// "00 00 00 09 73 69" -> the bytes; spaces and '|' only separate.
inline std::string hex(const char *text)
{
    std::string out;
    int high = -1;
    for (const char *p = text; *p != '\0'; ++p) {
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(*p))
                    ? *p - '0'
                    : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

// A listener on 127.0.0.1 and one connection through it: near (the
// connecting side) and far (the accepted side).
class Loopback : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(wire::start_sockets(why)) << why;
        ASSERT_EQ(wire::listen_tcp(listener, "127.0.0.1", 0, why), wire::Io::ok) << why;
        port = wire::local_port(listener);
        ASSERT_NE(port, 0);
        ASSERT_EQ(wire::connect_tcp(near, "127.0.0.1", port, 5000, why), wire::Io::ok) << why;
        ASSERT_EQ(wire::accept_tcp(listener, far, 5000, why), wire::Io::ok) << why;
    }
    void TearDown() override
    {
        wire::close_socket(near);
        wire::close_socket(far);
        wire::close_socket(listener);
    }

    wire::Socket listener, near, far;
    std::uint16_t port = 0;
};

} // namespace wire_test
