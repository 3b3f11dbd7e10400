#include "base/signals.h"

#include <atomic>
#include <cstdio>

#include "base/progress.h"
#include "base/run_end.h"

namespace
{

// Set by the handlers (on Windows from another thread), read by the run.
std::atomic<int> pending_signal { 0 };
std::atomic<bool> stop_allowed { false };
std::atomic<bool> stop_flag { false };
std::atomic<bool> terminate_stops { false };
std::atomic<int> stop_number { 0 };

const char *(*release_on_signal)(void *) = nullptr;
void *release_context = nullptr;
bool ending = false;

const char *signal_name(int number)
{
    switch (number) {
    case SIGNAL_HANGUP:
        return "SIGHUP";
    case SIGNAL_INTERRUPT:
        return "SIGINT";
    case SIGNAL_QUIT:
        return "SIGQUIT";
    default:
        return "SIGTERM";
    }
}

} // namespace

void note_signal(int number)
{
    const bool stops = number == SIGNAL_INTERRUPT || (number == SIGNAL_TERMINATE && terminate_stops.load());
    if (stops && stop_allowed.load() && !stop_flag.load()) {
        stop_number.store(number);
        stop_flag.store(true);
        return;
    }
    int none = 0;
    pending_signal.compare_exchange_strong(none, number);
}

bool signal_noted() { return pending_signal.load() != 0; }

void set_stop_allowed_flag(bool allowed) { stop_allowed.store(allowed); }

bool stop_requested() { return stop_flag.load(); }

void let_terminate_stop(bool stops) { terminate_stops.store(stops); }

int stop_signal() { return stop_flag.load() ? stop_number.load() : 0; }

const char *stop_signal_name() { return signal_name(stop_signal()); }

void set_signal_release(const char *(*release)(void *), void *context)
{
    release_on_signal = release;
    release_context = context;
}

void end_run_if_signalled()
{
    const int number = pending_signal.load();
    if (number == 0 || ending)
        return;
    ending = true; // the release's own driver calls come back here
    const char *released = release_on_signal ? release_on_signal(release_context) : nullptr;
    progress_hide();
    flush_standard_output();
    std::fprintf(stderr, "zrvlog: %s: the run ends%s%s\n", signal_name(number), released ? "; " : "",
                 released ? released : "");
    end_run(128 + number);
}
