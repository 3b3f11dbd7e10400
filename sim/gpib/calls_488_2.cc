// The IEEE 488.2 calls: a board descriptor and a list of addresses
// (primary address in the low byte, secondary 0x60 to 0x7E or 0 in the high
// byte, the list ended by NOADDR), over the same bus as the other calls.
// They return nothing; their results are in the status values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"

namespace sim
{

namespace
{

int pad_of(Addr4882 a) { return a & 0xff; }

// -1 for none.
int sad_of(Addr4882 a)
{
    const int sad = (a >> 8) & 0xff;
    return sad == 0 ? -1 : sad - 0x60;
}

bool valid_address(Addr4882 a)
{
    const int sad = (a >> 8) & 0xff;
    return pad_of(a) <= 30 && (sad == 0 || (sad >= 0x60 && sad <= 0x7e));
}

// The addresses of a list, up to NOADDR; false when one is not an address.
bool read_list(const Addr4882 *list, std::vector<Addr4882> &out, long &bad)
{
    out.clear();
    for (long i = 0; list && list[i] != NOADDR; ++i) {
        if (!valid_address(list[i])) {
            bad = i;
            return false;
        }
        out.push_back(list[i]);
    }
    return true;
}

std::uint8_t listen_byte(Addr4882 a) { return static_cast<std::uint8_t>(0x20 | pad_of(a)); }

// One 488.2 call in progress: opens the board descriptor (a device
// descriptor is a driver error here, as in the library) and reads its list.
struct Call4882 {
    Call c;
    Descriptor *board = nullptr;
    std::vector<Addr4882> addresses;
    int ud;

    Call4882(const char *op, int ud_, const Addr4882 *list = nullptr) : c(op), ud(ud_)
    {
        c.arg("board", ud);
        int status = 0;
        Descriptor *desc = open_call(c, ud, Takes::any, status);
        if (!desc)
            return;
        if (!desc->board) {
            c.fail(*desc, EDVR);
            return;
        }
        long bad = 0;
        if (!read_list(list, addresses, bad)) {
            c.fail(*desc, EARG, bad);
            return;
        }
        board = desc;
    }
    Driver &d() { return c.driver(); }
    void ok(long count = 0) { c.ok(*find(d(), ud), count); }
    void fail(int iberr, long count = 0) { c.fail(*find(d(), ud), iberr, count); }
    void transferred(const Transfer &t) { c.transferred(*find(d(), ud), t); }

    void commands(std::initializer_list<std::uint8_t> bytes)
    {
        send_commands(d(), bytes.begin(), bytes.size());
    }
    // Unlisten, the board to talk, and the addresses to listen.
    void listeners(const std::vector<Addr4882> &list)
    {
        std::vector<std::uint8_t> cmd { 0x3f, static_cast<std::uint8_t>(0x40 | board_of(d()).now.pad) };
        for (Addr4882 a : list) {
            cmd.push_back(listen_byte(a));
            if (sad_of(a) >= 0)
                cmd.push_back(static_cast<std::uint8_t>(0x60 | sad_of(a)));
        }
        send_commands(d(), cmd.data(), static_cast<long>(cmd.size()));
        // Addresses with a secondary address the instrument has not do not reach it.
        for (Addr4882 a : list)
            if (pad_of(a) == d().scenario.address && sad_of(a) >= 0)
                d().bus.listening = false;
    }
    // Unlisten, the board to listen, the address to talk.
    void talker(Addr4882 a)
    {
        const std::uint8_t cmd[] = { 0x3f, static_cast<std::uint8_t>(0x20 | board_of(d()).now.pad),
                                     static_cast<std::uint8_t>(0x40 | pad_of(a)) };
        send_commands(d(), cmd, 3);
        if (!at_instrument(d(), pad_of(a), sad_of(a)))
            d().bus.talking = false;
    }
    // Data bytes with the end the mode asks for: 0 none, 1 EOI with the last
    // byte, 2 a line feed with EOI added.
    Transfer data(const void *buf, long count, int eot_mode)
    {
        std::string bytes(static_cast<const char *>(buf), static_cast<std::size_t>(count));
        if (eot_mode == 2)
            bytes += '\n';
        return write_data(c, board->now, bytes.data(), static_cast<long>(bytes.size()), eot_mode != 0);
    }
};

bool good_eot_mode(int mode) { return mode >= 0 && mode <= 2; }

// Reads into buf with the termination of the 488.2 calls: STOPend, or a
// character that ends the read as well.
void receive(Call4882 &k, void *buf, long count, int termination)
{
    if ((termination != STOPend && (termination < 0 || termination > 0xff)) || !valid_buffer(buf, count)) {
        k.fail(EARG);
        return;
    }
    Settings &s = k.board->now;
    const Settings saved = s;
    if (termination != STOPend) {
        s.eos = termination;
        s.eos_flags = REOS | BIN;
    } else {
        s.eos_flags &= ~REOS;
    }
    const Transfer t = read_data(k.c, k.ud, static_cast<char *>(buf), count);
    if (Descriptor *b = find(k.d(), k.ud)) {
        b->now = saved;
        b->end = t.end;
    }
    k.transferred(t);
}

// Serial polls the addresses in turn; stops at the first that does not
// answer (its index in ibcnt). each gets the byte; it may end the polls.
template <typename Each> bool poll_each(Call4882 &k, Each each)
{
    for (std::size_t i = 0; i < k.addresses.size(); ++i) {
        int byte = 0;
        Transfer t;
        if (!poll_address(k.c, k.ud, pad_of(k.addresses[i]), sad_of(k.addresses[i]), byte, t)) {
            t.count = static_cast<long>(i);
            k.transferred(t);
            return false;
        }
        if (each(i, byte))
            return true;
    }
    return true;
}

} // namespace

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

void DevClear(int board, Addr4882 address)
{
    const Addr4882 list[] = { address, NOADDR };
    DevClearList(board, address == NOADDR ? nullptr : list);
}

void DevClearList(int board, const Addr4882 *addresses)
{
    Call4882 k("DevClearList", board, addresses);
    if (!k.board)
        return;
    if (k.addresses.empty()) {
        k.commands({ 0x14 }); // everyone
    } else {
        k.listeners(k.addresses);
        k.commands({ 0x04 });
    }
    k.ok();
}

void EnableLocal(int board, const Addr4882 *addresses)
{
    Call4882 k("EnableLocal", board, addresses);
    if (!k.board)
        return;
    if (k.addresses.empty()) {
        k.d().bus.ren = false;
    } else {
        k.listeners(k.addresses);
        k.commands({ 0x01 });
    }
    k.ok();
}

void EnableRemote(int board, const Addr4882 *addresses)
{
    Call4882 k("EnableRemote", board, addresses);
    if (!k.board)
        return;
    if (!k.d().bus.system_controller)
        return k.fail(ESAC);
    k.d().bus.ren = true;
    if (!k.addresses.empty())
        k.listeners(k.addresses);
    k.ok();
}

void FindLstn(int board, const Addr4882 *pads, Addr4882 *results, int max_results)
{
    Call4882 k("FindLstn", board, pads);
    if (!k.board)
        return;
    if (!results || max_results < 0)
        return k.fail(EARG);
    int found = 0;
    for (Addr4882 a : k.addresses) {
        if (pad_of(a) != k.d().scenario.address)
            continue;
        if (found >= max_results)
            return k.fail(ETAB, found);
        results[found++] = static_cast<Addr4882>(pad_of(a));
    }
    k.commands({ 0x3f, 0x5f });
    k.ok(found);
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

void PassControl(int board, Addr4882 address)
{
    Call4882 k("PassControl", board);
    if (!k.board)
        return;
    if (!valid_address(address) || address == NOADDR)
        return k.fail(EARG);
    k.talker(address);
    k.commands({ 0x09 }); // the instrument cannot take control: the board keeps it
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

void PPollConfig(int board, Addr4882 address, int line, int sense)
{
    (void)sense;
    Call4882 k("PPollConfig", board);
    if (!k.board)
        return;
    if (!valid_address(address) || address == NOADDR || line < 1 || line > 8)
        return k.fail(EARG);
    k.listeners({ address });
    k.commands({ 0x05, static_cast<std::uint8_t>(0x60 | (sense ? 8 : 0) | (line - 1)) });
    k.ok();
}

void PPollUnconfig(int board, const Addr4882 *addresses)
{
    Call4882 k("PPollUnconfig", board, addresses);
    if (!k.board)
        return;
    if (k.addresses.empty()) {
        k.commands({ 0x15 });
    } else {
        k.listeners(k.addresses);
        k.commands({ 0x05, 0x70 });
    }
    k.ok();
}

void RcvRespMsg(int board, void *buf, long count, int termination)
{
    Call4882 k("RcvRespMsg", board);
    if (!k.board)
        return;
    receive(k, buf, count, termination);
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

void ReceiveSetup(int board, Addr4882 address)
{
    Call4882 k("ReceiveSetup", board);
    if (!k.board)
        return;
    if (!valid_address(address) || address == NOADDR)
        return k.fail(EARG);
    k.talker(address);
    k.ok();
}

void ResetSys(int board, const Addr4882 *addresses)
{
    Call4882 k("ResetSys", board, addresses);
    if (!k.board)
        return;
    if (!k.d().bus.system_controller)
        return k.fail(ESAC);
    // Remote enable, interface clear, device clear, then "*RST" to each.
    k.d().bus.ren = true;
    k.d().bus.listening = k.d().bus.talking = k.d().bus.spoll = false;
    k.commands({ 0x14 });
    k.listeners(k.addresses);
    const Transfer t = k.data("*RST", 4, 2);
    k.transferred(t);
}

void Send(int board, Addr4882 address, const void *buf, long count, int eot_mode)
{
    const Addr4882 list[] = { address, NOADDR };
    SendList(board, list, buf, count, eot_mode);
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

void SendDataBytes(int board, const void *buf, long count, int eot_mode)
{
    Call4882 k("SendDataBytes", board);
    if (!k.board)
        return;
    if (!good_eot_mode(eot_mode) || !valid_buffer(buf, count))
        return k.fail(EARG);
    k.transferred(k.data(buf, count, eot_mode));
}

void SendIFC(int board) { ibsic(board); }

void SendLLO(int board)
{
    Call4882 k("SendLLO", board);
    if (!k.board)
        return;
    k.commands({ 0x11 });
    k.ok();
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

void SendSetup(int board, const Addr4882 *addresses)
{
    Call4882 k("SendSetup", board, addresses);
    if (!k.board)
        return;
    if (k.addresses.empty())
        return k.fail(EARG);
    k.listeners(k.addresses);
    k.ok();
}

void SetRWLS(int board, const Addr4882 *addresses)
{
    Call4882 k("SetRWLS", board, addresses);
    if (!k.board)
        return;
    if (k.addresses.empty())
        return k.fail(EARG);
    k.d().bus.ren = true;
    k.listeners(k.addresses);
    k.commands({ 0x11 });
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

void Trigger(int board, Addr4882 address)
{
    const Addr4882 list[] = { address, NOADDR };
    TriggerList(board, address == NOADDR ? nullptr : list);
}

void TriggerList(int board, const Addr4882 *addresses)
{
    Call4882 k("TriggerList", board, addresses);
    if (!k.board)
        return;
    if (!k.addresses.empty())
        k.listeners(k.addresses);
    k.commands({ 0x08 }); // to the listeners the last addressing left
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
