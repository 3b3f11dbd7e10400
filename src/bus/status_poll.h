// Inside the door: the end of an acquisition found by asking the status byte
// over and over, for links whose instrument cannot raise a request event
// (a raw socket, a VXI-11 link without its interrupt channel).
#pragma once

#include <chrono>
#include <thread>

#include "bus/link.h"
#include "wire/deadline.h"

// Asks the status byte (ask(byte), false when the exchange failed) until bit
// is set in it or the deadline has passed, pausing between asks. The byte
// that had the bit is kept in pending_byte (have_pending set): the ask that
// saw the request has read it, and it is the status byte the handshake asks
// for next.
template <class Ask>
Wait poll_status_byte(Ask ask, unsigned bit, std::chrono::milliseconds pause, const wire::Deadline &deadline,
                      bool &have_pending, char &pending_byte)
{
    for (;;) {
        char byte = 0;
        if (!ask(byte))
            return Wait::failed;
        if (static_cast<unsigned char>(byte) & bit) {
            have_pending = true;
            pending_byte = byte;
            return Wait::signalled;
        }
        if (wire::passed(deadline))
            return Wait::timed_out;
        std::this_thread::sleep_for(pause);
    }
}
