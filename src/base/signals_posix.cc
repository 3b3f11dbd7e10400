#include <csignal>

#include "base/signals.h"

namespace
{

// SIGQUIT ends the run as SIGTERM does: the instrument released, no partial
// file, rather than a core dump beside a hidden temporary file.
constexpr int handled[] = { SIGINT, SIGTERM, SIGQUIT, SIGHUP };
constexpr int HANDLED_COUNT = sizeof handled / sizeof handled[0];
bool installed[HANDLED_COUNT] = {};

void on_signal(int number)
{
    note_signal(number == SIGINT    ? SIGNAL_INTERRUPT
                : number == SIGHUP  ? SIGNAL_HANGUP
                : number == SIGQUIT ? SIGNAL_QUIT
                                    : SIGNAL_TERMINATE);
}

// restart: a blocking call goes on after the handler (the driver's calls in
// the acquisitions); otherwise it returns cut short (a console read).
void install(bool restart)
{
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        if (!installed[i])
            continue;
        struct sigaction action {
        };
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = restart ? SA_RESTART : 0;
        sigaction(handled[i], &action, nullptr);
    }
}

} // namespace

void install_signal_handlers()
{
    // Their default ends the process at once, leaving a temporary file and
    // the instrument as they are; ignored, the write fails with EPIPE or
    // EFBIG and the run ends through its own failure.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 0; i < HANDLED_COUNT; ++i) {
        struct sigaction old {
        };
        sigaction(handled[i], nullptr, &old);
        installed[i] = old.sa_handler != SIG_IGN;
    }
    install(false);
}

void allow_stop_request(bool allowed)
{
    set_stop_allowed_flag(allowed);
    install(allowed);
}

void settle_console_signal() {}
