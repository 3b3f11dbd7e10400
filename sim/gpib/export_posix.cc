// The exported call set of libgpib.so.0: every name of the Linux driver
// library's user call set, with its C signature, over the portable call set;
// the process-wide status data, set after every call. export_posix.map gives
// the names the version of that library.
#include <mutex>

#include "callset.h"

#define ZRV_VISIBLE __attribute__((visibility("default")))
#define ZRV_EXPORT extern "C" ZRV_VISIBLE

using sim::Addr4882;

extern "C" {
ZRV_VISIBLE volatile int ibsta = 0;
ZRV_VISIBLE volatile int iberr = 0;
ZRV_VISIBLE volatile int ibcnt = 0;
ZRV_VISIBLE volatile long ibcntl = 0;
}

namespace
{

// Copies the calling thread's values into the exported data, the four of
// one call together when several threads call at once.
void publish()
{
    static std::mutex data_mutex;
    const std::lock_guard lock(data_mutex);
    const sim::Status &s = sim::thread_status();
    ibsta = s.ibsta;
    iberr = s.iberr;
    ibcnt = static_cast<int>(s.ibcntl);
    ibcntl = s.ibcntl;
}

int publish(int result)
{
    publish();
    return result;
}

} // namespace

// The traditional calls.
ZRV_EXPORT int ibask(int ud, int option, int *value) { return publish(sim::ibask(ud, option, value)); }
ZRV_EXPORT int ibbna(int ud, char *board_name) { return publish(sim::ibbna(ud, board_name)); }
ZRV_EXPORT int ibcac(int ud, int synchronous) { return publish(sim::ibcac(ud, synchronous)); }
ZRV_EXPORT int ibclr(int ud) { return publish(sim::ibclr(ud)); }
ZRV_EXPORT int ibcmd(int ud, const void *cmd, long count) { return publish(sim::ibcmd(ud, cmd, count)); }
ZRV_EXPORT int ibcmda(int ud, const void *cmd, long count) { return publish(sim::ibcmda(ud, cmd, count)); }
ZRV_EXPORT int ibconfig(int ud, int option, int value) { return publish(sim::ibconfig(ud, option, value)); }
ZRV_EXPORT int ibdev(int board_index, int pad, int sad, int tmo, int eot, int eos)
{
    return publish(sim::ibdev(board_index, pad, sad, tmo, eot, eos));
}
ZRV_EXPORT int ibdma(int ud, int v) { return publish(sim::ibdma(ud, v)); }
ZRV_EXPORT int ibeot(int ud, int v) { return publish(sim::ibeot(ud, v)); }
ZRV_EXPORT int ibeos(int ud, int v) { return publish(sim::ibeos(ud, v)); }
ZRV_EXPORT int ibevent(int ud, short *event) { return publish(sim::ibevent(ud, event)); }
ZRV_EXPORT int ibfind(const char *name) { return publish(sim::ibfind(name)); }
ZRV_EXPORT int ibgts(int ud, int shadow_handshake) { return publish(sim::ibgts(ud, shadow_handshake)); }
ZRV_EXPORT int ibist(int ud, int ist) { return publish(sim::ibist(ud, ist)); }
ZRV_EXPORT int iblines(int ud, short *line_status) { return publish(sim::iblines(ud, line_status)); }
ZRV_EXPORT int ibln(int ud, int pad, int sad, short *found)
{
    return publish(sim::ibln(ud, pad, sad, found));
}
ZRV_EXPORT int ibloc(int ud) { return publish(sim::ibloc(ud)); }
ZRV_EXPORT int ibonl(int ud, int v) { return publish(sim::ibonl(ud, v)); }
ZRV_EXPORT int ibpad(int ud, int v) { return publish(sim::ibpad(ud, v)); }
ZRV_EXPORT int ibpct(int ud) { return publish(sim::ibpct(ud)); }
ZRV_EXPORT int ibppc(int ud, int v) { return publish(sim::ibppc(ud, v)); }
ZRV_EXPORT int ibrd(int ud, void *buf, long count) { return publish(sim::ibrd(ud, buf, count)); }
ZRV_EXPORT int ibrda(int ud, void *buf, long count) { return publish(sim::ibrda(ud, buf, count)); }
ZRV_EXPORT int ibrdf(int ud, const char *path) { return publish(sim::ibrdf(ud, path)); }
ZRV_EXPORT int ibrpp(int ud, char *ppr) { return publish(sim::ibrpp(ud, ppr)); }
ZRV_EXPORT int ibrsc(int ud, int v) { return publish(sim::ibrsc(ud, v)); }
ZRV_EXPORT int ibrsp(int ud, char *spr) { return publish(sim::ibrsp(ud, spr)); }
ZRV_EXPORT int ibrsv(int ud, int status_byte) { return publish(sim::ibrsv(ud, status_byte)); }
ZRV_EXPORT int ibrsv2(int ud, int status_byte, int new_reason)
{
    return publish(sim::ibrsv2(ud, status_byte, new_reason));
}
ZRV_EXPORT int ibsad(int ud, int v) { return publish(sim::ibsad(ud, v)); }
ZRV_EXPORT int ibsic(int ud) { return publish(sim::ibsic(ud)); }
ZRV_EXPORT int ibspb(int ud, short *count) { return publish(sim::ibspb(ud, count)); }
ZRV_EXPORT int ibsre(int ud, int v) { return publish(sim::ibsre(ud, v)); }
ZRV_EXPORT int ibstop(int ud) { return publish(sim::ibstop(ud)); }
ZRV_EXPORT int ibtmo(int ud, int v) { return publish(sim::ibtmo(ud, v)); }
ZRV_EXPORT int ibtrg(int ud) { return publish(sim::ibtrg(ud)); }
ZRV_EXPORT int ibwait(int ud, int mask) { return publish(sim::ibwait(ud, mask)); }
ZRV_EXPORT int ibwrt(int ud, const void *buf, long count) { return publish(sim::ibwrt(ud, buf, count)); }
ZRV_EXPORT int ibwrta(int ud, const void *buf, long count) { return publish(sim::ibwrta(ud, buf, count)); }
ZRV_EXPORT int ibwrtf(int ud, const char *path) { return publish(sim::ibwrtf(ud, path)); }
ZRV_EXPORT void ibvers(char **version)
{
    if (version)
        *version = const_cast<char *>(sim::ibvers());
}
ZRV_EXPORT const char *gpib_error_string(int error) { return sim::gpib_error_string(error); }

// The calling thread's values, and those of the asynchronous transfers it saw end.
ZRV_EXPORT int ThreadIbsta() { return sim::thread_status().ibsta; }
ZRV_EXPORT int ThreadIberr() { return sim::thread_status().iberr; }
ZRV_EXPORT int ThreadIbcnt() { return static_cast<int>(sim::thread_status().ibcntl); }
ZRV_EXPORT long ThreadIbcntl() { return sim::thread_status().ibcntl; }
ZRV_EXPORT int AsyncIbsta() { return sim::async_status().ibsta; }
ZRV_EXPORT int AsyncIberr() { return sim::async_status().iberr; }
ZRV_EXPORT int AsyncIbcnt() { return static_cast<int>(sim::async_status().ibcntl); }
ZRV_EXPORT long AsyncIbcntl() { return sim::async_status().ibcntl; }

// The IEEE 488.2 calls.
#define ZRV_488(call)                                                                                        \
    {                                                                                                        \
        call;                                                                                                \
        publish();                                                                                           \
    }
ZRV_EXPORT void AllSPoll(int board, const Addr4882 *list, short *results)
    ZRV_488(sim::AllSPoll(board, list, results)) ZRV_EXPORT
    void AllSpoll(int board, const Addr4882 *list, short *results)
        ZRV_488(sim::AllSPoll(board, list, results)) ZRV_EXPORT void DevClear(int board, Addr4882 address)
            ZRV_488(sim::DevClear(board, address)) ZRV_EXPORT
    void DevClearList(int board, const Addr4882 *list) ZRV_488(sim::DevClearList(board, list)) ZRV_EXPORT
    void EnableLocal(int board, const Addr4882 *list) ZRV_488(sim::EnableLocal(board, list)) ZRV_EXPORT
    void EnableRemote(int board, const Addr4882 *list) ZRV_488(sim::EnableRemote(board, list)) ZRV_EXPORT
    void FindLstn(int board, const Addr4882 *pads, Addr4882 *results, int max_results)
        ZRV_488(sim::FindLstn(board, pads, results, max_results)) ZRV_EXPORT
    void FindRQS(int board, const Addr4882 *list, short *result)
        ZRV_488(sim::FindRQS(board, list, result)) ZRV_EXPORT void PassControl(int board, Addr4882 address)
            ZRV_488(sim::PassControl(board, address)) ZRV_EXPORT void PPoll(int board, short *result)
                ZRV_488(sim::PPoll(board, result)) ZRV_EXPORT
    void PPollConfig(int board, Addr4882 address, int line, int sense)
        ZRV_488(sim::PPollConfig(board, address, line, sense)) ZRV_EXPORT
    void PPollUnconfig(int board, const Addr4882 *list) ZRV_488(sim::PPollUnconfig(board, list)) ZRV_EXPORT
    void RcvRespMsg(int board, void *buf, long count, int termination)
        ZRV_488(sim::RcvRespMsg(board, buf, count, termination)) ZRV_EXPORT
    void ReadStatusByte(int board, Addr4882 address, short *result)
        ZRV_488(sim::ReadStatusByte(board, address, result)) ZRV_EXPORT
    void Receive(int board, Addr4882 address, void *buf, long count, int termination)
        ZRV_488(sim::Receive(board, address, buf, count, termination)) ZRV_EXPORT
    void ReceiveSetup(int board, Addr4882 address) ZRV_488(sim::ReceiveSetup(board, address)) ZRV_EXPORT
    void ResetSys(int board, const Addr4882 *list) ZRV_488(sim::ResetSys(board, list)) ZRV_EXPORT
    void Send(int board, Addr4882 address, const void *buf, long count, int eot_mode)
        ZRV_488(sim::Send(board, address, buf, count, eot_mode)) ZRV_EXPORT
    void SendCmds(int board, const void *cmds, long count)
        ZRV_488(sim::SendCmds(board, cmds, count)) ZRV_EXPORT
    void SendDataBytes(int board, const void *buf, long count, int eot_mode)
        ZRV_488(sim::SendDataBytes(board, buf, count, eot_mode)) ZRV_EXPORT void SendIFC(int board)
            ZRV_488(sim::SendIFC(board)) ZRV_EXPORT void SendLLO(int board)
                ZRV_488(sim::SendLLO(board)) ZRV_EXPORT
    void SendList(int board, const Addr4882 *list, const void *buf, long count, int eot_mode)
        ZRV_488(sim::SendList(board, list, buf, count, eot_mode)) ZRV_EXPORT
    void SendSetup(int board, const Addr4882 *list) ZRV_488(sim::SendSetup(board, list)) ZRV_EXPORT
    void SetRWLS(int board, const Addr4882 *list) ZRV_488(sim::SetRWLS(board, list)) ZRV_EXPORT
    void TestSRQ(int board, short *result) ZRV_488(sim::TestSRQ(board, result)) ZRV_EXPORT
    void TestSys(int board, const Addr4882 *list, short *results)
        ZRV_488(sim::TestSys(board, list, results)) ZRV_EXPORT void Trigger(int board, Addr4882 address)
            ZRV_488(sim::Trigger(board, address)) ZRV_EXPORT void TriggerList(int board, const Addr4882 *list)
                ZRV_488(sim::TriggerList(board, list)) ZRV_EXPORT void WaitSRQ(int board, short *result)
                    ZRV_488(sim::WaitSRQ(board, result))

    // The configuration file reader of the real library: there is no file here
    // (the scenario says what is on the bus), so it reads nothing and fails.
    ZRV_EXPORT int parse_gpib_conf(const char *file_name, void *configs, unsigned int configs_length,
                                   void *boards, unsigned int boards_length)
{
    (void)file_name, (void)configs, (void)configs_length, (void)boards, (void)boards_length;
    return -1;
}
