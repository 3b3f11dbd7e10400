// ONC RPC version 2 messages (RFC 5531): the call and reply headers, with
// AUTH_NONE credentials only. The procedure's own arguments or results
// follow the header in the same record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/xdr.h"

namespace wire
{

// The three ways a reply's header can fail, and success.
enum class ReplyStatus {
    success,      // accepted, SUCCESS: the results follow
    not_accepted, // accepted with another accept_stat (PROG_UNAVAIL, ...)
    denied,       // MSG_DENIED (RPC_MISMATCH or AUTH_ERROR)
    malformed,    // not a reply, another xid, or a header that does not parse
};

// accept_stat values.
constexpr std::uint32_t SUCCESS = 0;
constexpr std::uint32_t PROG_UNAVAIL = 1;
constexpr std::uint32_t PROG_MISMATCH = 2;
constexpr std::uint32_t PROC_UNAVAIL = 3;
constexpr std::uint32_t GARBAGE_ARGS = 4;
constexpr std::uint32_t SYSTEM_ERR = 5;

// A call's header.
struct CallHeader {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
};

// Appends a call header (CALL, RPC version 2, AUTH_NONE credentials and
// verifier) to out; the arguments go after it.
void put_call(XdrOut &out, const CallHeader &call);

// The bytes of an accepted reply's header with an empty verifier (xid,
// type, reply_stat, verifier flavour and length, accept_stat): where the
// results start in nearly every reply.
constexpr std::size_t PLAIN_REPLY_HEADER = 24;

// Reads a reply header for xid. On success the reader stands at the
// results. detail holds the accept_stat or reject_stat of a failed one.
ReplyStatus get_reply(XdrIn &in, std::uint32_t xid, std::uint32_t &detail);

// Reads a call header (the server side): false when the record is not an
// RPC version 2 call or its credentials or verifier exceed 400 bytes. On
// true the reader stands at the arguments.
bool get_call(XdrIn &in, CallHeader &call);

// Appends an accepted reply header with the accept_stat (AUTH_NONE
// verifier); for SUCCESS the results go after it, for PROG_MISMATCH the
// low and high versions.
void put_accepted_reply(XdrOut &out, std::uint32_t xid, std::uint32_t accept_stat);

// Text naming a failed reply for messages ("program unavailable", ...).
std::string reply_status_text(ReplyStatus status, std::uint32_t detail);

} // namespace wire
