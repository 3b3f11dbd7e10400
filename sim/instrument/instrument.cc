#include "instrument.h"

#include "commands.h"
#include "message.h"

namespace sim
{

Instrument make_instrument(const Scenario &scenario)
{
    Instrument in;
    in.model = scenario.model;
    in.id = scenario.id.empty() ? model_id(scenario.model) : scenario.id;
    in.record_length = scenario.record_length;
    in.acquire_time = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(scenario.acquire_seconds * scenario.time_scale));
    in.srq_possible = !scenario.no_srq;
    in.steady = scenario.steady_signal;
    in.length_digits = scenario.length_digits;
    in.block_delta = scenario.block_delta;
    in.data_stop = in.record_length;
    return in;
}

void set_event(Instrument &in, int bit)
{
    if (in.dese & bit)
        in.esr |= bit;
}

bool output_pending(const Instrument &in) { return in.output_pos < in.output.size(); }

int status_byte(const Instrument &in)
{
    int stb = 0;
    if (output_pending(in))
        stb |= STB_MAV;
    if (in.esr & in.ese)
        stb |= STB_ESB;
    if (in.requesting)
        stb |= STB_RQS;
    return stb;
}

void update_status(Instrument &in)
{
    // A request is raised when the summary of the enabled bits comes on, and
    // withdrawn when it goes off before anyone polled.
    const bool summary = (status_byte(in) & in.sre & ~STB_RQS) != 0;
    if (summary && !in.summary && in.srq_possible)
        in.requesting = true;
    if (!summary)
        in.requesting = false;
    in.summary = summary;
}

void empty_read(Instrument &in)
{
    set_event(in, ESR_QYE);
    update_status(in);
}

int serial_poll(Instrument &in)
{
    const int stb = status_byte(in);
    in.requesting = false;
    return stb;
}

void advance(Instrument &in, Time now)
{
    if (in.acquiring && now >= in.sequence_end) {
        in.acquiring = false;
        ++in.completed;
        if (in.opc_pending) {
            in.opc_pending = false;
            set_event(in, ESR_OPC);
        }
    }
    update_status(in);
}

Time next_event(const Instrument &in) { return in.acquiring ? in.sequence_end : Time::max(); }

void set_output(Instrument &in, const std::string &text, Time ready)
{
    in.output = text;
    in.output_pos = 0;
    in.output_ready = ready;
    update_status(in);
}

void device_clear(Instrument &in)
{
    in.output.clear();
    in.output_pos = 0;
    in.opc_pending = false;
    update_status(in);
}

void write_message(Instrument &in, std::string_view message, Time now)
{
    advance(in, now);
    if (output_pending(in)) {
        // A new message before the last reply was read: the reply is dropped.
        set_event(in, ESR_QYE);
        in.output.clear();
        in.output_pos = 0;
    }
    std::vector<Unit> units;
    std::size_t bad = 0;
    const bool parsed = parse_message(message, units, bad);

    std::string replies;
    bool any_reply = false;
    in.output_ready = now;
    for (const Unit &unit : units) {
        std::string reply;
        if (!execute(in, unit, now, reply)) {
            set_event(in, ESR_CME);
            continue;
        }
        if (unit.query) {
            replies += (any_reply ? ";" : "") + reply;
            any_reply = true;
        }
    }
    if (!parsed)
        set_event(in, ESR_CME);
    if (any_reply) {
        in.output = replies + "\n";
        in.output_pos = 0;
    }
    update_status(in);
}

void start_acquiring(Instrument &in, Time now)
{
    if (in.stop_after_sequence) {
        if (!in.acquiring) {
            in.acquiring = true;
            in.sequence_end = now + in.acquire_time;
        }
    } else if (!in.running) {
        in.running = true;
    }
}

void stop_acquiring(Instrument &in)
{
    in.running = false;
    if (in.acquiring) {
        in.acquiring = false; // the sequence is abandoned, its record not kept
        if (in.opc_pending) {
            in.opc_pending = false;
            set_event(in, ESR_OPC);
        }
    }
    update_status(in);
}

} // namespace sim
