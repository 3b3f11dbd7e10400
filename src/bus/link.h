// Inside the door: the operations every link gives, one table a link, and
// the one table of links chosen by the resource's prefix. Phases include
// bus/bus.h, never this.
#pragma once

#include "bus/bus.h"

// The exchanges a failure report names.
enum class LinkOp { write, read, wait, status_byte };

// How a wait for the end of an acquisition came out.
enum class Wait { signalled, timed_out, failed };

// A link is chosen by the resource's prefix and, where two links share a
// prefix, by the resource class the resource ends with.
struct Link {
    const char *prefix; // the resource's prefix that chooses it ("GPIB")
    // Reads what follows the prefix's board number (":: ..." on) into
    // resource; "" or what is wrong.
    std::string (*parse)(const std::string &rest, Resource &resource);
    // Opens bus.state and reaches the instrument; ends the run on failure.
    void (*open)(Bus &bus, const Resource &resource);
    // One message, the reply's end marked after its last byte. false: failed.
    bool (*write)(Bus &bus, const char *data, long count);
    // At most count bytes of the reply into buffer: got, and whether the
    // reply's end came with them. false: failed.
    bool (*read)(Bus &bus, void *buffer, long count, long &got, bool &ended);
    // Waits, within the link's time-out, for the instrument to signal the
    // end of an acquisition.
    Wait (*wait)(Bus &bus);
    // The instrument's status byte. false: failed.
    bool (*status_byte)(Bus &bus, char &byte);
    void (*go_to_local)(Bus &bus);
    // The report of the failed exchange on standard output (and whatever
    // the link says on standard error); what is the phase's text, "" where
    // the exchange alone says it.
    void (*report)(Bus &bus, LinkOp op, const char *what);
    // Releases the instrument; true when something was released.
    bool (*release)(Bus &bus);
    // What a release does, for the line an end by signal writes.
    const char *released;
    // The resource class that must end the resource ("SOCKET"), or null
    // where the prefix alone chooses.
    const char *resource_class = nullptr;

    // The fields below may be left null by a link.
    // --scan: lists what answers where the resource points (bus.h,
    // scan_bus, says what) with bus.timeout_ms; gives the exit status. Null:
    // the link cannot list its addresses, and --scan says so.
    int (*scan)(Bus &bus, const Resource &resource);
    // The time-out in milliseconds the link keeps when asked_ms is asked
    // (GPIB: the driver's time-out code at or above it). Null: the link
    // keeps its own, DEFAULT_TIMEOUT_MS, and --timeout says so.
    int (*time_out_ms)(int asked_ms);
};

// The first link in the table whose prefix the resource starts with and
// whose resource class, if it has one, is the resource's last part (any
// case), or null.
const Link *find_link(const std::string &resource_text, std::size_t &prefix_length);

// Puts the time-out the resource asks for, as the link keeps it, in bus.
void take_time_out(Bus &bus, const Resource &resource);

// --scan's lines (scan.cc): an address that answered "ID?" with its reply,
// one that listens but gave no reply (why), and the line of a scan that
// found nothing (where: "GPIB0 (primary addresses 1 to 30)").
void print_answer(const std::string &resource, const char *reply, long length, bool whole);
void print_silent(const std::string &resource, const std::string &why);
void print_nothing_answers(const std::string &where);

// Reports the failed exchange through the link, releases and ends with 1.
[[noreturn]] void fail_exchange(Bus &bus, LinkOp op, const char *what);

// The links (gpib_link.cc, vxi11_link.cc, socket_link.cc, prologix_link.cc:
// a GPIB adapter on a serial port and over TCP).
extern const Link gpib_link;
extern const Link vxi11_link;
extern const Link socket_link;
extern const Link prologix_serial_link;
extern const Link prologix_tcp_link;
