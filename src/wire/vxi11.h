// The VXI-11 messages (VXIbus TCP/IP Instrument Protocol, VXI-11 rev 1.0):
// the core channel's procedures with their arguments and results, and the
// interrupt channel's service request. One encoding and one bounded decoding
// for both sides: zrvlog's link and the virtual instrument's server.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wire/xdr.h"

namespace wire
{

constexpr std::uint32_t VXI11_CORE_PROGRAM = 0x0607AF;  // 395183
constexpr std::uint32_t VXI11_ASYNC_PROGRAM = 0x0607B0; // 395184
constexpr std::uint32_t VXI11_INTR_PROGRAM = 0x0607B1;  // 395185
constexpr std::uint32_t VXI11_VERSION = 1;

// Core channel procedures.
constexpr std::uint32_t CREATE_LINK = 10;
constexpr std::uint32_t DEVICE_WRITE = 11;
constexpr std::uint32_t DEVICE_READ = 12;
constexpr std::uint32_t DEVICE_READSTB = 13;
constexpr std::uint32_t DEVICE_TRIGGER = 14;
constexpr std::uint32_t DEVICE_CLEAR = 15;
constexpr std::uint32_t DEVICE_REMOTE = 16;
constexpr std::uint32_t DEVICE_LOCAL = 17;
constexpr std::uint32_t DEVICE_LOCK = 18;
constexpr std::uint32_t DEVICE_UNLOCK = 19;
constexpr std::uint32_t DEVICE_ENABLE_SRQ = 20;
constexpr std::uint32_t DEVICE_DOCMD = 22;
constexpr std::uint32_t DESTROY_LINK = 23;
constexpr std::uint32_t CREATE_INTR_CHAN = 25;
constexpr std::uint32_t DESTROY_INTR_CHAN = 26;
// Interrupt channel procedure.
constexpr std::uint32_t DEVICE_INTR_SRQ = 30;

// Device_Flags bits.
constexpr std::uint32_t FLAG_WAITLOCK = 0x01;
constexpr std::uint32_t FLAG_END = 0x08;
constexpr std::uint32_t FLAG_TERMCHRSET = 0x80;

// device_read's reasons.
constexpr std::int32_t REASON_REQCNT = 0x01;
constexpr std::int32_t REASON_CHR = 0x02;
constexpr std::int32_t REASON_END = 0x04;

// Device_ErrorCode values.
constexpr std::int32_t VXI11_NO_ERROR = 0;
constexpr std::int32_t VXI11_SYNTAX_ERROR = 1;
constexpr std::int32_t VXI11_NOT_ACCESSIBLE = 3;
constexpr std::int32_t VXI11_INVALID_LINK = 4;
constexpr std::int32_t VXI11_PARAMETER_ERROR = 5;
constexpr std::int32_t VXI11_NO_CHANNEL = 6;
constexpr std::int32_t VXI11_NOT_SUPPORTED = 8;
constexpr std::int32_t VXI11_OUT_OF_RESOURCES = 9;
constexpr std::int32_t VXI11_LOCKED = 11;
constexpr std::int32_t VXI11_NO_LOCK = 12;
constexpr std::int32_t VXI11_IO_TIMEOUT = 15;
constexpr std::int32_t VXI11_IO_ERROR = 17;
constexpr std::int32_t VXI11_INVALID_ADDRESS = 21;
constexpr std::int32_t VXI11_ABORT = 23;
constexpr std::int32_t VXI11_CHANNEL_EXISTS = 29;

// The text of an error code, as the VXI-11 document names it ("I/O
// timeout"); "unknown error" for a code it does not name.
const char *vxi11_error_text(std::int32_t error);

// The most bytes a decoder accepts in a device name, an SRQ handle and the
// data of one read or write.
constexpr std::size_t DEVICE_NAME_MOST = 256;
constexpr std::size_t SRQ_HANDLE_MOST = 40;
constexpr std::size_t DATA_MOST = 0x1000000; // 16 MiB

struct CreateLinkParms {
    std::int32_t client_id = 0;
    bool lock_device = false;
    std::uint32_t lock_timeout = 0;
    std::string device;
};
struct CreateLinkResp {
    std::int32_t error = 0;
    std::int32_t link = 0;
    std::uint32_t abort_port = 0;
    std::uint32_t max_recv_size = 0;
};
struct WriteParms {
    std::int32_t link = 0;
    std::uint32_t io_timeout = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t flags = 0;
    std::string data;
};
struct WriteResp {
    std::int32_t error = 0;
    std::uint32_t size = 0;
};
struct ReadParms {
    std::int32_t link = 0;
    std::uint32_t request_size = 0;
    std::uint32_t io_timeout = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t flags = 0;
    std::uint32_t term_char = 0; // a char, sent as a 32-bit value
};
// A read's result; data is a view into the decoded record.
struct ReadResp {
    std::int32_t error = 0;
    std::int32_t reason = 0;
    std::string_view data;
};
// The arguments of readstb, trigger, clear, remote, local.
struct GenericParms {
    std::int32_t link = 0;
    std::uint32_t flags = 0;
    std::uint32_t lock_timeout = 0;
    std::uint32_t io_timeout = 0;
};
struct ReadStbResp {
    std::int32_t error = 0;
    std::uint8_t stb = 0; // a u_char, sent as a 32-bit value
};
struct EnableSrqParms {
    std::int32_t link = 0;
    bool enable = false;
    std::string handle; // at most SRQ_HANDLE_MOST bytes
};
// create_intr_chan's argument: where the instrument calls back.
struct RemoteFunc {
    std::uint32_t host_address = 0; // IPv4, host byte order
    std::uint32_t host_port = 0;    // a u_short, sent as 32 bits
    std::uint32_t program = VXI11_INTR_PROGRAM;
    std::uint32_t version = VXI11_VERSION;
    std::uint32_t family = 0; // 0 TCP, 1 UDP
};

// Encoders append; decoders read from in and leave it failed on any fault.
void put(XdrOut &out, const CreateLinkParms &v);
void put(XdrOut &out, const CreateLinkResp &v);
void put(XdrOut &out, const WriteParms &v);
void put(XdrOut &out, const WriteResp &v);
void put(XdrOut &out, const ReadParms &v);
void put(XdrOut &out, const ReadResp &v);
void put(XdrOut &out, const GenericParms &v);
void put(XdrOut &out, const ReadStbResp &v);
void put(XdrOut &out, const EnableSrqParms &v);
void put(XdrOut &out, const RemoteFunc &v);
// Device_Error (the result of clear, local, enable_srq, destroy_link, ...)
// and Device_Link (destroy_link's argument) are single 32-bit values:
// put_i32 / get_i32.

CreateLinkParms get_create_link_parms(XdrIn &in);
CreateLinkResp get_create_link_resp(XdrIn &in);
WriteParms get_write_parms(XdrIn &in);
WriteResp get_write_resp(XdrIn &in);
ReadParms get_read_parms(XdrIn &in);
ReadResp get_read_resp(XdrIn &in);
GenericParms get_generic_parms(XdrIn &in);
ReadStbResp get_read_stb_resp(XdrIn &in);
EnableSrqParms get_enable_srq_parms(XdrIn &in);
RemoteFunc get_remote_func(XdrIn &in);
// device_intr_srq's argument: the handle given to enable_srq.
std::string_view get_srq_handle(XdrIn &in);

} // namespace wire
