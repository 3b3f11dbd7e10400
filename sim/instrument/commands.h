// The instrument's command set: one command of a message carried out by the
// command table, and the keyword forms (short to long) that the table and
// the preamble share.
#pragma once

#include <string>

#include "instrument.h"
#include "message.h"

namespace sim
{

// Carries out one unit. Gives false for an unknown header, a query of a
// command that has no query form, or arguments of the wrong kind (command
// error). A query's reply element, header included when headers are on,
// goes to reply.
bool execute(Instrument &in, const Unit &unit, Time now, std::string &reply);

// Whether a received keyword (upper case) names the keyword given as its
// long form with the short form in capitals ("HORizontal"): anything from
// the short form to the long form is taken.
bool keyword_matches(const char *keyword, const std::string &word);

// The keyword as the instrument writes it in a reply header: long form when
// verbose, short form otherwise, in capitals.
std::string keyword_form(const char *keyword, bool verbose);

} // namespace sim
