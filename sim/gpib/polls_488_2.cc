// The IEEE 488.2 calls that poll: serial polls of the devices of a list, the
// parallel poll, and the service request line tested or waited for.
#include <cstddef>

#include "call_488_2.h"

namespace sim
{

void AllSPoll(int board, const Addr4882 *addresses, short *results)
{
    Call4882 k("AllSPoll", board, addresses);
    if (!k.board)
        return;
    if (!results)
        return k.fail(EARG);
    if (poll_each(k, [&](std::size_t i, int byte) {
            results[i] = static_cast<short>(byte);
            return false;
        }))
        k.ok(static_cast<long>(k.addresses.size()));
}

void FindRQS(int board, const Addr4882 *addresses, short *status_byte)
{
    Call4882 k("FindRQS", board, addresses);
    if (!k.board)
        return;
    if (!status_byte)
        return k.fail(EARG);
    long index = -1;
    if (!poll_each(k, [&](std::size_t i, int byte) {
            if (!(byte & 0x40))
                return false;
            *status_byte = static_cast<short>(byte);
            index = static_cast<long>(i);
            return true;
        }))
        return;
    if (index < 0)
        return k.fail(ETAB, static_cast<long>(k.addresses.size()));
    k.ok(index);
}

void ReadStatusByte(int board, Addr4882 address, short *result)
{
    const Addr4882 list[] = { address, NOADDR };
    Call4882 k("ReadStatusByte", board, list);
    if (!k.board)
        return;
    if (!result || address == NOADDR)
        return k.fail(EARG);
    if (poll_each(k, [&](std::size_t, int byte) {
            *result = static_cast<short>(byte);
            return true;
        }))
        k.ok();
}

void PPoll(int board, short *result)
{
    Call4882 k("PPoll", board);
    if (!k.board)
        return;
    if (!result)
        return k.fail(EARG);
    *result = 0; // the instrument does not answer parallel polls
    k.ok();
}

void TestSRQ(int board, short *result)
{
    Call4882 k("TestSRQ", board);
    if (!k.board)
        return;
    if (!result)
        return k.fail(EARG);
    advance(k.d().instrument, Clock::now());
    *result = k.d().instrument.requesting ? 1 : 0;
    k.ok();
}

void WaitSRQ(int board, short *result)
{
    {
        Call4882 k("WaitSRQ", board);
        if (!k.board)
            return;
        if (!result)
            return k.fail(EARG);
    }
    const int st = ibwait(board, SRQI | TIMO);
    if (!(st & ERR))
        *result = (st & SRQI) ? 1 : 0;
}

} // namespace sim
