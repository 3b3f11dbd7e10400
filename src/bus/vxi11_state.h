// Inside the VXI-11 link: what an open link keeps, and the calls its files
// share (vxi11_call.cc: one RPC on a channel; vxi11_link.cc: the link's
// operations; vxi11_interrupt.cc: the service request).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bus/link.h"
#include "wire/record.h"
#include "wire/socket.h"
#include "wire/xdr.h"

// Every connect and call is bounded: the device's own time-out for its I/O
// (as the GPIB link's code 13, 10 s), and a little more for the network to
// bring its answer.
constexpr int VXI11_IO_TIMEOUT_MS = 10000;
constexpr int VXI11_CALL_TIMEOUT_MS = VXI11_IO_TIMEOUT_MS + 1000;

// Why the latest failed operation failed, for the report.
struct Vxi11Failure {
    const char *operation = ""; // "device_write", "connect", ...
    std::int32_t error = 0;     // the VXI-11 error code; 0: none given
    std::string why;            // what the network or the RPC layer said
};

struct Vxi11State : LinkState {
    std::string host;
    std::string device;
    wire::Socket core;          // the core channel; closed once it fails
    wire::ReadAhead core_ahead; // what the core channel gave ahead of a reply
    std::uint32_t xid = 0x5a520000;
    std::int32_t link = 0;
    bool linked = false;
    std::uint32_t max_recv_size = 0;
    std::string record; // the latest reply record, reused

    // The service request: the listener the instrument calls back on, the
    // channel it made, or polling where no channel could be had.
    wire::Socket listener;
    wire::Socket interrupt;
    wire::ReadAhead interrupt_ahead;
    bool polling = false;
    std::string srq_handle;
    bool have_pending_byte = false; // a polled status byte not yet handed out
    char pending_byte = 0;

    Vxi11Failure failure;
};

inline Vxi11State &vxi11_state(Bus &bus) { return static_cast<Vxi11State &>(*bus.state); }

// One RPC on the core channel: the call record out, the reply record in,
// its header checked. On true, results stands at the procedure's results
// (a view into s.record). On false s.failure says why; a channel that lost
// its connection or timed out is closed, since what follows on it could
// belong to the call that failed. A spill (its at counted from the start
// of the results) takes that stretch of the reply out of s.record; it is
// put back when the reply's header is not the plain one it assumes.
bool rpc_call(Vxi11State &s, std::uint32_t program, std::uint32_t procedure, const wire::XdrOut &arguments,
              wire::XdrIn &results, const char *operation, wire::Spill *spill = nullptr);

// A core channel call whose results start with a Device_ErrorCode, as all
// but create_intr_chan's do: false on a failed call or a nonzero code.
bool core_call(Vxi11State &s, std::uint32_t procedure, const wire::XdrOut &arguments, wire::XdrIn &results,
               const char *operation, wire::Spill *spill = nullptr);

// A core channel call that takes Device_GenericParms (readstb, clear,
// local, ...) on the link, with the link's time-out.
bool generic_call(Vxi11State &s, std::uint32_t procedure, wire::XdrIn &results, const char *operation);

// device_readstb: the instrument's status byte into byte.
bool read_status_byte(Vxi11State &s, char &byte);

// Records a failure that is not an RPC's: false, for returning.
bool failed(Vxi11State &s, const char *operation, const std::string &why, std::int32_t error = 0);

// The core channel's port from the host's portmapper.
bool find_core_port(Vxi11State &s, std::uint16_t &port);

// The service request channel: set up after the link (false: polling, said
// once on standard error), and the wait for one request within the link's
// time-out.
void start_service_requests(Bus &bus);
Wait wait_for_service_request(Bus &bus);
void stop_service_requests(Vxi11State &s);
