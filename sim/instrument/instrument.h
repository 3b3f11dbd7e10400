// The virtual oscilloscope behind the bus: its settings, its IEEE 488.2
// status registers, its acquisitions and its output queue. Every operation
// takes the current time, so time-driven events (an acquisition ending) are
// worked out when they are looked at; there is no thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace sim
{

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// Event status register bits.
constexpr int ESR_OPC = 0x01; // operation complete
constexpr int ESR_QYE = 0x04; // query error: read with nothing to send, or a reply discarded
constexpr int ESR_EXE = 0x10; // execution error: a parameter out of range
constexpr int ESR_CME = 0x20; // command error: unknown header or bad syntax
constexpr int ESR_PON = 0x80; // power on

// Status byte bits.
constexpr int STB_MAV = 0x10; // message available
constexpr int STB_ESB = 0x20; // event summary
constexpr int STB_RQS = 0x40; // requesting service

enum class Encoding { ascii, ribinary, rpbinary, sribinary, srpbinary };

// A waveform source: CH1-CH4, MATH1-MATH3, REF1-REF4.
struct Source {
    enum Kind { ch, math, ref } kind = ch;
    int number = 1;
    bool operator==(const Source &) const = default;
};

struct Instrument {
    // What the scenario made it.
    Model model = Model::generic;
    std::string id;
    long record_length = 500;
    Clock::duration acquire_time {};
    bool srq_possible = true;
    // A steady signal: every record is the first, so its curve reply is made
    // once for the settings it was made with and kept.
    bool steady = false;
    std::string kept_curve_settings;
    std::string kept_curve;
    int length_digits = 0;
    long block_delta = 0;

    // Settings.
    bool header = true;
    bool verbose = true;
    Encoding encoding = Encoding::ribinary;
    std::vector<Source> data_sources { Source {} };
    long data_start = 1;
    long data_stop = 500;
    int width = 1;
    bool selected[3][4] = { { true, false, false, false }, {}, {} };
    bool stop_after_sequence = false;

    // Acquisitions. completed counts the records taken since power on; the
    // curves show the latest one. Records depend on nothing but their number,
    // so two runs of one scenario see the same curves.
    bool acquiring = false; // a single sequence is under way
    bool running = true;    // run/stop mode: acquiring all the time
    Time sequence_end {};
    long completed = 0;

    // IEEE 488.2 status.
    int esr = ESR_PON;
    int ese = 0;
    int dese = 0xff;
    int sre = 0;
    bool opc_pending = false; // "*OPC" waits for the sequence
    bool requesting = false;  // service request raised and not yet polled
    bool summary = false;     // the status byte summary as last seen

    // Output queue: the reply to the latest message.
    std::string output;
    std::size_t output_pos = 0;
    Time output_ready {}; // the reply may read only from then (a "*OPC?")
};

// An instrument as the scenario sets it up, just powered on.
Instrument make_instrument(const Scenario &scenario);

// Works out what has happened by now: acquisitions ending, "*OPC" completing,
// service requests.
void advance(Instrument &in, Time now);

// When advance will next change something (acquisition end), or Time::max().
Time next_event(const Instrument &in);

// Executes one program message: several commands separated by ";". The
// replies of its queries become the output; a reply still unread is dropped
// (query error).
void write_message(Instrument &in, std::string_view message, Time now);

// Replaces the output with a reply given by the scenario.
void set_output(Instrument &in, const std::string &text, Time ready);

// True while a reply is waiting to be read.
bool output_pending(const Instrument &in);

// The instrument was addressed to talk with nothing to send: query error.
void empty_read(Instrument &in);

// The status byte with the request bit as a serial poll would give it.
int status_byte(const Instrument &in);

// A serial poll: the status byte, then the request is cleared.
int serial_poll(Instrument &in);

// Selected Device Clear: input and output dropped, status kept.
void device_clear(Instrument &in);

// Starts acquiring as the stop-after mode says: a single sequence, or run
// mode; one already under way goes on.
void start_acquiring(Instrument &in, Time now);

// Stops acquiring; a sequence under way is abandoned, its record not kept,
// and an "*OPC" waiting for it completes.
void stop_acquiring(Instrument &in);

// Records an event in the event status register, as its enable allows.
void set_event(Instrument &in, int bit);

// Works out the status byte summary and raises or withdraws the request.
void update_status(Instrument &in);

} // namespace sim
