// The driver call set of the virtual instrument, in portable C++: the board
// (GPIB0 unless the scenario names it), the instrument at its primary address
// (1 unless the scenario says), time-outs, the bus rate,
// the scenario's faults and the trace. The exported entry points of each
// platform (export_posix.cc) are thin wrappers over these functions.
#pragma once

#include <string>

namespace sim {

// Status word bits.
constexpr int ERR = 0x8000;
constexpr int TIMO = 0x4000;
constexpr int END = 0x2000;
constexpr int SRQI = 0x1000;
constexpr int RQS = 0x0800;
constexpr int CMPL = 0x0100;

// Error codes.
constexpr int EDVR = 0;
constexpr int ENOL = 2;
constexpr int EARG = 4;
constexpr int EABO = 6;
constexpr int ENEB = 7;

// The variables that describe the latest call of the calling thread.
struct Status {
    int ibsta = 0;
    int iberr = 0;
    long ibcntl = 0;
};

// The environment variables that name the scenario and the trace files.
constexpr const char *SCENARIO_VARIABLE = "ZRV_SIM_SCENARIO";
constexpr const char *TRACE_VARIABLE = "ZRV_SIM_TRACE";

int ibfind(const char *name);
int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos);
int ibclr(int ud);
int ibsre(int ud, int v);
int ibwrt(int ud, const void *buf, long count);
int ibrd(int ud, void *buf, long count);
int ibwait(int ud, int mask);
int ibrsp(int ud, char *spr);
int ibloc(int ud);
int ibonl(int ud, int v);

// The calling thread's values after its latest call.
const Status &thread_status();

// Starts the driver afresh, as when the library is loaded: descriptors,
// call counts and the instrument are reset. The scenario and trace files are
// those the environment names (neither set: defaults, no trace). Gives false
// when the scenario has a bad line (reported on standard error); the driver
// then behaves as one that failed to start.
bool restart_from_environment();

// The same with a scenario given as text (named name in messages) and a
// trace file path ("" for none). For in-process tests.
bool restart(const std::string &scenario_text, const std::string &name = "scenario",
             const std::string &trace_path = "");

} // namespace sim
