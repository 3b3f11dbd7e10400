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

// Every connect and call is bounded: by the link's time-out (the bus's:
// 10 s as the GPIB link's code 13, or what --timeout chose), which is also
// the device's own for its I/O, and a little more for the network to bring
// its answer.
constexpr int VXI11_NETWORK_MS = 1000;

// Why the latest failed operation failed, for the report.
struct Vxi11Failure {
    const char *operation = ""; // "device_write", "connect", ...
    std::int32_t error = 0;     // the VXI-11 error code; 0: none given
    std::string why;            // what the network or the RPC layer said
};

struct Vxi11State : LinkState {
    std::string host;
    std::string device;
    // The io_timeout each call sends and each wait's; each connect's, send's
    // and reply's; whether --timeout chose it, and its name for messages
    // ("the time-out", "the time-out of 3 s").
    int io_timeout_ms = DEFAULT_TIMEOUT_MS;
    int call_timeout_ms = DEFAULT_TIMEOUT_MS + VXI11_NETWORK_MS;
    bool timeout_chosen = false;
    std::string timeout_named = "the time-out";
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

// A fresh state for the bus, its time-outs from the bus's.
Vxi11State &start_vxi11_state(Bus &bus, const Resource &resource);

// What a connect that timed out says: "timed out", or with --timeout the
// time-out it had.
std::string connect_timed_out(const Vxi11State &s);

// Connects to the core channel (the portmapper asked for its port); false
// with s.failure set.
bool connect_core(Vxi11State &s);

// create_link for the device name (no lock): false with s.failure set;
// s.link and s.max_recv_size on true.
bool create_link(Vxi11State &s, const std::string &device);

// destroy_link of the link made, the failure kept as it was.
void destroy_link(Vxi11State &s);

// --scan (vxi11_scan.cc).
int vxi11_scan(Bus &bus, const Resource &resource);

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
