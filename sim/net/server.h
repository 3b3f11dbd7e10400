// zrvsim: the virtual instrument served on the network as a VXI-11 device
// and as a raw SCPI socket.
// The server's state, and the functions the files of sim/net share: each
// file is one part of the server (options and endpoints, the RPC
// connections, the portmapper, the links, the core channel, the interrupt
// channel, the network faults), all working on one Server passed by
// reference.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scenario.h"
#include "wire/portmap.h"
#include "wire/rpc.h"
#include "wire/socket.h"
#include "wire/vxi11.h"
#include "wire/xdr.h"

namespace sim::net
{

// The interrupt channel of one core connection: where the client listens
// for device_intr_srq calls.
struct IntrChannel {
    std::mutex send;           // one call on the socket at a time
    wire::Socket socket;       // open while the channel is established
    std::uint32_t program = 0; // what the client asked to be called as
    std::uint32_t version = 0;
    std::uint32_t xid = 0;
};

// One link: a device descriptor of the call set and what the network adds
// to it. Only its connection's thread changes it, except the fields the
// service request watcher shares (under Server::mutex).
struct DeviceLink {
    std::int32_t id = 0;
    int ud = -1;
    int pad = 0;
    int sad = 0;  // as ibdev takes it: 0 none, else 96 + S
    int tmo = 13; // the time-out code set on ud
    bool eot = true;
    int eos = 0; // the end-of-string mode set on ud

    // The service request watcher: its own descriptor, woken for its end by
    // closing that descriptor.
    std::thread watcher;
    int watch_ud = -1;
    std::atomic<bool> stop_watch { false };
    std::string srq_handle; // under Server::mutex
    bool srq_sent = false;  // sent and the status byte not read yet; under Server::mutex
    // A message written since the status byte was read; under Server::mutex.
    // Only a message (an *OPC, a command that sets an event) leads to a new
    // request, so until one comes the watcher need not wait on the
    // instrument, which would wake it at every call of every link.
    bool written = true;
};

// One TCP connection of the portmapper or of the core channel.
struct Connection {
    wire::Socket socket;
    std::thread thread;
    bool done = false; // its thread has ended; under Server::mutex
    std::map<std::int32_t, std::unique_ptr<DeviceLink>> links;
    IntrChannel intr;
    std::string read_buffer; // device_read's, kept from call to call (core_channel.cc)
};

// What a program's handler makes of one call.
enum class Answer {
    reply, // send the reply it wrote
    drop,  // no reply, close the connection at once
    stall, // no reply, the connection stays open
};

// A program's handler: the call's header, its arguments, and the whole
// reply (header and results) to write.
using Handler = std::function<Answer(const wire::CallHeader &, wire::XdrIn &, wire::XdrOut &)>;

// The GPIB adapter faces (adapter_face.cc): a pseudo-terminal and a TCP
// port, each serving one client at a time on a thread of its own.
struct AdapterFaces {
    std::string pty_path; // the link made to the pseudo-terminal; "" none
    int pty_master = -1;
    int pty_slave = -1; // held open so that a client's close is no hang-up
    wire::Socket listener;
    std::uint16_t tcp_port = 0;
    std::vector<std::thread> threads;
    long bytes_sent = 0; // to hosts, for adapter_lose_byte; under Server::mutex
    long reads = 0;      // ++read commands, for adapter_stall_read; under Server::mutex
    long versions = 0;   // ++ver commands, for adapter_no_ver; under Server::mutex
};

struct Server {
    Scenario scenario;
    AdapterFaces adapter;
    std::string bind_address; // "" every interface

    std::atomic<bool> stopping { false };
    std::mutex mutex; // everything below that threads share
    std::condition_variable changed;

    // ibdev and ibonl(ud, 0) one at a time: a watcher's descriptor number is
    // not given to anyone else before its watcher has ended (links.cc).
    std::mutex descriptors;

    // Endpoints.
    wire::Socket core_listener;
    std::uint16_t core_port = 0;
    wire::Socket portmap_listener; // open when serving the portmapper
    int portmap_udp = -1;          // the same on UDP, when it could be had
    std::uint16_t portmap_port = wire::PMAP_PORT;
    bool registered = false;      // with a portmapper already there
    wire::Socket socket_listener; // the raw SCPI socket face, when served
    std::vector<std::thread> listeners;

    std::vector<wire::Mapping> mappings; // the portmapper's table
    std::list<std::unique_ptr<Connection>> connections;

    std::int32_t next_link = 1;
    std::int32_t lock_owner = 0;         // the link holding the device lock, 0 none
    std::map<std::uint32_t, long> calls; // core calls so far, per procedure
};

// The most bytes of one call record: the largest write and its header.
constexpr std::size_t RECORD_MOST = 0x1000000 + 4096;
// The most a connection's buffers keep between calls. A curve read after
// curve reuses them instead of having fresh memory zeroed and faulted in
// for every reply; a rare larger call gets its memory back at once.
constexpr std::size_t KEPT_MOST = 1 << 20;
// Gives back the memory of a buffer that grew past KEPT_MOST.
inline void trim_kept(std::string &buffer)
{
    if (buffer.capacity() > KEPT_MOST)
        std::string().swap(buffer);
}
// The most connections served at once; more are closed when they come.
constexpr std::size_t CONNECTIONS_MOST = 32;

// connections.cc: accepting TCP connections, each served on a thread of its
// own by a body that returns when its peer is gone or the server stops; and
// RPC calls served on them.
using ConnectionBody = std::function<void(Server &, Connection &)>;
void accept_connections(Server &s, wire::Socket &listener, ConnectionBody body);
void accept_loop(Server &s, wire::Socket &listener, bool core);
void serve_calls(Server &s, wire::Socket &socket, const Handler &handle);
void put_success(wire::XdrOut &out, const wire::CallHeader &call);
Answer garbage_args(wire::XdrOut &out, const wire::CallHeader &call);
// PROG_UNAVAIL or PROG_MISMATCH for a call of another program or version;
// false when the call is of this one.
bool other_program(wire::XdrOut &out, const wire::CallHeader &call, std::uint32_t program,
                   std::uint32_t version);
// Ends every connection; false when some thread is still inside a call of
// the instrument (a read waiting out its time-out) after wait_ms.
bool stop_connections(Server &s, int wait_ms);

// portmapper.cc: the portmapper served here, or the registration with one
// already there.
bool serve_portmapper(Server &s, std::string &why);
bool register_core(Server &s, std::string &why);
void unregister_core(Server &s);
Answer portmap_call(Server &s, std::uint32_t peer, const wire::CallHeader &call, wire::XdrIn &in,
                    wire::XdrOut &out);
// portmap_udp.cc: the same portmapper on UDP, which some clients ask.
bool open_udp(Server &s);
void udp_loop(Server &s);
void close_udp(Server &s);

// core_channel.cc: the VXI-11 core channel's procedures.
Answer core_call(Server &s, Connection &c, const wire::CallHeader &call, wire::XdrIn &in, wire::XdrOut &out);

// links.cc: links, device names and the device lock.
std::int32_t create_link(Server &s, Connection &c, const std::string &device, bool lock,
                         std::uint32_t lock_ms, std::int32_t &link);
std::int32_t destroy_link(Server &s, Connection &c, std::int32_t link);
void destroy_links(Server &s, Connection &c);
DeviceLink *find_link(Connection &c, std::int32_t link);
// VXI11_NO_ERROR when link may use the device now (waiting for another
// link's lock up to lock_ms with FLAG_WAITLOCK), else VXI11_LOCKED.
std::int32_t await_lock(Server &s, const DeviceLink &link, std::uint32_t flags, std::uint32_t lock_ms);
std::int32_t lock_device(Server &s, const DeviceLink &link, std::uint32_t flags, std::uint32_t lock_ms);
std::int32_t unlock_device(Server &s, const DeviceLink &link);
// The GPIB time-out code of an io_timeout in milliseconds: the shortest not
// shorter than it (0, none, past the longest).
int timeout_code(std::uint32_t ms);
// The descriptor's time-out, END mode and end-of-string mode as a call needs them.
void set_timeout(DeviceLink &l, std::uint32_t io_timeout_ms);
void set_eot(DeviceLink &l, bool eot);
void set_eos(DeviceLink &l, int eos);

// interrupt_channel.cc: the interrupt channel and the service request watchers.
std::int32_t create_intr_chan(Connection &c, const wire::RemoteFunc &where);
std::int32_t destroy_intr_chan(Connection &c);
std::int32_t enable_srq(Server &s, Connection &c, DeviceLink &l, bool enable, const std::string &handle);
void stop_watch(Server &s, DeviceLink &l);
void status_byte_read(Server &s, DeviceLink &l);
// Notes a message written on the link, for its watcher.
void message_written(Server &s, DeviceLink &l);

// socket_face.cc: the raw SCPI socket face. Listens on port (0: one the
// system picks) and starts its accepting thread; false with why.
bool open_socket_face(Server &s, std::uint16_t port, std::string &why);

// net_faults.cc: the scenario's network faults.
const NetFault *net_fault(Server &s, std::uint32_t procedure);
bool is_core_procedure(std::uint32_t procedure);
// The results of procedure carrying only error (zero for everything else).
void put_error_result(wire::XdrOut &out, std::uint32_t procedure, std::int32_t error);

// adapter_face.cc: the GPIB adapter faces. open prints a line for each
// ("prologix pty PATH", "prologix tcp PORT"); tcp_port -1 for none.
bool open_adapter_faces(Server &s, const std::string &pty_path, long tcp_port);
void start_adapter_faces(Server &s);
void stop_adapter_faces(Server &s);

} // namespace sim::net
