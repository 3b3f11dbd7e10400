// zrvsim's GPIB adapter: one client's session (adapter_session.cc), the
// "++" commands and the data of one byte stream turned into calls of the
// call set on a device descriptor at the address the client sets, the
// replies and the answers sent back through the face's send.
#pragma once

#include <functional>
#include <string>

#include "server.h"

namespace sim::net
{

struct AdapterSession {
    Server *server = nullptr;
    std::function<bool(const std::string &)> send; // false: the host is gone
    int ud = -1;                                   // the device at pad, sad
    int pad = 0;
    int sad = 0; // 0 none, else 96 to 126
    // The settings a client may change, as the adapter powers on.
    int mode = 1;
    bool auto_read = false;
    bool eoi = true;
    int eos = 0; // 0 CR LF, 1 CR, 2 LF, 3 nothing added to a message
    bool eot_enable = false;
    int eot_char = 0;
    int read_tmo_ms = 500;
    // The line being taken in: a command or data, escapes undone.
    std::string line;
    bool escaped = false;                         // the byte before was an unescaped ESC
    std::size_t first_escape = std::string::npos; // where the line's first escaped byte stands
};

// Opens the session's descriptor at the scenario's address.
void start_session(Server &s, AdapterSession &a, std::function<bool(const std::string &)> send);
// Takes bytes from the host; false once the host can no longer be sent to.
bool session_input(AdapterSession &a, const char *data, std::size_t count);
void end_session(AdapterSession &a);

} // namespace sim::net
