// The scenario: what the virtual instrument is and how it misbehaves, read
// from a small text file (README "The virtual instrument" lists the settings).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace sim
{

enum class Model { generic, zrv2, zrv8, zrv3 };

// One operation failing on its n-th call (every call when nth is 0).
struct Fault {
    std::string op; // "ibwrt", "ibrd", ...
    long nth = 1;
    std::string text; // ibwrt only: count just the writes of exactly this text
    bool text_set = false;
    int ibsta = 0x8000;
    int iberr = 0;
    long ibcntl = 0;
};

// The reply to a message ending in `match` replaced by `text`, verbatim.
struct ReplyOverride {
    std::string match;
    std::string text;
    long nth = 0; // 0: every such message
};

// A fault of the network server (zrvsim) on the nth call of a VXI-11 core
// procedure (every call when nth is 0): no reply and the connection closed
// (drop), no reply and the connection left open (stall), or a reply with a
// VXI-11 error code and nothing done (error).
struct NetFault {
    enum class Kind { drop, stall, error };
    Kind kind = Kind::drop;
    std::string procedure; // "create_link", "device_read", ...
    long nth = 1;
    int error = 0; // the code of an error
};

// The default max_recv_size of zrvsim's links: what a client may send in one write.
constexpr long NET_MAX_RECV_DEFAULT = 0x100000;

// A device name that ibfind opens, and the primary address it opens at.
struct DeviceName {
    std::string name;
    int pad = 0;
};

struct Scenario {
    Model model = Model::generic;
    std::string board_name = "GPIB0"; // what ibfind opens as board 0
    std::vector<DeviceName> devices;  // device names ibfind knows, on board 0
    int address = 1;                  // the instrument's primary address; -1: none on the bus
    std::string id;                   // identification text; empty: the model's own
    long record_length = 500;         // points, 500 to 100000
    double acquire_seconds = 0.002;
    double bus_rate = 0;         // bytes per second; 0: unlimited
    double time_scale = 1;       // every duration is multiplied by it
    bool trace_all_data = false; // trace lines show every byte read, not the first 160
    bool no_srq = false;         // the instrument never requests service
    bool steady_signal = false;  // every acquisition shows the first one's signal
    int poll_byte = -1;          // -1: the serial poll answers the status byte
    long poll_nth = 0;           // which poll answers poll_byte (0: every poll)
    int length_digits = 0;       // 0: as many as the length needs; else padded with zeros
    long block_delta = 0;        // bytes a block carries beyond (or short of) what it announces
    std::vector<Fault> faults;
    std::vector<ReplyOverride> replies;
    std::vector<NetFault> net_faults;         // zrvsim only
    long net_max_recv = NET_MAX_RECV_DEFAULT; // zrvsim only
    // zrvsim's GPIB adapter faces only, counted over the server's life:
    long adapter_no_ver = -1;    // the n-th ++ver gets no answer (0: every one; -1: none)
    long adapter_lose_byte = 0;  // the n-th byte sent to the host is lost (0: none)
    long adapter_stall_read = 0; // the n-th ++read reads nothing and sends nothing (0: none)
};

// A call a fault can hit, by the name a fault and the trace give it
// (fault_operations.cc holds the one table of them).
struct FaultOperation {
    const char *name;
    const char *also = nullptr; // a call made through this one, which counts as it
    bool by_text = false;       // text= may count just the calls that write one text
};

// Every call a fault can name, in the manual page's order.
std::span<const FaultOperation> fault_operations();

// The call a fault names as name; null for none.
const FaultOperation *fault_operation(const std::string &name);

// Whether name is a VXI-11 core procedure a network fault can hit.
bool is_net_procedure(const std::string &name);

// The model's identification text (without the reply header "ID ").
std::string model_id(Model model);

// Family 2 models answer "XZERO?" and report the first point's time in XZERO.
bool is_family_2(Model model);

// Parses a scenario text. On a bad line gives false and, in error, a message
// naming the file and the line ("FILE:LINE: ...").
bool parse_scenario(const std::string &text, const std::string &file_name, Scenario &scenario,
                    std::string &error);

// Decodes the escapes of a quoted scenario or trace text: \n \r \t \\ \" \xHH.
// Gives false on a bad escape.
bool unescape(const std::string &text, std::string &out);

// The reverse, for the trace: printable ASCII stays, the rest is escaped.
std::string escape(const char *data, long size);

} // namespace sim
