// The device commands a logging program uses, each with its set and query
// form.
#include "command_table.h"

#include <cctype>
#include <iterator>
#include <vector>

#include "sources.h"
#include "waveform.h"

namespace sim
{

namespace
{

// In the order of enum Encoding.
const char *const encoding_names[] = { "ASCIi", "RIBinary", "RPBinary", "SRIbinary", "SRPbinary" };

bool wfmpre_field(Ctx &c)
{
    const Source source = c.has_source ? c.source : c.in.data_sources.front();
    std::string value, name;
    if (!preamble_field(c.in, source, c.field, value, name))
        return false;
    answer(c, value);
    return true;
}

const Command device[] = {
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

} // namespace

std::span<const Command> device_commands() { return device; }

} // namespace sim
