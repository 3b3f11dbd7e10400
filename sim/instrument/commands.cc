// The instrument's command set: the common IEEE 488.2 commands and the
// device commands a logging program uses, each with its set and query form.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "commands.h"
#include "signals.h"
#include "waveform.h"

namespace sim
{

namespace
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

using Handler = bool (*)(Ctx &);

void answer(Ctx &c, const std::string &value) { c.reply = c.in.header ? c.header + " " + value : value; }

bool to_number(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

std::string upper(const std::string &text)
{
    std::string out = text;
    for (char &ch : out)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// ON/OFF/1/0 (any non-zero number is on). False: not a boolean.
bool to_bool(const std::string &text, bool &value)
{
    const std::string u = upper(text);
    double number = 0;
    if (u == "ON")
        value = true;
    else if (u == "OFF")
        value = false;
    else if (to_number(u, number))
        value = std::lround(number) != 0;
    else
        return false;
    return true;
}

// An integer argument; out of range gives an execution error and leaves the
// setting alone.
bool set_integer(Ctx &c, long low, long high, long &target)
{
    double number = 0;
    if (!to_number(c.unit.args, number))
        return false;
    const long value = std::lround(number);
    if (value < low || value > high)
        set_event(c.in, ESR_EXE);
    else
        target = value;
    return true;
}

// An enable register: 0 to 255.
bool set_register(Ctx &c, int &target, int mask = 0xff)
{
    long value = target;
    if (!set_integer(c, 0, 255, value))
        return false;
    target = static_cast<int>(value) & mask;
    update_status(c.in);
    return true;
}

bool set_flag(Ctx &c, bool &target) { return to_bool(c.unit.args, target); }

std::string flag(bool value) { return value ? "1" : "0"; }

// An enumeration argument from a list of keywords; index gets the match.
bool to_choice(const std::string &text, const char *const *choices, std::size_t count, int &index)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (keyword_matches(choices[i], upper(text))) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool to_choice(const std::string &text, std::initializer_list<const char *> choices, int &index)
{
    return to_choice(text, choices.begin(), choices.size(), index);
}

// In the order of enum Encoding.
const char *const encoding_names[] = { "ASCIi", "RIBinary", "RPBinary", "SRIbinary", "SRPbinary" };

// Acquisitions.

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

void reset_settings(Instrument &in, Time now)
{
    stop_acquiring(in);
    in.header = true;
    in.verbose = true;
    in.encoding = Encoding::ribinary;
    in.data_sources = { Source {} };
    in.data_start = 1;
    in.data_stop = in.record_length;
    in.width = 1;
    for (auto &row : in.selected)
        for (bool &s : row)
            s = false;
    in.selected[0][0] = true;
    in.stop_after_sequence = false;
    start_acquiring(in, now);
}

// Common commands.

struct Common {
    const char *name;
    Handler set;
    Handler query;
};

const Common common_commands[] = {
    { "*CLS",
      [](Ctx &c) {
          c.in.esr = 0;
          c.in.opc_pending = false;
          update_status(c.in);
          return c.unit.args.empty();
      },
      nullptr },
    { "*ESE", [](Ctx &c) { return set_register(c, c.in.ese); },
      [](Ctx &c) {
          c.reply = std::to_string(c.in.ese);
          return true;
      } },
    { "*ESR", nullptr,
      [](Ctx &c) {
          c.reply = std::to_string(c.in.esr);
          c.in.esr = 0;
          update_status(c.in);
          return true;
      } },
    { "*SRE", [](Ctx &c) { return set_register(c, c.in.sre, 0xbf); },
      [](Ctx &c) {
          c.reply = std::to_string(c.in.sre);
          return true;
      } },
    { "*STB", nullptr,
      [](Ctx &c) {
          // The master summary, not the request: reading *STB? does not clear it.
          c.reply = std::to_string((status_byte(c.in) & ~STB_RQS) | (c.in.summary ? STB_RQS : 0));
          return true;
      } },
    { "*OPC",
      [](Ctx &c) {
          if (c.in.acquiring)
              c.in.opc_pending = true;
          else
              set_event(c.in, ESR_OPC);
          update_status(c.in);
          return true;
      },
      [](Ctx &c) {
          // Answered once the pending sequence is done; the read waits for it.
          c.reply.assign(1, '1');
          if (c.in.acquiring)
              c.in.output_ready = c.in.sequence_end;
          return true;
      } },
    { "*IDN", nullptr,
      [](Ctx &c) {
          std::string model = c.in.id.substr(0, c.in.id.find(','));
          c.reply = "ZRV," + model + ",0," +
                    (c.in.id.size() > model.size() ? c.in.id.substr(model.size() + 1) : "");
          return true;
      } },
    { "*RST",
      [](Ctx &c) {
          reset_settings(c.in, c.now);
          return true;
      },
      nullptr },
    { "*WAI", [](Ctx &) { return true; }, nullptr },
    { "*TST", nullptr,
      [](Ctx &c) {
          c.reply.assign(1, '0');
          return true;
      } },
};

// Device commands. A pattern is keywords separated by ":"; <src> stands for
// a waveform source, <field> for a preamble field.

struct Command {
    const char *pattern;
    Handler set;
    Handler query;
};

bool wfmpre_field(Ctx &c)
{
    const Source source = c.has_source ? c.source : c.in.data_sources.front();
    std::string value, name;
    if (!preamble_field(c.in, source, c.field, value, name))
        return false;
    answer(c, value);
    return true;
}

const Command commands[] = {
    { "ID", nullptr,
      [](Ctx &c) {
          c.reply = c.in.header ? "ID " + c.in.id : c.in.id;
          return true;
      } },
    { "DESE", [](Ctx &c) { return set_register(c, c.in.dese); },
      [](Ctx &c) {
          answer(c, std::to_string(c.in.dese));
          return true;
      } },
    { "HEADer", [](Ctx &c) { return set_flag(c, c.in.header); },
      [](Ctx &c) {
          answer(c, flag(c.in.header));
          return true;
      } },
    { "HDR", [](Ctx &c) { return set_flag(c, c.in.header); },
      [](Ctx &c) {
          answer(c, flag(c.in.header));
          return true;
      } },
    { "VERBose", [](Ctx &c) { return set_flag(c, c.in.verbose); },
      [](Ctx &c) {
          answer(c, flag(c.in.verbose));
          return true;
      } },
    { "DATa:ENCdg",
      [](Ctx &c) {
          int index = 0;
          if (!to_choice(c.unit.args, encoding_names, std::size(encoding_names), index))
              return false;
          c.in.encoding = static_cast<Encoding>(index);
          return true;
      },
      [](Ctx &c) {
          answer(c, keyword_form(encoding_names[static_cast<int>(c.in.encoding)], c.in.verbose));
          return true;
      } },
    { "DATa:SOUrce",
      [](Ctx &c) {
          std::vector<Source> list;
          const std::string &a = c.unit.args;
          for (std::size_t pos = 0; pos <= a.size();) {
              std::size_t comma = a.find(',', pos);
              if (comma == std::string::npos)
                  comma = a.size();
              std::string word = a.substr(pos, comma - pos);
              while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())))
                  word.pop_back();
              while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front())))
                  word.erase(0, 1);
              Source s;
              if (!parse_source(word, s)) {
                  set_event(c.in, ESR_EXE);
                  return true;
              }
              list.push_back(s);
              pos = comma + 1;
          }
          c.in.data_sources = list;
          return true;
      },
      [](Ctx &c) {
          std::string names;
          for (const Source &s : c.in.data_sources) {
              if (!names.empty())
                  names += ',';
              names += source_name(s);
          }
          answer(c, names);
          return true;
      } },
    { "DATa:STARt", [](Ctx &c) { return set_integer(c, 1, 1000000000, c.in.data_start); },
      [](Ctx &c) {
          answer(c, std::to_string(c.in.data_start));
          return true;
      } },
    { "DATa:STOP", [](Ctx &c) { return set_integer(c, 1, 1000000000, c.in.data_stop); },
      [](Ctx &c) {
          answer(c, std::to_string(c.in.data_stop));
          return true;
      } },
    { "DATa:WIDth",
      [](Ctx &c) {
          long width = c.in.width;
          const bool ok = set_integer(c, 1, 2, width);
          c.in.width = static_cast<int>(width);
          return ok;
      },
      [](Ctx &c) {
          answer(c, std::to_string(c.in.width));
          return true;
      } },
    { "SELect:<src>", [](Ctx &c) { return set_flag(c, c.in.selected[c.source.kind][c.source.number - 1]); },
      [](Ctx &c) {
          answer(c, flag(c.in.selected[c.source.kind][c.source.number - 1]));
          return true;
      } },
    { "HORizontal:RECOrdlength", [](Ctx &c) { return set_integer(c, 500, 100000, c.in.record_length); },
      [](Ctx &c) {
          answer(c, std::to_string(c.in.record_length));
          return true;
      } },
    { "ACQuire:STATE",
      [](Ctx &c) {
          int choice = 0;
          bool on = false;
          if (to_choice(c.unit.args, { "RUN", "STOP" }, choice))
              on = choice == 0;
          else if (!to_bool(c.unit.args, on))
              return false;
          if (on)
              start_acquiring(c.in, c.now);
          else
              stop_acquiring(c.in);
          return true;
      },
      [](Ctx &c) {
          answer(c, flag(c.in.acquiring || c.in.running));
          return true;
      } },
    { "ACQuire:STOPAfter",
      [](Ctx &c) {
          int choice = 0;
          if (!to_choice(c.unit.args, { "SEQuence", "RUNSTop" }, choice))
              return false;
          if (choice == 0)
              c.in.running = false;
          c.in.stop_after_sequence = choice == 0;
          return true;
      },
      [](Ctx &c) {
          answer(c, keyword_form(c.in.stop_after_sequence ? "SEQuence" : "RUNSTop", c.in.verbose));
          return true;
      } },
    { "ACQuire:NUMACq", nullptr,
      [](Ctx &c) {
          answer(c, std::to_string(c.in.completed));
          return true;
      } },
    { "ACQuire:MODe",
      [](Ctx &c) {
          int choice = 0;
          if (!to_choice(c.unit.args, { "SAMple", "PEAKdetect", "AVErage", "ENVelope", "HIRes" }, choice))
              return false;
          if (choice != 0)
              set_event(c.in, ESR_EXE); // this instrument samples only
          return true;
      },
      [](Ctx &c) {
          answer(c, keyword_form("SAMple", c.in.verbose));
          return true;
      } },
    { "BUSY", nullptr,
      [](Ctx &c) {
          answer(c, flag(c.in.acquiring));
          return true;
      } },
    { "CURVe", nullptr,
      [](Ctx &c) {
          // Acquiring all the time, the instrument has a new record at every look.
          if (c.in.running)
              ++c.in.completed;
          answer(c, curve_reply_of(c.in));
          return true;
      } },
    { "WFMPre", nullptr,
      [](Ctx &c) {
          const std::string all = preamble(c.in, c.in.data_sources.front(), true);
          c.reply = c.in.header ? c.header + ":" + all : all;
          return true;
      } },
    { "WFMPre:<src>", nullptr,
      [](Ctx &c) {
          const std::string own = preamble(c.in, c.source, false);
          c.reply = c.in.header ? c.header + ":" + own : own;
          return true;
      } },
    { "WFMPre:<field>", nullptr, wfmpre_field },
    { "WFMPre:<src>:<field>", nullptr, wfmpre_field },
};

// Matches the unit's path against a pattern; fills the source, the field
// and the reply header.
bool match(const char *pattern, Ctx &c)
{
    const std::vector<std::string> &path = c.unit.path;
    std::string header;
    std::size_t k = 0;
    for (const char *p = pattern; *p; ++k) {
        const char *colon = p;
        while (*colon && *colon != ':')
            ++colon;
        const std::string element(p, colon);
        p = *colon ? colon + 1 : colon;
        if (k >= path.size())
            return false;
        if (element == "<src>") {
            if (!parse_source(path[k], c.source))
                return false;
            c.has_source = true;
            header += ':';
            header += source_name(c.source);
        } else if (element == "<field>") {
            std::string value, name;
            if (!preamble_field(c.in, c.in.data_sources.front(), path[k], value, name))
                return false;
            c.field = path[k];
            header += ':';
            header += name;
        } else {
            if (!keyword_matches(element.c_str(), path[k]))
                return false;
            header += ':';
            header += keyword_form(element.c_str(), c.in.verbose);
        }
    }
    if (k != path.size())
        return false;
    c.header = header;
    return true;
}

} // namespace

bool keyword_matches(const char *keyword, const std::string &word)
{
    std::size_t short_length = 0;
    while (keyword[short_length] && !std::islower(static_cast<unsigned char>(keyword[short_length])))
        ++short_length;
    const std::string long_form = upper(keyword);
    return word.size() >= short_length && word.size() <= long_form.size() &&
           long_form.compare(0, word.size(), word) == 0;
}

std::string keyword_form(const char *keyword, bool verbose)
{
    std::string form;
    for (const char *p = keyword; *p; ++p) {
        if (!verbose && std::islower(static_cast<unsigned char>(*p)))
            break;
        form += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return form;
}

bool execute(Instrument &in, const Unit &unit, Time now, std::string &reply)
{
    reply.clear();
    Ctx c { in, unit, now, {}, false, {}, {}, reply };
    if (unit.common) {
        for (const Common &cmd : common_commands) {
            if (unit.path.front() != cmd.name)
                continue;
            Handler h = unit.query ? cmd.query : cmd.set;
            return h && h(c);
        }
        return false;
    }
    for (const Command &cmd : commands) {
        c.has_source = false;
        if (!match(cmd.pattern, c))
            continue;
        Handler h = unit.query ? cmd.query : cmd.set;
        if (!h || (unit.query && !unit.args.empty()))
            return false;
        return h(c);
    }
    return false;
}

} // namespace sim
