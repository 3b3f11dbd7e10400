// The common IEEE 488.2 commands, each with its set and query form.
#include "command_table.h"

#include <iterator>

namespace sim
{

namespace
{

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

const Command common[] = {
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

} // namespace

std::span<const Command> common_commands() { return common; }

} // namespace sim
