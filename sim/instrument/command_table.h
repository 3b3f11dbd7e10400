// Inside the command set: what a command's handler sees, the readers of
// arguments and the replies that handlers share, and the two command tables
// (common_commands.cc, device_commands.cc) that execute (commands.cc) looks
// a unit up in.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>

#include "commands.h"

namespace sim
{

// What a handler sees: the instrument, the unit, the time, and what the
// pattern matched (a source keyword, a preamble field keyword).
struct Ctx {
    Instrument &in;
    const Unit &unit;
    Time now;
    Source source {};
    bool has_source = false;
    std::string field;  // the field keyword as received
    std::string header; // the reply header in the settings' form
    std::string &reply;
};

using CommandHandler = bool (*)(Ctx &);

// One command: its name ("*CLS") or its pattern, keywords separated by ":"
// where <src> stands for a waveform source and <field> for a preamble field;
// its set and its query form (null: none).
struct Command {
    const char *pattern;
    CommandHandler set;
    CommandHandler query;
};

std::span<const Command> common_commands();
std::span<const Command> device_commands();

// A query's reply, with the header when headers are on.
void answer(Ctx &c, const std::string &value);

// A whole text as a finite number; false otherwise.
bool to_number(const std::string &text, double &value);
std::string upper(const std::string &text);

// ON/OFF/1/0 (any non-zero number is on). False: not a boolean.
bool to_bool(const std::string &text, bool &value);

// An integer argument; out of range gives an execution error and leaves the
// setting alone.
bool set_integer(Ctx &c, long low, long high, long &target);

// An enable register: 0 to 255.
bool set_register(Ctx &c, int &target, int mask = 0xff);

bool set_flag(Ctx &c, bool &target);
std::string flag(bool value);

// An enumeration argument from a list of keywords; index gets the match.
bool to_choice(const std::string &text, const char *const *choices, std::size_t count, int &index);
bool to_choice(const std::string &text, std::initializer_list<const char *> choices, int &index);

} // namespace sim
