#include "logfile/whole_reply.h"

#include <cstdio>
#include <string>

#include "base/run_end.h"
#include "base/shown_text.h"
#include "bus/bus.h"

namespace
{

// The most reply bytes a message shows; a longer reply shows its start.
constexpr long SHOWN_MOST_BYTES = 120;

} // namespace

long query_whole_reply(LogRun &run, const char *query, const char *write_failure, char *reply,
                       const char *read_failure, const char *what, const char *source)
{
    bool whole = false;
    const long received =
        query_whole_or_abort(*run.bus, query, write_failure, reply, REPLY_MOST_BYTES, read_failure, whole);
    if (!whole) {
        char why[64];
        if (received >= REPLY_MOST_BYTES)
            std::snprintf(why, sizeof why, "goes on past %d bytes", REPLY_MOST_BYTES);
        else
            std::snprintf(why, sizeof why, "stops after %ld bytes without its end", received);
        refuse_reply(run, what, source, why, reply, received);
    }
    return received;
}

void refuse_reply(LogRun &run, const char *what, const char *source, const char *why, const char *bytes,
                  long count)
{
    const long shown_count = count < SHOWN_MOST_BYTES ? count : SHOWN_MOST_BYTES;
    const std::string shown = shown_text(bytes, static_cast<std::size_t>(shown_count));
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: the %s for %s %s: \"%s\"%s\n", what, source, why, shown.c_str(),
                 shown_count < count ? "..." : "");
    release_and_end(*run.bus, 1);
}
