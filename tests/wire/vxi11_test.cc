// The VXI-11 messages: each structure encoded and decoded back over a table
// of values, every shorter cut of each failing, one layout checked by hand,
// and the fields narrower than the 32 bits they travel in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "wire/vxi11.h"
#include "wire_test_util.h"

namespace wire
{

// The fields of each structure, for comparing a decoded one with the one sent.
auto fields(const CreateLinkParms &v)
{
    return std::tie(v.client_id, v.lock_device, v.lock_timeout, v.device);
}
auto fields(const CreateLinkResp &v) { return std::tie(v.error, v.link, v.abort_port, v.max_recv_size); }
auto fields(const WriteParms &v) { return std::tie(v.link, v.io_timeout, v.lock_timeout, v.flags, v.data); }
auto fields(const WriteResp &v) { return std::tie(v.error, v.size); }
auto fields(const ReadParms &v)
{
    return std::tie(v.link, v.request_size, v.io_timeout, v.lock_timeout, v.flags, v.term_char);
}
auto fields(const ReadResp &v) { return std::tie(v.error, v.reason, v.data); }
auto fields(const GenericParms &v) { return std::tie(v.link, v.flags, v.lock_timeout, v.io_timeout); }
auto fields(const ReadStbResp &v) { return std::tie(v.error, v.stb); }
auto fields(const EnableSrqParms &v) { return std::tie(v.link, v.enable, v.handle); }
auto fields(const RemoteFunc &v)
{
    return std::tie(v.host_address, v.host_port, v.program, v.version, v.family);
}

} // namespace wire

namespace
{

using namespace wire;
using wire_test::hex;

struct Case {
    std::string what;
    std::string bytes;                    // a value encoded
    std::function<bool(XdrIn &)> decodes; // decodes it and compares with the value
};

template <typename T> Case sample(const std::string &what, const T &v, T (*get)(XdrIn &))
{
    XdrOut out;
    put(out, v);
    return Case { what, out.bytes, [v, get](XdrIn &in) { return fields(get(in)) == fields(v); } };
}

Case srq_handle_sample(const std::string &handle)
{
    XdrOut out;
    put_opaque(out, handle);
    return Case { "srq handle of " + std::to_string(handle.size()), out.bytes,
                  [handle](XdrIn &in) { return get_srq_handle(in) == handle; } };
}

const std::string BINARY("\0\x01\xff\x80\n", 5);

std::vector<Case> samples()
{
    return {
        sample("create_link parms", CreateLinkParms { 1, false, 10000, "inst0" }, get_create_link_parms),
        sample("create_link parms, locking, empty name", CreateLinkParms { -7, true, 0xffffffff, "" },
               get_create_link_parms),
        sample("create_link parms, longest name",
               CreateLinkParms { 0, false, 0, std::string(DEVICE_NAME_MOST, 'g') }, get_create_link_parms),
        sample("create_link resp", CreateLinkResp { VXI11_NO_ERROR, 3, 0xffff, 0x100000 },
               get_create_link_resp),
        sample("create_link resp, refused", CreateLinkResp { VXI11_OUT_OF_RESOURCES, -1, 0, 0 },
               get_create_link_resp),
        sample("write parms", WriteParms { 3, 2000, 0, FLAG_END, "*IDN?\n" }, get_write_parms),
        sample("write parms, binary", WriteParms { -3, 0xffffffff, 1, FLAG_WAITLOCK, BINARY },
               get_write_parms),
        sample("write parms, no data", WriteParms { 0, 0, 0, 0, "" }, get_write_parms),
        sample("write resp", WriteResp { VXI11_IO_TIMEOUT, 0xfffffffe }, get_write_resp),
        sample("read parms", ReadParms { 3, 0x100000, 2000, 0, FLAG_TERMCHRSET, '\n' }, get_read_parms),
        sample("read resp", ReadResp { VXI11_NO_ERROR, REASON_END, "1.5E-3\n" }, get_read_resp),
        sample("read resp, binary", ReadResp { VXI11_NO_ERROR, REASON_REQCNT | REASON_CHR, BINARY },
               get_read_resp),
        sample("read resp, error", ReadResp { VXI11_IO_ERROR, 0, "" }, get_read_resp),
        sample("generic parms", GenericParms { 3, FLAG_WAITLOCK, 5000, 1000 }, get_generic_parms),
        sample("readstb resp", ReadStbResp { VXI11_NO_ERROR, 0xff }, get_read_stb_resp),
        sample("readstb resp, error", ReadStbResp { VXI11_INVALID_LINK, 0 }, get_read_stb_resp),
        sample("enable_srq parms", EnableSrqParms { 3, true, std::string(SRQ_HANDLE_MOST, 'h') },
               get_enable_srq_parms),
        sample("enable_srq parms, off", EnableSrqParms { 3, false, "" }, get_enable_srq_parms),
        sample("remote func", RemoteFunc { 0xc0a80102, 0xffff, VXI11_INTR_PROGRAM, VXI11_VERSION, 0 },
               get_remote_func),
        sample("remote func, udp", RemoteFunc { 0x7f000001, 1024, 1, 2, 1 }, get_remote_func),
        srq_handle_sample("srq0"),
        srq_handle_sample(std::string(SRQ_HANDLE_MOST, 's')),
    };
}

TEST(Vxi11, EachStructureDecodesBackToWhatWasEncoded)
{
    for (const Case &c : samples()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bytes.size() % 4, 0u);
        XdrIn in = xdr_reader(c.bytes);
        EXPECT_TRUE(c.decodes(in));
        EXPECT_TRUE(in.ok);
        EXPECT_EQ(in.left, 0u) << "the decoder reads the whole encoding";
    }
}

TEST(Vxi11, EveryShorterCutOfAStructureFailsTheReader)
{
    for (const Case &c : samples()) {
        SCOPED_TRACE(c.what);
        for (std::size_t size = 0; size < c.bytes.size(); ++size) {
            XdrIn in = xdr_reader(std::string_view(c.bytes).substr(0, size));
            c.decodes(in);
            EXPECT_FALSE(in.ok) << "cut to " << size;
        }
    }
}

TEST(Vxi11, CreateLinkParmsAreLaidOutInTheDocumentsOrder)
{
    // clientId, lockDevice, lock_timeout, then device as a string.
    XdrOut out;
    put(out, CreateLinkParms { 0x1234, true, 10000, "inst0" });
    EXPECT_EQ(out.bytes, hex("00 00 12 34  00 00 00 01  00 00 27 10  00 00 00 05  69 6e 73 74  30 00 00 00"));
}

TEST(Vxi11, ReadParmsCarryTheTermCharAsAFullWordLast)
{
    XdrOut out;
    put(out, ReadParms { 1, 256, 2, 3, FLAG_TERMCHRSET, '\n' });
    EXPECT_EQ(out.bytes, hex("00 00 00 01  00 00 01 00  00 00 00 02  00 00 00 03  00 00 00 80  00 00 00 0a"));
}

struct Refused {
    const char *what;
    std::string bytes;
    std::function<void(XdrIn &)> decode;
};

TEST(Vxi11, ValuesBeyondWhatAFieldHoldsFailTheReader)
{
    const std::string name = std::string(DEVICE_NAME_MOST + 1, 'n') + "   ";
    const std::string handle = std::string(SRQ_HANDLE_MOST + 1, 'h') + "   ";
    const Refused cases[] = {
        { "status byte of 0x100", hex("00 00 00 00  00 00 01 00"), [](XdrIn &in) { get_read_stb_resp(in); } },
        { "abort port of 0x10000", hex("00 00 00 00  00 00 00 01  00 01 00 00  00 00 04 00"),
          [](XdrIn &in) { get_create_link_resp(in); } },
        { "callback port of 0x10000", hex("7f 00 00 01  00 01 00 00  00 06 07 b1  00 00 00 01  00 00 00 00"),
          [](XdrIn &in) { get_remote_func(in); } },
        { "address family 2", hex("7f 00 00 01  00 00 04 00  00 06 07 b1  00 00 00 01  00 00 00 02"),
          [](XdrIn &in) { get_remote_func(in); } },
        { "lockDevice of 2", hex("00 00 00 01  00 00 00 02  00 00 00 00  00 00 00 00"),
          [](XdrIn &in) { get_create_link_parms(in); } },
        { "enable of 2", hex("00 00 00 01  00 00 00 02  00 00 00 00"),
          [](XdrIn &in) { get_enable_srq_parms(in); } },
        { "device name of 257 bytes", hex("00 00 00 01  00 00 00 00  00 00 00 00  00 00 01 01") + name,
          [](XdrIn &in) { get_create_link_parms(in); } },
        { "srq handle of 41 bytes", hex("00 00 00 01  00 00 00 01  00 00 00 29") + handle,
          [](XdrIn &in) { get_enable_srq_parms(in); } },
        { "interrupt's handle of 41 bytes", hex("00 00 00 29") + handle,
          [](XdrIn &in) { get_srq_handle(in); } },
        { "read data beyond 16 MiB",
          hex("00 00 00 00  00 00 00 04  01 00 00 01") +
              std::string(0x1000004, 'd'), // NOLINT(bugprone-string-constructor): past the bound on purpose
          [](XdrIn &in) { get_read_resp(in); } },
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.what);
        XdrIn in = xdr_reader(c.bytes);
        c.decode(in);
        EXPECT_FALSE(in.ok);
    }
}

TEST(Vxi11, AFailedDecodeGivesTheDefaults)
{
    std::string bytes = hex("00 00 00 0f  00 00 00 03  00 01 00 00  00 00 04 00");
    XdrIn in = xdr_reader(bytes);
    CreateLinkResp r = get_create_link_resp(in);
    EXPECT_FALSE(in.ok);
    EXPECT_EQ(fields(r), fields(CreateLinkResp {}));
}

TEST(Vxi11, ErrorCodesHaveTheirNamesAndOthersAreUnknown)
{
    EXPECT_STREQ(vxi11_error_text(VXI11_IO_TIMEOUT), "I/O timeout");
    EXPECT_STREQ(vxi11_error_text(VXI11_NO_ERROR), "no error");
    for (std::int32_t code : { 2, 7, 30, -1 })
        EXPECT_STREQ(vxi11_error_text(code), "unknown error") << code;
}

} // namespace
