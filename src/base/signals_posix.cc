#include <csignal>

#include "base/signals.h"

namespace
{

constexpr int handled[] = { SIGINT, SIGTERM, SIGHUP };
bool installed[3] = {};

void on_signal(int number)
{
    note_signal(number == SIGINT ? SIGNAL_INTERRUPT : number == SIGHUP ? SIGNAL_HANGUP : SIGNAL_TERMINATE);
}

// restart: a blocking call goes on after the handler (the driver's calls in
// the acquisitions); otherwise it returns cut short (a console read).
void install(bool restart)
{
    for (int i = 0; i < 3; ++i) {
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
    for (int i = 0; i < 3; ++i) {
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
