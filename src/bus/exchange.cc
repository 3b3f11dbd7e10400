// The door's exchanges: commands, queries, the service-request wait and
// poll, the return to local; each driver call made through driver_call.
#include <cstring>

#include "bus/bus.h"
#include "bus/driver_call.h"

int send_command(int device, const char *text)
{
    return driver_call([&] { return gpib::ibwrt(device, text, static_cast<long>(std::strlen(text))); });
}

int read_response(int device, void *buffer, long count)
{
    return driver_call([&] { return gpib::ibrd(device, buffer, count); });
}

long delivered_bytes(long most)
{
    const long received = gpib::ibcntl();
    return received < 0 ? 0 : received > most ? most : received;
}

void send_or_abort(const Instrument &instrument, const char *text, const char *failure)
{
    if (send_command(instrument.device, text) & gpib::ERR)
        abort_run(failure, instrument.device, instrument.board);
}

long query_or_abort(const Instrument &instrument, const char *text, const char *write_failure, void *reply,
                    long most, const char *read_failure, bool *ended)
{
    send_or_abort(instrument, text, write_failure);
    const int status = read_response(instrument.device, reply, most);
    if (status & gpib::ERR)
        abort_run(read_failure, instrument.device, instrument.board);
    if (ended)
        *ended = (status & gpib::END) != 0;
    return delivered_bytes(most);
}

bool wait_for_service_request(const Instrument &instrument, const char *failure)
{
    const int status = driver_call([&] { return gpib::ibwait(instrument.device, gpib::TIMO | gpib::RQS); });
    // A failed wait says nothing about the request, time-out or not.
    if (status & gpib::ERR)
        abort_run(failure, instrument.device, instrument.board);
    return !(status & gpib::TIMO);
}

char serial_poll(const Instrument &instrument, const char *failure)
{
    char poll = 0;
    if (driver_call([&] { return gpib::ibrsp(instrument.device, &poll); }) & gpib::ERR)
        abort_run(failure, instrument.device, instrument.board);
    return poll;
}

void go_to_local(const Instrument &instrument)
{
    driver_call([&] { return gpib::ibloc(instrument.device); });
}
