// The driver call set of the virtual instrument, in portable C++: one board
// (GPIB0 unless the scenario names it) with the instrument at its primary
// address (1 unless the scenario says), time-outs, the bus rate, the
// scenario's faults and the trace. The exported entry points of each
// platform (export_posix.cc, export_win32.cc) are thin wrappers over these
// functions; their names and arguments are the Linux driver library's.
#pragma once

#include <cstdint>
#include <string>

namespace sim
{

// Status word bits.
constexpr int ERR = 0x8000;
constexpr int TIMO = 0x4000;
constexpr int END = 0x2000;
constexpr int SRQI = 0x1000;
constexpr int RQS = 0x0800;
constexpr int SPOLL = 0x0400;
constexpr int EVENT = 0x0200;
constexpr int CMPL = 0x0100;
constexpr int LOK = 0x0080;
constexpr int REM = 0x0040;
constexpr int CIC = 0x0020;
constexpr int ATN = 0x0010;
constexpr int TACS = 0x0008;
constexpr int LACS = 0x0004;
constexpr int DTAS = 0x0002;
constexpr int DCAS = 0x0001;

// What ibwait may wait for on a device and on a board.
constexpr int DEVICE_WAIT_MASK = TIMO | END | CMPL | RQS;
constexpr int BOARD_WAIT_MASK =
    TIMO | END | CMPL | SPOLL | EVENT | LOK | REM | CIC | ATN | TACS | LACS | DTAS | DCAS | SRQI;

// Error codes.
constexpr int EDVR = 0;
constexpr int ECIC = 1;
constexpr int ENOL = 2;
constexpr int EADR = 3;
constexpr int EARG = 4;
constexpr int ESAC = 5;
constexpr int EABO = 6;
constexpr int ENEB = 7;
constexpr int EDMA = 8;
constexpr int EOIP = 10;
constexpr int ECAP = 11;
constexpr int EFSO = 12;
constexpr int EBUS = 14;
constexpr int ESTB = 15;
constexpr int ESRQ = 16;
constexpr int ETAB = 20;

// End-of-string modes of ibdev and ibeos (the low byte is the character).
constexpr int REOS = 0x0400; // a read ends with the character
constexpr int XEOS = 0x0800; // a write sends EOI with the character
constexpr int BIN = 0x1000;  // compare all 8 bits, not 7

// Addresses of the IEEE 488.2 calls: primary address in the low byte,
// secondary (0x60 to 0x7E, or 0 for none) in the high byte; lists end with NOADDR.
using Addr4882 = std::uint16_t;
constexpr Addr4882 NOADDR = 0xffff;
constexpr int STOPend = 0x100; // Receive: stop at EOI rather than at a character

// The variables that describe the latest call of the calling thread.
struct Status {
    int ibsta = 0;
    int iberr = 0;
    long ibcntl = 0;
};

// The environment variables that name the scenario and the trace files.
constexpr const char *SCENARIO_VARIABLE = "ZRV_SIM_SCENARIO";
constexpr const char *TRACE_VARIABLE = "ZRV_SIM_TRACE";

// Opening and closing, device and board I/O (device_calls.cc).
int ibfind(const char *name);
int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos);
int ibonl(int ud, int v);
int ibclr(int ud);
int ibwrt(int ud, const void *buf, long count);
int ibrd(int ud, void *buf, long count);
int ibcmd(int ud, const void *cmd, long count);
int ibwait(int ud, int mask);
int ibrsp(int ud, char *spr);
int ibloc(int ud);
int ibtrg(int ud);

// Settings (settings_calls.cc), the board's own calls (board_calls.cc), the
// version and the error texts (driver_texts.cc).
int ibask(int ud, int option, int *value);
int ibconfig(int ud, int option, int value);
int ibtmo(int ud, int v);
int ibeot(int ud, int v);
int ibeos(int ud, int v);
int ibpad(int ud, int v);
int ibsad(int ud, int v);
int ibbna(int ud, const char *board_name);
int ibsre(int ud, int v);
int ibsic(int ud);
int ibrsc(int ud, int v);
int ibgts(int ud, int v);
int ibcac(int ud, int synchronous);
int iblines(int ud, short *lines);
int ibln(int ud, int pad, int sad, short *found);
int ibrsv(int ud, int status_byte);
int ibrsv2(int ud, int status_byte, int new_reason);
int ibspb(int ud, short *count);
int ibevent(int ud, short *event);
int ibist(int ud, int v);
int ibppc(int ud, int v);
int ibrpp(int ud, char *ppr);
int ibdma(int ud, int v);
int ibpct(int ud);
const char *ibvers();
const char *gpib_error_string(int iberr);

// File transfers and asynchronous I/O (transfer_calls.cc).
int ibrdf(int ud, const char *path);
int ibwrtf(int ud, const char *path);
int ibrda(int ud, void *buf, long count);
int ibwrta(int ud, const void *buf, long count);
int ibcmda(int ud, const void *cmd, long count);
int ibstop(int ud);

// The IEEE 488.2 calls over a board and address lists (calls_488_2.cc,
// messages_488_2.cc, polls_488_2.cc).
// Their result is in the thread's status values.
void AllSPoll(int board, const Addr4882 *addresses, short *results);
void DevClear(int board, Addr4882 address);
void DevClearList(int board, const Addr4882 *addresses);
void EnableLocal(int board, const Addr4882 *addresses);
void EnableRemote(int board, const Addr4882 *addresses);
void FindLstn(int board, const Addr4882 *pads, Addr4882 *results, int max_results);
void FindRQS(int board, const Addr4882 *addresses, short *status_byte);
void PassControl(int board, Addr4882 address);
void PPoll(int board, short *result);
void PPollConfig(int board, Addr4882 address, int line, int sense);
void PPollUnconfig(int board, const Addr4882 *addresses);
void RcvRespMsg(int board, void *buf, long count, int termination);
void ReadStatusByte(int board, Addr4882 address, short *result);
void Receive(int board, Addr4882 address, void *buf, long count, int termination);
void ReceiveSetup(int board, Addr4882 address);
void ResetSys(int board, const Addr4882 *addresses);
void Send(int board, Addr4882 address, const void *buf, long count, int eot_mode);
void SendCmds(int board, const void *cmds, long count);
void SendDataBytes(int board, const void *buf, long count, int eot_mode);
void SendIFC(int board);
void SendLLO(int board);
void SendList(int board, const Addr4882 *addresses, const void *buf, long count, int eot_mode);
void SendSetup(int board, const Addr4882 *addresses);
void SetRWLS(int board, const Addr4882 *addresses);
void TestSRQ(int board, short *result);
void TestSys(int board, const Addr4882 *addresses, short *results);
void Trigger(int board, Addr4882 address);
void TriggerList(int board, const Addr4882 *addresses);
void WaitSRQ(int board, short *result);

// The calling thread's values after its latest call, and after the latest
// asynchronous transfer it saw complete.
const Status &thread_status();
const Status &async_status();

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
