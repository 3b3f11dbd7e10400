// ONC RPC headers: a call laid out by hand from RFC 5531's message
// definition, and every way a reply's header can come back.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "wire/rpc.h"
#include "wire_test_util.h"

namespace
{

using namespace wire;
using wire_test::hex;

// xid 0x12345678, CALL, RPC version 2, program 100000, version 2,
// procedure 3, AUTH_NONE credentials and verifier (flavour 0, empty body).
const std::string GETPORT_CALL = hex("12 34 56 78  00 00 00 00  00 00 00 02"
                                     "00 01 86 a0  00 00 00 02  00 00 00 03"
                                     "00 00 00 00  00 00 00 00"
                                     "00 00 00 00  00 00 00 00");

TEST(RpcCall, HeaderIsLaidOutAsTheMessageDefinitionSays)
{
    XdrOut out;
    put_call(out, CallHeader { 0x12345678, 100000, 2, 3 });
    EXPECT_EQ(out.bytes, GETPORT_CALL);
}

TEST(RpcCall, ServerReadsTheHeaderAndStandsAtTheArguments)
{
    const std::string bytes = GETPORT_CALL + hex("00 00 00 2a");
    XdrIn in = xdr_reader(bytes);
    CallHeader call;
    ASSERT_TRUE(get_call(in, call));
    EXPECT_EQ(call.xid, 0x12345678u);
    EXPECT_EQ(call.program, 100000u);
    EXPECT_EQ(call.version, 2u);
    EXPECT_EQ(call.procedure, 3u);
    EXPECT_EQ(get_u32(in), 42u);
}

TEST(RpcCall, ServerStepsOverCredentialsOfAnotherFlavour)
{
    // AUTH_SYS (1) credentials of 8 bytes, then an AUTH_NONE verifier.
    std::string call = hex("00 00 00 01  00 00 00 00  00 00 00 02  00 06 07 af  00 00 00 01  00 00 00 0a"
                           "00 00 00 01  00 00 00 08  01 02 03 04 05 06 07 08"
                           "00 00 00 00  00 00 00 00  00 00 00 2a");
    XdrIn in = xdr_reader(call);
    CallHeader header;
    ASSERT_TRUE(get_call(in, header));
    EXPECT_EQ(header.program, 0x0607afu);
    EXPECT_EQ(header.procedure, 10u);
    EXPECT_EQ(get_u32(in), 42u);
}

TEST(RpcCall, ServerRefusesWhatIsNotAVersionTwoCall)
{
    std::string too_long_credentials = GETPORT_CALL.substr(0, 28) + hex("00 00 01 91") +
                                       std::string(404, '\0') + hex("00 00 00 00  00 00 00 00");
    const std::pair<const char *, std::string> cases[] = {
        { "a reply", GETPORT_CALL.substr(0, 4) + hex("00 00 00 01") + GETPORT_CALL.substr(8) },
        { "RPC version 3", GETPORT_CALL.substr(0, 8) + hex("00 00 00 03") + GETPORT_CALL.substr(12) },
        { "credentials of 401 bytes", too_long_credentials },
        { "no verifier", GETPORT_CALL.substr(0, 32) },
    };
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        XdrIn in = xdr_reader(bytes);
        CallHeader call;
        EXPECT_FALSE(get_call(in, call));
    }
}

struct Reply {
    const char *what;
    std::string bytes;
    ReplyStatus status;
    std::uint32_t detail;
};

// Replies to xid 7; each that parses is followed by the word 0x2a.
TEST(RpcReply, HeaderCases)
{
    const std::string xid = hex("00 00 00 07  00 00 00 01"); // xid 7, REPLY
    const std::string accepted = xid + hex("00 00 00 00  00 00 00 00  00 00 00 00");
    const std::string denied = xid + hex("00 00 00 01");
    const std::string more = hex("00 00 00 2a");
    const Reply cases[] = {
        { "success", accepted + hex("00 00 00 00") + more, ReplyStatus::success, 0 },
        { "success behind a verifier with a body",
          xid + hex("00 00 00 00  00 00 00 01  00 00 00 03  61 62 63 00  00 00 00 00") + more,
          ReplyStatus::success, 0 },
        { "another xid",
          hex("00 00 00 08  00 00 00 01  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00") + more,
          ReplyStatus::malformed, 0 },
        { "a call, not a reply", hex("00 00 00 07  00 00 00 00") + GETPORT_CALL.substr(8),
          ReplyStatus::malformed, 0 },
        { "program unavailable", accepted + hex("00 00 00 01") + more, ReplyStatus::not_accepted,
          PROG_UNAVAIL },
        { "version mismatch, with low and high",
          accepted + hex("00 00 00 02  00 00 00 01  00 00 00 03") + more, ReplyStatus::not_accepted,
          PROG_MISMATCH },
        { "version mismatch without low and high", accepted + hex("00 00 00 02"), ReplyStatus::malformed, 0 },
        { "procedure unavailable", accepted + hex("00 00 00 03") + more, ReplyStatus::not_accepted,
          PROC_UNAVAIL },
        { "garbage arguments", accepted + hex("00 00 00 04") + more, ReplyStatus::not_accepted,
          GARBAGE_ARGS },
        { "system error", accepted + hex("00 00 00 05") + more, ReplyStatus::not_accepted, SYSTEM_ERR },
        { "an accept status beyond the list", accepted + hex("00 00 00 06") + more, ReplyStatus::malformed,
          0 },
        { "denied, RPC version mismatch", denied + hex("00 00 00 00  00 00 00 02  00 00 00 02") + more,
          ReplyStatus::denied, 0 },
        { "denied, authentication error", denied + hex("00 00 00 01  00 00 00 01") + more,
          ReplyStatus::denied, 1 },
        { "denied for a reason beyond the list", denied + hex("00 00 00 02  00 00 00 01"),
          ReplyStatus::malformed, 0 },
        { "a reply status beyond the list", xid + hex("00 00 00 02  00 00 00 00"), ReplyStatus::malformed,
          0 },
        { "verifier body beyond 400 bytes",
          xid + hex("00 00 00 00  00 00 00 01  00 00 01 94") + std::string(404, 0), ReplyStatus::malformed,
          0 },
        { "cut short after the xid", hex("00 00 00 07"), ReplyStatus::malformed, 0 },
        { "garbage", hex("13 37 00"), ReplyStatus::malformed, 0 },
    };
    for (const Reply &c : cases) {
        SCOPED_TRACE(c.what);
        XdrIn in = xdr_reader(c.bytes);
        std::uint32_t detail = 99;
        EXPECT_EQ(get_reply(in, 7, detail), c.status);
        if (c.status != ReplyStatus::malformed) {
            EXPECT_EQ(detail, c.detail);
            EXPECT_EQ(get_u32(in), 0x2au) << "the reader stands past the header";
            EXPECT_TRUE(in.ok);
        }
    }
}

TEST(RpcReply, AcceptedReplyIsLaidOutAsTheMessageDefinitionSays)
{
    XdrOut out;
    put_accepted_reply(out, 0x01020304, PROC_UNAVAIL);
    EXPECT_EQ(out.bytes, hex("01 02 03 04  00 00 00 01  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 03"));
}

TEST(RpcReply, FailedRepliesAreToldApartInText)
{
    const std::pair<ReplyStatus, std::uint32_t> cases[] = {
        { ReplyStatus::not_accepted, PROG_UNAVAIL },
        { ReplyStatus::not_accepted, PROG_MISMATCH },
        { ReplyStatus::not_accepted, PROC_UNAVAIL },
        { ReplyStatus::not_accepted, GARBAGE_ARGS },
        { ReplyStatus::not_accepted, SYSTEM_ERR },
        { ReplyStatus::denied, 0 },
        { ReplyStatus::denied, 1 },
        { ReplyStatus::malformed, 0 },
    };
    std::set<std::string> texts;
    for (const auto &[status, detail] : cases)
        texts.insert(reply_status_text(status, detail));
    EXPECT_EQ(texts.size(), std::size(cases));
}

} // namespace
