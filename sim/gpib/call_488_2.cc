// What every IEEE 488.2 call shares: addresses and their lists, the call's
// opening, the addressing of listeners and a talker, data with the end its
// mode asks for, and the reads that end at a character or at EOI.
#include "call_488_2.h"

#include <string>

namespace sim
{

namespace
{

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

} // namespace

int pad_of(Addr4882 a) { return a & 0xff; }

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

Call4882::Call4882(const char *op, int ud_, const Addr4882 *list) : c(op), ud(ud_)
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

void Call4882::listeners(const std::vector<Addr4882> &list)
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

void Call4882::talker(Addr4882 a)
{
    const std::uint8_t cmd[] = { 0x3f, static_cast<std::uint8_t>(0x20 | board_of(d()).now.pad),
                                 static_cast<std::uint8_t>(0x40 | pad_of(a)) };
    send_commands(d(), cmd, 3);
    if (!at_instrument(d(), pad_of(a), sad_of(a)))
        d().bus.talking = false;
}

Transfer Call4882::data(const void *buf, long count, int eot_mode)
{
    std::string bytes(static_cast<const char *>(buf), static_cast<std::size_t>(count));
    if (eot_mode == 2)
        bytes += '\n';
    return write_data(c, board->now, bytes.data(), static_cast<long>(bytes.size()), eot_mode != 0);
}

bool good_eot_mode(int mode) { return mode >= 0 && mode <= 2; }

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

} // namespace sim
