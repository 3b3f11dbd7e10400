#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/families.h"
#include "logfile/logfile.h"
#include "logfile/whole_reply.h"

namespace
{

// One "%e" field: strtof semantics (blanks skipped, decimal, exponent, inf,
// nan). Returns the position after the number, or nullptr when none is there
// or it is not finite (beyond the float range, inf or nan).
const char *parse_float(const char *text, float &value)
{
    char *end;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v))
        return nullptr;
    value = v;
    return end;
}

// One "%d" field: blanks skipped, optional sign, decimal digits. A number
// beyond the 32-bit range is held at the nearest limit.
const char *parse_int(const char *text, int32_t &value)
{
    char *end;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text)
        return nullptr;
    value = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    return end;
}

// Reads the five ';'-separated values into channel position c; false when
// one is missing or not a finite number (the fields not reached are 0).
bool parse_scale_reply(LogRun &run, int c, const char *text)
{
    run.yoff[c] = run.ymult[c] = run.yzero[c] = run.xincr[c] = run.xzero[c] = 0.0f;
    run.pt_off[c] = 0;
    float *floats[4] = { &run.yoff[c], &run.ymult[c], &run.yzero[c], &run.xincr[c] };
    const char *at = text;
    for (float *field : floats) {
        at = parse_float(at, *field);
        if (!at || *at != ';')
            return false;
        ++at;
    }
    if (family_of(run).x_origin == XOrigin::xzero)
        return parse_float(at, run.xzero[c]) != nullptr;
    return parse_int(at, run.pt_off[c]) != nullptr;
}

} // namespace

void query_scale_values(LogRun &run)
{
    // Read whole, so that no value is taken from a reply cut short; the
    // terminating NUL ends the parse at the reply's end (or at a NUL in it).
    std::vector<char> reply(static_cast<std::size_t>(REPLY_MOST_BYTES) + 1);
    for (int c = 0; c < run.channels; ++c) {
        if (run.channels != 1)
            std::snprintf(run.source, sizeof run.source, "CH%d", c + 1);
        // The query may not fit the 80-byte command (source CH1,CH2,CH3,CH4):
        // it is formatted in a larger area and always sent whole.
        char query[64 + 2 * sizeof run.source];
        const void *source_end = std::memchr(run.source, '\0', sizeof run.source);
        const int source_length = source_end
                                      ? static_cast<int>(static_cast<const char *>(source_end) - run.source)
                                      : sizeof run.source;
        const char *last_field = family_of(run).x_origin == XOrigin::xzero ? "XZERO?" : "PT_OFF?";
        std::snprintf(query, sizeof query,
                      "DATA:SOURCE %.*s;:HEADER OFF;:WFMPRE:%.*s:YOFF?;YMULT?;YZERO?;XINCR?;%s",
                      source_length, run.source, source_length, run.source, last_field);
        const long received =
            query_whole_reply(run, query, "WFMPRE?", reply.data(), "WFMPRE", "scale reply", run.source);
        reply[static_cast<std::size_t>(received)] = '\0';
        // The reply's start stays in the word buffer, as the next answer
        // read at the end of input finds it.
        std::memset(run.command, 0, sizeof run.command);
        std::memcpy(run.command, reply.data(),
                    static_cast<std::size_t>(received) < sizeof run.command
                        ? static_cast<std::size_t>(received)
                        : sizeof run.command);
        if (!parse_scale_reply(run, c, reply.data()))
            refuse_reply(run, "scale reply", run.source, "does not give five finite numbers", reply.data(),
                         received);
    }
}
