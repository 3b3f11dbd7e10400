// Inside the GPIB adapter link: what an open link keeps, and the byte stream
// its files share (prologix_stream.cc: the serial port or the TCP
// connection, with the link's time-out; prologix_link.cc: the operations).
#pragma once

#include <string>

#include "bus/link.h"
#include "bus/prologix_reply.h"
#include "wire/deadline.h"
#include "wire/serial.h"
#include "wire/socket.h"

// The adapter's TCP port, and the serial rate (its USB side ignores it).
constexpr int PROLOGIX_TCP_PORT = 1234;
constexpr long PROLOGIX_BAUD = 115200;
// The longest inter-character time-out the adapter takes (++read_tmo_ms).
constexpr int PROLOGIX_READ_TMO_MOST_MS = 3000;
// How long the first ++ver waits before it is asked again: a USB adapter
// may restart as its port opens and lose what came meanwhile.
constexpr int PROLOGIX_VER_FIRST_MS = 3000;
// The pause between two ++srq questions while an acquisition runs.
constexpr int PROLOGIX_SRQ_POLL_MS = 5;

// Why the latest failed exchange failed, for the report.
struct PrologixFailure {
    const char *operation = ""; // "++read", "write", "++ver", ...
    std::string why;
};

struct PrologixState : LinkState {
    bool serial = false; // a serial port, else a TCP connection
    wire::SerialPort port;
    wire::Socket socket;
    std::string where; // the device or host:port, for messages
    int pad = 1;
    int sad = 0; // 0 none, else 96 to 126
    // The link's time-out, the one place it is kept (set before the stream
    // opens): the whole of one exchange, a connection, a reply from its
    // ++read to its last byte, a write, a wait for the end of an acquisition.
    int timeout_ms = 10000;

    // What came from the adapter and was not taken yet, and the reply being
    // read: asked for with ++read and not yet at its end.
    std::string ahead;
    std::size_t ahead_at = 0;
    bool reading = false;
    ReplyScan scan;
    wire::Deadline reply_deadline; // the reply being read must end by then
    long reply_taken = 0;          // bytes of it taken so far
    // A reply or an answer that timed out may still come: before the next
    // command the adapter must have been silent for its own time-out.
    bool late_bytes_due = false;
    int read_tmo_ms = PROLOGIX_READ_TMO_MOST_MS; // as the adapter was told
    bool lost = false;                           // the stream failed: nothing more is sent on it

    PrologixFailure failure;
};

inline PrologixState &prologix_state(Bus &bus) { return static_cast<PrologixState &>(*bus.state); }

// Records a failure: false, for returning.
bool prologix_failed(PrologixState &s, const char *operation, const std::string &why);

// Opens the stream the resource names; false with s.failure set.
bool open_stream(PrologixState &s, const Resource &resource);
void close_stream(PrologixState &s);

// Sends bytes within the time-out; false with s.failure set (operation
// names the exchange).
bool send_bytes(PrologixState &s, const std::string &bytes, const char *operation);

// Reads what has come into s.ahead (which holds nothing untaken), waiting
// up to ms; false on a time-out or a failure, with s.failure set. A time-out
// leaves late bytes due.
bool receive_more(PrologixState &s, int ms, const char *operation);

// Throws away what came before a new command: the rest of a reply still
// being read (up to its end, within the time-out), after a time-out all
// the adapter sends until it has been silent for its own inter-character
// time-out, and whatever else it has sent, so that no stale byte passes
// for the next reply.
bool discard_stale(PrologixState &s);

// One answer line of the adapter to the ++ command just sent (CR LF taken
// off), within the time-out (or ms).
bool answer(PrologixState &s, const char *operation, std::string &line, int ms = -1);
