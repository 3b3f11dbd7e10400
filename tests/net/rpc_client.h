// A small RPC and VXI-11 client over the wire library, for the tests that
// talk to zrvsim byte by byte: one call at a time, each reply's header
// checked, the results left to decode.
#pragma once

#include <cstdint>
#include <string>

#include "wire/socket.h"
#include "wire/vxi11.h"
#include "wire/xdr.h"

namespace nettest
{

struct Client {
    wire::Socket socket;
    std::uint32_t xid = 0;
    Client() = default;
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;
    ~Client() { wire::close_socket(socket); }
};

bool connect(Client &c, std::uint16_t port);

// What a call came to.
enum class Got {
    results,      // a successful reply: results holds what follows its header
    not_accepted, // accepted with another accept_stat (in detail)
    closed,       // the server closed the connection
    timed_out,    // no reply within the time
    bad,          // a reply that does not parse, or another failure
};

struct Reply {
    Got got = Got::bad;
    std::uint32_t detail = 0;
    std::string results; // the bytes after the header
};

// One call and its reply (args: the encoded arguments).
Reply call(Client &c, std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
           const std::string &args, int timeout_ms = 10000);
Reply core_call(Client &c, std::uint32_t procedure, const std::string &args, int timeout_ms = 10000);

// The core channel's procedures with their results decoded. A failed call
// gives error -1 (its Got in got, when asked for).
wire::CreateLinkResp create_link(Client &c, const std::string &device, Got *got = nullptr);
wire::WriteResp device_write(Client &c, std::int32_t link, const std::string &data,
                             std::uint32_t flags = wire::FLAG_END, std::uint32_t io_timeout = 2000);
// The read's data is copied out into data.
wire::ReadResp device_read(Client &c, std::int32_t link, std::string &data,
                           std::uint32_t request_size = 100000, std::uint32_t io_timeout = 2000,
                           int timeout_ms = 10000, Got *got = nullptr);
wire::ReadStbResp device_readstb(Client &c, std::int32_t link);
// A procedure whose result is one Device_Error, with its arguments.
std::int32_t error_call(Client &c, std::uint32_t procedure, const std::string &args, Got *got = nullptr);
std::string generic_args(std::int32_t link, std::uint32_t flags = 0);
std::string link_arg(std::int32_t link);

// The text of the instrument's identification query reply, "" on failure.
std::string query(Client &c, std::int32_t link, const std::string &message);

} // namespace nettest
