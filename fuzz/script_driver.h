// The fuzz harness's fake GPIB driver: it plays a Script behind the
// program's driver table, by the driver's rules the tests' fake driver
// follows too (tests/support/driver_rules.h). Replies are messages read in
// order; a read takes up to its count from the current message (END with its
// last byte), and a write drops the unread rest of a message that reads have
// begun (a new command interrupts the instrument's output, as IEEE 488.2 has
// it). A read with no message left times out. After the call budget every
// call fails.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"

namespace zfuzz
{

// What the driver saw, for the harness's checks afterwards.
struct DriverLog {
    long calls = 0;
    bool budget_exceeded = false;
    // The first read after "ID?": its status and the bytes it delivered.
    bool id_read = false;
    int id_status = 0;
    std::string id_reply;
    // The descriptors taken offline (ibonl), in order, and the calls made
    // after the last of them.
    std::vector<int> offline;
    long calls_after_offline = 0;
    // The read after each channel's preamble query (channel 1 to 4 at 0 to 3).
    bool preamble_read[4] = {};
    int preamble_status[4] = {};
    std::string preamble_reply[4];
    std::string preamble_query[4]; // the query of each channel position, in order
};

// A write the harness refuses (the text given); refused writes fail with
// ERR | TIMO and EABO.
using WritePolicy = std::function<bool(std::string_view text)>;

// Told of every read and write before the driver acts: the buffer, the
// count and which of the two.
using BufferWatch = std::function<void(const void *buffer, long count, bool write)>;

// Installs the script behind the driver layer with a fresh log; the script
// must outlive the run.
void install_script(const Script &script, long call_budget, WritePolicy refuse, BufferWatch watch);
void uninstall_script();

const DriverLog &driver_log();

} // namespace zfuzz
