// Transfer set-up, record length, the curve buffers and the arming of the
// acquisition handshake.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "acquire/acquire.h"
#include "base/digits.h"
#include "base/run_end.h"
#include "base/shown_text.h"
#include "bus/bus.h"

namespace
{

// The smallest memory page of the systems the program runs on.
constexpr std::size_t PAGE_BYTES = 4096;

// A buffer that cannot be obtained ends the run without releasing anything.
[[noreturn]] void out_of_memory(int64_t curve_bytes, int32_t curves)
{
    std::fputs("OUT OF MEMORY \n", stdout);
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: out of memory: %d curve buffers of %lld bytes cannot be had\n", curves,
                 static_cast<long long>(curve_bytes));
    end_run(1);
}

void send_transfer_setup(Bus &bus, LogRun &run)
{
    std::snprintf(run.command, sizeof run.command, "DATA:ENCDG %s", run.encoding);
    send_or_abort(bus, run.command, "Unable to Setup DATA:ENCDG");
    std::snprintf(run.command, sizeof run.command, "DATA:SOURCE %s", run.source);
    send_or_abort(bus, run.command, "Unable to Setup Data Source");
    std::snprintf(run.command, sizeof run.command, "DATA:START %d", run.start);
    send_or_abort(bus, run.command, "Unable to Setup Data Start");
    if (run.channels == 1)
        std::snprintf(run.command, sizeof run.command, "SELECT:%s ON", run.source);
    else
        std::snprintf(run.command, sizeof run.command, "SELECT:CH1 ON;CH2 ON;CH3 ON;CH4 ON");
    send_or_abort(bus, run.command, "Unable to Select Channel");
}

// The record length from the bytes the reply delivered: leading blanks,
// then digits, then nothing but blanks or the line end. Anything else is no
// record length: the run ends before anything is allocated, with the reply
// shown, the instrument and the board taken offline. So is a reply that
// fills the whole buffer without its end (END or the line end): it goes on
// past what was read (more digits, or more text).
int64_t query_record_length(Bus &bus, LogRun &run)
{
    bool ended = false;
    const long received =
        query_or_abort(bus, "HEADER OFF;HOR:RECO?", "Unable to Setup HOR:RECO?", run.record_length_text,
                       sizeof run.record_length_text, "Unable to Read Record Length", &ended);
    const char *text = run.record_length_text;
    const char *end = text + received;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char *p = text;
    while (p < end && blank(*p))
        ++p;
    const char *digits = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    const int64_t points = leading_digits(digits, p);
    const char *rest = p;
    while (rest < end && blank(*rest))
        ++rest;
    const bool may_go_on =
        !ended && received == static_cast<long>(sizeof run.record_length_text) && text[received - 1] != '\n';
    if (p == digits || points < 1 || rest != end || may_go_on) {
        const std::string shown = shown_text(text, static_cast<std::size_t>(end - text));
        flush_standard_output();
        std::fprintf(stderr, "zrvlog: the record length reply \"%s\" is not a whole number of points\n",
                     shown.c_str());
        release_and_end(bus, 1);
    }
    return points;
}

} // namespace

void setup_instrument(LogRun &run)
{
    Bus &bus = *run.bus;
    std::fputs("The Scope is Setting\n", stdout);
    send_transfer_setup(bus, run);

    int64_t bytes = query_record_length(bus, run);
    if (run.width == 2)
        bytes *= 2;
    // Each buffer holds record_bytes + 1 bytes, and both numbers live in
    // 32-bit fields (and in the driver's long count on Windows).
    if (bytes + 1 > INT32_MAX)
        out_of_memory(bytes + 1, curve_buffer_count(run));
    run.record_bytes = static_cast<int32_t>(bytes);
    run.stop = run.record_bytes;
    std::snprintf(run.command, sizeof run.command, "DATA:STOP %d", run.stop);
    send_or_abort(bus, run.command, "Unable to Setup Stop");

    std::fputs("Allocating Memory\n", stdout);
    const std::size_t buffer_bytes = static_cast<std::size_t>(run.record_bytes) + 1;
    const int32_t buffers = curve_buffer_count(run);
    for (int32_t curve_index = 0; curve_index < buffers; ++curve_index) {
        // calloc: zero-filled, and a failure shows as a null pointer. Fresh
        // pages are zeroed by the system at their first touch: each page is
        // touched here, so that this work stays out of the timed loop.
        auto *buffer = static_cast<unsigned char *>(std::calloc(buffer_bytes, 1));
        if (!buffer)
            out_of_memory(static_cast<int64_t>(buffer_bytes), buffers);
        volatile unsigned char *page = buffer;
        for (std::size_t at = 0; at < buffer_bytes; at += PAGE_BYTES)
            page[at] = 0;
        run.curves[curve_index] = buffer;
    }

    const char *arming = "Unable to Setup waveform parameters";
    send_or_abort(bus, "DESE 1;*ESE 1;*SRE 32", arming);
    send_or_abort(bus, "ACQUIRE:STOPAFTER SEQ", arming);
    send_or_abort(bus, "HEADER OFF", arming);
}
