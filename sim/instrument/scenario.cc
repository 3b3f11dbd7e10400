#include "scenario.h"

#include "scenario_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace sim
{

namespace
{

// The VXI-11 core procedures a network fault can name.
constexpr const char *net_procedures[] = { "create_link",    "device_write",      "device_read",
                                           "device_readstb", "device_trigger",    "device_clear",
                                           "device_remote",  "device_local",      "device_lock",
                                           "device_unlock",  "device_enable_srq", "device_docmd",
                                           "destroy_link",   "create_intr_chan",  "destroy_intr_chan" };

// A whole number from low to high into target; false otherwise.
bool whole_in(const std::string &text, long low, long high, long &target)
{
    long number = 0;
    if (!whole_long(text, number) || number < low || number > high)
        return false;
    target = number;
    return true;
}

// The operations whose faults text= may pick by what they write.
std::string text_operations()
{
    std::string names;
    for (const FaultOperation &op : fault_operations())
        if (op.by_text)
            names += names.empty() ? op.name : std::string(", ") + op.name;
    return names;
}

// The values of "fail OP N" after the call number: ibsta=, iberr=, ibcntl=, text=.
std::string fault_values(const std::vector<std::string> &w, Fault &f)
{
    for (std::size_t i = 3; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        const std::string name = w[i].substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (name == "text") {
            if (!fault_operation(f.op)->by_text)
                return "text= goes only with " + text_operations();
            f.text = value;
            f.text_set = true;
            continue;
        }
        long number = 0;
        if (eq == std::string::npos || !whole_long(value, number))
            return "\"" + w[i] + "\" is not ibsta=N, iberr=N, ibcntl=N or text=\"...\"";
        if (name == "ibsta")
            f.ibsta = static_cast<int>(number);
        else if (name == "iberr")
            f.iberr = static_cast<int>(number);
        else if (name == "ibcntl")
            f.ibcntl = number;
        else
            return "unknown fault value \"" + name + "\"";
    }
    return {};
}

// One setting of a scenario: its name, how many values it takes, and what
// it does with them (w[0] is the name). A handler gives an empty text when
// the values are good, else what is wrong with them.
struct Setting {
    const char *name;
    std::size_t low, high;
    std::string (*apply)(const std::vector<std::string> &w, Scenario &s);
    const char *usage = nullptr; // what a wrong number of values is told; null: the counts
};

constexpr std::size_t ANY = static_cast<std::size_t>(-1);

std::string block_delta(const std::vector<std::string> &w, Scenario &s)
{
    long number = 0;
    if (!whole_in(w[1], 0, LONG_MAX, number))
        return w[0] + " must be a byte count";
    s.block_delta = w[0] == "block_longer" ? number : -number;
    return {};
}

// "net_drop PROC N", "net_stall PROC N", "net_error PROC CODE N".
std::string net_fault(const std::vector<std::string> &w, Scenario &s)
{
    NetFault f;
    f.kind = w[0] == "net_drop"    ? NetFault::Kind::drop
             : w[0] == "net_stall" ? NetFault::Kind::stall
                                   : NetFault::Kind::error;
    f.procedure = w[1];
    if (!is_net_procedure(f.procedure))
        return "unknown VXI-11 procedure \"" + f.procedure +
               "\" (create_link, device_write, device_read, ...)";
    const std::string &call = w.back();
    if (f.kind == NetFault::Kind::error) {
        long code = 0;
        if (!whole_in(w[2], 1, INT_MAX, code))
            return "the error code of \"net_error\" must be 1 or more, such as 15";
        f.error = static_cast<int>(code);
    }
    if (call == "every")
        f.nth = 0;
    else if (!whole_in(call, 1, LONG_MAX, f.nth))
        return "the call number of \"" + w[0] + "\" must be 1 or more, or every";
    s.net_faults.push_back(f);
    return {};
}

// A name for ibfind: printable, no blanks, as a configuration file would give it.
bool good_name(const std::string &name)
{
    if (name.empty() || name.size() > 100)
        return false;
    for (char c : name)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

const Setting settings[] = {
    { "board", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!good_name(w[1]))
              return "the board name must be a word of printable characters";
          s.board_name = w[1];
          return {};
      } },
    { "device", 2, 2,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          DeviceName d;
          d.name = w[1];
          long pad = 0;
          if (!good_name(d.name))
              return "the device name must be a word of printable characters";
          if (!whole_in(w[2], 0, 30, pad))
              return "the primary address of a device must be 0 to 30";
          d.pad = static_cast<int>(pad);
          s.devices.push_back(d);
          return {};
      } },
    { "address", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          long pad = 0;
          // none: no instrument on the bus (switched off, or not connected).
          if (w[1] == "none") {
              s.address = -1;
              return {};
          }
          if (!whole_in(w[1], 1, 30, pad))
              return "address must be a primary address from 1 to 30 (0 is the board's), or none";
          s.address = static_cast<int>(pad);
          return {};
      } },
    { "model", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          static const std::pair<const char *, Model> models[] = { { "generic", Model::generic },
                                                                   { "zrv2", Model::zrv2 },
                                                                   { "zrv8", Model::zrv8 },
                                                                   { "zrv3", Model::zrv3 } };
          for (const auto &[name, model] : models)
              if (w[1] == name) {
                  s.model = model;
                  return {};
              }
          return "unknown model \"" + w[1] + "\" (generic, zrv2, zrv8 or zrv3)";
      } },
    { "id", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          s.id = w[1];
          return {};
      } },
    { "record_length", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!whole_in(w[1], 500, 100000, s.record_length))
              return "record_length must be a whole number from 500 to 100000";
          return {};
      } },
    { "acquire_time", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!duration(w[1], s.acquire_seconds))
              return "acquire_time must be a duration such as 5ms, 300us or 1.5s";
          return {};
      } },
    { "bus_rate", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!rate(w[1], s.bus_rate))
              return "bus_rate must be unlimited or a rate such as 1MB/s, 500kB/s or 2000B/s";
          return {};
      } },
    { "time_scale", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!whole_double(w[1], s.time_scale) || !(s.time_scale > 0))
              return "time_scale must be a number above 0, such as 0.001";
          return {};
      } },
    { "trace_data", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (w[1] != "full" && w[1] != "short")
              return "trace_data must be full or short";
          s.trace_all_data = w[1] == "full";
          return {};
      } },
    { "no_srq", 0, 0,
      [](const std::vector<std::string> &, Scenario &s) -> std::string {
          s.no_srq = true;
          return {};
      } },
    { "steady_signal", 0, 0,
      [](const std::vector<std::string> &, Scenario &s) -> std::string {
          s.steady_signal = true;
          return {};
      } },
    { "poll_byte", 1, 2,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          long byte = 0;
          if (!whole_in(w[1], 0, 255, byte))
              return "poll_byte must be a byte value, such as 0x40";
          s.poll_byte = static_cast<int>(byte);
          if (w.size() == 3 && !whole_in(w[2], 1, LONG_MAX, s.poll_nth))
              return "the poll number of poll_byte must be 1 or more";
          return {};
      } },
    { "length_digits", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          long digits = 0;
          if (!whole_in(w[1], 1, 9, digits))
              return "length_digits must be 1 to 9";
          s.length_digits = static_cast<int>(digits);
          return {};
      } },
    { "block_longer", 1, 1, block_delta },
    { "block_shorter", 1, 1, block_delta },
    { "fail", 2, ANY,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          Fault f;
          f.op = w[1];
          if (!fault_operation(f.op))
              return "unknown operation \"" + f.op + "\"";
          if (w[2] == "every")
              f.nth = 0;
          else if (!whole_in(w[2], 0, LONG_MAX, f.nth))
              return "the call number of \"fail\" must be 1 or more, or every";
          if (std::string e = fault_values(w, f); !e.empty())
              return e;
          s.faults.push_back(f);
          return {};
      },
      "\"fail\" takes an operation and a call number, then ibsta=, iberr=, ibcntl=, text=" },
    { "net_drop", 2, 2, net_fault, "\"net_drop\" takes a procedure and a call number" },
    { "net_stall", 2, 2, net_fault, "\"net_stall\" takes a procedure and a call number" },
    { "net_error", 3, 3, net_fault, "\"net_error\" takes a procedure, an error code and a call number" },
    { "net_max_recv", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!whole_in(w[1], 16, 0x1000000, s.net_max_recv))
              return "net_max_recv must be a byte count from 16 to 16777216";
          return {};
      } },
    { "adapter_no_ver", 0, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          s.adapter_no_ver = 0;
          if (w.size() == 2 && !whole_in(w[1], 1, LONG_MAX, s.adapter_no_ver))
              return "the question number of adapter_no_ver must be 1 or more";
          return {};
      } },
    { "adapter_lose_byte", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!whole_in(w[1], 1, LONG_MAX, s.adapter_lose_byte))
              return "the byte number of adapter_lose_byte must be 1 or more";
          return {};
      } },
    { "adapter_stall_read", 1, 1,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          if (!whole_in(w[1], 1, LONG_MAX, s.adapter_stall_read))
              return "the read number of adapter_stall_read must be 1 or more";
          return {};
      } },
    { "reply", 2, 3,
      [](const std::vector<std::string> &w, Scenario &s) -> std::string {
          ReplyOverride r;
          r.match = w[1];
          r.text = w[2];
          if (w.size() == 4 && !whole_in(w[3], 1, LONG_MAX, r.nth))
              return "the message number of \"reply\" must be 1 or more";
          s.replies.push_back(r);
          return {};
      } },
};

// One line's setting; gives an empty text when it is good, else what is wrong.
std::string apply(const std::vector<std::string> &w, Scenario &s)
{
    const std::string &key = w[0];
    const std::size_t n = w.size() - 1;
    for (const Setting &setting : settings) {
        if (key != setting.name)
            continue;
        if (n >= setting.low && n <= setting.high)
            return setting.apply(w, s);
        if (setting.usage)
            return setting.usage;
        const std::string counts = setting.low == setting.high
                                       ? std::to_string(setting.low)
                                       : std::to_string(setting.low) + " to " + std::to_string(setting.high);
        return "\"" + key + "\" takes " + counts + " value(s)";
    }
    return "unknown setting \"" + key + "\"";
}

} // namespace

std::string model_id(Model model)
{
    switch (model) {
    case Model::zrv2:
        return "ZRV 2440,CF:91.1CT,FV:v1.8";
    case Model::zrv8:
        return "ZRV 820,CF:91.1CT,FV:v3.2";
    case Model::zrv3:
        return "ZRV 3054,CF:91.1CT,FV:v4.0";
    case Model::generic:
        break;
    }
    return "ZRV 540,CF:91.1CT,FV:v2.1";
}

bool is_net_procedure(const std::string &name)
{
    for (const char *procedure : net_procedures)
        if (name == procedure)
            return true;
    return false;
}

bool is_family_2(Model model) { return model == Model::zrv2 || model == Model::zrv8; }

bool parse_scenario(const std::string &text, const std::string &file_name, Scenario &scenario,
                    std::string &error)
{
    Scenario s;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> words;
        std::string what;
        if (split_words(line, words, what) && !words.empty())
            what = apply(words, s);
        if (!what.empty()) {
            error = file_name + ":" + std::to_string(number) + ": " + what;
            return false;
        }
    }
    scenario = s;
    return true;
}

} // namespace sim
