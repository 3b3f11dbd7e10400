// Inside the instrument: one command of a message, the command table that
// carries it out, and the helpers the commands share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"

namespace sim {

// One command or query of a program message, its header resolved against
// the path the message's earlier commands left.
struct Unit {
    std::vector<std::string> path; // keywords from the root, upper case ("DATA", "SOURCE")
    bool common = false;           // "*CLS" and the like: path holds the one keyword, '*' included
    bool query = false;
    std::string args;              // the argument text, trimmed
};

// Splits a message at the ";" that separate its commands (not those inside
// quotes or blocks). Gives false on a syntax error at unit index `bad`; the
// units before it are still given.
bool parse_message(std::string_view message, std::vector<Unit> &units, std::size_t &bad);

// Carries out one unit. Gives false for an unknown header, a query of a
// command that has no query form, or arguments of the wrong kind (command
// error). A query's reply element, header included when headers are on,
// goes to reply.
bool execute(Instrument &in, const Unit &unit, Time now, std::string &reply);

// Whether a received keyword (upper case) names the keyword given as its
// long form with the short form in capitals ("HORizontal"): anything from
// the short form to the long form is taken.
bool keyword_matches(const char *spec, const std::string &word);

// The keyword as the instrument writes it in a reply header: long form when
// verbose, short form otherwise, in capitals.
std::string keyword_form(const char *spec, bool verbose);

// Records an event in the event status register, as its enable allows.
void set_event(Instrument &in, int bit);

// Works out the status byte summary and raises or withdraws the request.
void update_status(Instrument &in);

// A number in the instrument's exponent form: 1.0E-5, 4.0E-3, 0.0E0.
std::string nr3(double value);

// The preamble of a source: compound ("BYT_NR 1;BIT_NR 8;...") as WFMPRE?
// answers it, with headers in the form the settings ask for, or the bare
// values when headers are off.
std::string preamble(const Instrument &in, Source source, bool common_part);

// One preamble field of a source by its keyword (upper case, short or long
// form); false when there is no such field. name gets the field's header
// keyword in the form the settings ask for.
bool preamble_field(const Instrument &in, Source source, const std::string &keyword, std::string &value,
                    std::string &name);

} // namespace sim
