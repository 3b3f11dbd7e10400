// The IEEE 488.2 calls that address and control the devices of a list:
// clears, local and remote, listeners found, control passed, parallel poll
// configuration, interface clear, lockout, setups, triggers and the reset.
#include <cstdint>

#include "call_488_2.h"

namespace sim
{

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

void SendIFC(int board) { ibsic(board); }

void SendLLO(int board)
{
    Call4882 k("SendLLO", board);
    if (!k.board)
        return;
    k.commands({ 0x11 });
    k.ok();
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

} // namespace sim
