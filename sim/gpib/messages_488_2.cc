// The IEEE 488.2 calls that send and receive messages: to a list of
// listeners, from one talker, command bytes, and the self-test of each
// device of a list.
#include <cstdint>
#include <cstdlib>

#include "call_488_2.h"

namespace sim
{

void Send(int board, Addr4882 address, const void *buf, long count, int eot_mode)
{
    const Addr4882 list[] = { address, NOADDR };
    SendList(board, list, buf, count, eot_mode);
}

void SendList(int board, const Addr4882 *addresses, const void *buf, long count, int eot_mode)
{
    Call4882 k("SendList", board, addresses);
    if (!k.board)
        return;
    if (k.addresses.empty() || !good_eot_mode(eot_mode) || !valid_buffer(buf, count))
        return k.fail(EARG);
    k.listeners(k.addresses);
    k.transferred(k.data(buf, count, eot_mode));
}

void SendDataBytes(int board, const void *buf, long count, int eot_mode)
{
    Call4882 k("SendDataBytes", board);
    if (!k.board)
        return;
    if (!good_eot_mode(eot_mode) || !valid_buffer(buf, count))
        return k.fail(EARG);
    k.transferred(k.data(buf, count, eot_mode));
}

void SendCmds(int board, const void *cmds, long count)
{
    Call4882 k("SendCmds", board);
    if (!k.board)
        return;
    if (!valid_buffer(cmds, count))
        return k.fail(EARG);
    k.transferred(send_commands(k.d(), static_cast<const std::uint8_t *>(cmds), count));
}

void Receive(int board, Addr4882 address, void *buf, long count, int termination)
{
    Call4882 k("Receive", board);
    if (!k.board)
        return;
    if (!valid_address(address) || address == NOADDR)
        return k.fail(EARG);
    k.talker(address);
    receive(k, buf, count, termination);
}

void RcvRespMsg(int board, void *buf, long count, int termination)
{
    Call4882 k("RcvRespMsg", board);
    if (!k.board)
        return;
    receive(k, buf, count, termination);
}

void TestSys(int board, const Addr4882 *addresses, short *results)
{
    Call4882 k("TestSys", board, addresses);
    if (!k.board)
        return;
    if (!results)
        return k.fail(EARG);
    // "*TST?" to each, its answer read back; ibcnt counts those that failed.
    long failed = 0;
    for (std::size_t i = 0; i < k.addresses.size(); ++i) {
        k.listeners({ k.addresses[i] });
        Transfer t = k.data("*TST?", 5, 2);
        if (t.iberr >= 0)
            return k.transferred(t);
        k.talker(k.addresses[i]);
        char reply[32] = {};
        Settings &s = find(k.d(), k.ud)->now;
        const Settings saved = s;
        s.eos = '\n';
        s.eos_flags = REOS;
        t = read_data(k.c, k.ud, reply, sizeof reply - 1);
        find(k.d(), k.ud)->now = saved;
        if (t.iberr >= 0)
            return k.transferred(t);
        results[i] = static_cast<short>(std::atoi(reply));
        if (results[i] != 0)
            ++failed;
    }
    k.ok(failed);
}

} // namespace sim
