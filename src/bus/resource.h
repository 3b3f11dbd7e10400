// Where the instrument is, as the field writes it (VISA resource strings):
//   GPIB[board]::pad[::sad][::INSTR]            a GPIB board of this computer
//   TCPIP[board]::host[::device][::INSTR]       a VXI-11 instrument or gateway
//   TCPIP[board]::host::port::SOCKET            raw SCPI on a TCP port
//   PRLGX-ASRL[board]::device::pad[::sad][::INSTR]             an instrument behind a
//   PRLGX-TCPIP[board]::host[::port]::pad[::sad][::INSTR]      GPIB adapter, serial or TCP
// The prefix, and for some links the resource class at the end, choose the
// link; the rest is the link's to read.
#pragma once

#include <string>
#include <vector>

// The time-out of every exchange when --timeout chooses none.
constexpr int DEFAULT_TIMEOUT_MS = 10000;

struct Link;

struct Resource {
    std::string text;           // as given, for messages
    std::string kind;           // the link's prefix: "GPIB", "TCPIP"
    const Link *link = nullptr; // the link it chose
    int board = 0;              // GPIB: the board's index; TCPIP: the interface
    std::string board_name;     // GPIB: the name the driver opens ("GPIB0")
    int pad = 1;                // GPIB, PRLGX: primary address, 0 to 30
    int sad = 0;                // GPIB, PRLGX: secondary address, 0 (none) or 96 to 126
    std::string host;           // TCPIP: a name or an address
    std::string device;         // TCPIP: the VXI-11 device name ("inst0", "gpib0,7");
                                // PRLGX-ASRL: the serial port ("/dev/ttyUSB0", "COM3")
    int port = 0;               // SOCKET: the TCP port; PRLGX-TCPIP: the adapter's (1234 by default)
    // What --timeout asks of the link, and whether it was given.
    int timeout_ms = DEFAULT_TIMEOUT_MS;
    bool timeout_chosen = false;
};

// Reads text into resource. Returns "" or what is wrong with it, for a
// usage error before anything opens. Case does not matter in the prefix and
// the suffix, as VISA has it.
std::string parse_resource(const std::string &text, Resource &resource);

// The resource the GPIB options name (--board, --address, --secondary).
Resource gpib_resource(const std::string &board_name, int pad, int sad);

// For the links' own parsers: rest ("::a::b") split at "::" into its parts
// (false when it does not start with "::" or has an empty part); a word
// compared whole, ignoring case; a whole decimal number from low to high.
bool resource_parts(const std::string &rest, std::vector<std::string> &parts);
bool same_word(const std::string &text, const char *word);
bool small_number(const std::string &text, int low, int high, int &value);
