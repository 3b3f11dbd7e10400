#include <windows.h>

#include "base/signals.h"

namespace
{

// Runs on a thread of its own: it only notes the event. A closed console
// window ends the process once this returns, so that case waits for the
// run to finish its end.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        note_signal(SIGNAL_INTERRUPT);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        note_signal(SIGNAL_HANGUP);
        Sleep(4000);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void install_signal_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void allow_stop_request(bool allowed) { set_stop_allowed_flag(allowed); }

void settle_console_signal()
{
    // A console read that Ctrl-C ended returns before the handler's thread
    // has noted it.
    if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) != FILE_TYPE_CHAR)
        return;
    for (int i = 0; i < 50 && !signal_noted(); ++i)
        Sleep(5);
}
