// Inside the call set: what every IEEE 488.2 call shares. A call takes a
// board descriptor and a list of addresses (primary address in the low byte,
// secondary 0x60 to 0x7E or 0 in the high byte, the list ended by NOADDR),
// works over the same bus as the other calls, and returns nothing: its
// results are in the status values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "driver.h"

namespace sim
{

int pad_of(Addr4882 a);
// -1 for none.
int sad_of(Addr4882 a);
bool valid_address(Addr4882 a);

// One 488.2 call in progress: opens the board descriptor (a device
// descriptor is a driver error here, as in the library) and reads its list.
// board is null when the call has already been finished.
struct Call4882 {
    Call c;
    Descriptor *board = nullptr;
    std::vector<Addr4882> addresses;
    int ud;

    Call4882(const char *op, int ud_, const Addr4882 *list = nullptr);
    DriverState &d() { return c.driver(); }
    void ok(long count = 0) { c.ok(*find(d(), ud), count); }
    void fail(int iberr, long count = 0) { c.fail(*find(d(), ud), iberr, count); }
    void transferred(const Transfer &t) { c.transferred(*find(d(), ud), t); }

    void commands(std::initializer_list<std::uint8_t> bytes)
    {
        send_commands(d(), bytes.begin(), static_cast<long>(bytes.size()));
    }
    // Unlisten, the board to talk, and the addresses to listen.
    void listeners(const std::vector<Addr4882> &list);
    // Unlisten, the board to listen, the address to talk.
    void talker(Addr4882 a);
    // Data bytes with the end the mode asks for: 0 none, 1 EOI with the last
    // byte, 2 a line feed with EOI added.
    Transfer data(const void *buf, long count, int eot_mode);
};

bool good_eot_mode(int mode);

// Reads into buf with the termination of the 488.2 calls: STOPend, or a
// character that ends the read as well.
void receive(Call4882 &k, void *buf, long count, int termination);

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

} // namespace sim
