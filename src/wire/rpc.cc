#include "wire/rpc.h"

namespace wire
{

namespace
{

constexpr std::uint32_t CALL = 0;
constexpr std::uint32_t REPLY = 1;
constexpr std::uint32_t RPC_VERSION = 2;
constexpr std::uint32_t MSG_ACCEPTED = 0;
constexpr std::uint32_t MSG_DENIED = 1;
constexpr std::uint32_t RPC_MISMATCH = 0;
constexpr std::uint32_t AUTH_ERROR = 1;
constexpr std::uint32_t AUTH_NONE = 0;
// The most bytes of an authentication body (opaque_auth's body<400>).
constexpr std::size_t AUTH_BODY_MOST = 400;

void put_auth_none(XdrOut &out)
{
    put_u32(out, AUTH_NONE);
    put_opaque(out, {});
}

// Any flavour is read past: a server that wants none still has to step over
// the credentials a client chose to send.
void skip_auth(XdrIn &in)
{
    get_u32(in);
    get_opaque(in, AUTH_BODY_MOST);
}

} // namespace

void put_call(XdrOut &out, const CallHeader &call)
{
    put_u32(out, call.xid);
    put_u32(out, CALL);
    put_u32(out, RPC_VERSION);
    put_u32(out, call.program);
    put_u32(out, call.version);
    put_u32(out, call.procedure);
    put_auth_none(out); // credentials
    put_auth_none(out); // verifier
}

ReplyStatus get_reply(XdrIn &in, std::uint32_t xid, std::uint32_t &detail)
{
    detail = 0;
    std::uint32_t got_xid = get_u32(in);
    std::uint32_t type = get_u32(in);
    if (!in.ok || got_xid != xid || type != REPLY)
        return ReplyStatus::malformed;
    std::uint32_t stat = get_u32(in);
    if (stat == MSG_ACCEPTED) {
        skip_auth(in);
        std::uint32_t accept_stat = get_u32(in);
        if (!in.ok || accept_stat > SYSTEM_ERR)
            return ReplyStatus::malformed;
        if (accept_stat == SUCCESS)
            return ReplyStatus::success;
        detail = accept_stat;
        if (accept_stat == PROG_MISMATCH) {
            get_u32(in); // lowest and highest versions supported
            get_u32(in);
        }
        return in.ok ? ReplyStatus::not_accepted : ReplyStatus::malformed;
    }
    if (stat == MSG_DENIED) {
        std::uint32_t reject_stat = get_u32(in);
        if (reject_stat == RPC_MISMATCH) {
            get_u32(in);
            get_u32(in);
        } else if (reject_stat == AUTH_ERROR) {
            get_u32(in); // auth_stat
        } else {
            return ReplyStatus::malformed;
        }
        detail = reject_stat;
        return in.ok ? ReplyStatus::denied : ReplyStatus::malformed;
    }
    return ReplyStatus::malformed;
}

bool get_call(XdrIn &in, CallHeader &call)
{
    call.xid = get_u32(in);
    std::uint32_t type = get_u32(in);
    std::uint32_t version = get_u32(in);
    call.program = get_u32(in);
    call.version = get_u32(in);
    call.procedure = get_u32(in);
    skip_auth(in); // credentials
    skip_auth(in); // verifier
    return in.ok && type == CALL && version == RPC_VERSION;
}

void put_accepted_reply(XdrOut &out, std::uint32_t xid, std::uint32_t accept_stat)
{
    put_u32(out, xid);
    put_u32(out, REPLY);
    put_u32(out, MSG_ACCEPTED);
    put_auth_none(out);
    put_u32(out, accept_stat);
}

std::string reply_status_text(ReplyStatus status, std::uint32_t detail)
{
    switch (status) {
    case ReplyStatus::success:
        return "success";
    case ReplyStatus::not_accepted:
        switch (detail) {
        case PROG_UNAVAIL:
            return "program unavailable";
        case PROG_MISMATCH:
            return "program version unsupported";
        case PROC_UNAVAIL:
            return "procedure unavailable";
        case GARBAGE_ARGS:
            return "arguments not understood";
        case SYSTEM_ERR:
            return "system error on the server";
        }
        return "call not accepted (" + std::to_string(detail) + ")";
    case ReplyStatus::denied:
        if (detail == RPC_MISMATCH)
            return "RPC version unsupported";
        if (detail == AUTH_ERROR)
            return "authentication refused";
        return "call denied (" + std::to_string(detail) + ")";
    case ReplyStatus::malformed:
        break;
    }
    return "malformed reply";
}

} // namespace wire
