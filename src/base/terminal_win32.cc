// A console handle is the only one GetConsoleMode accepts; _isatty would
// also take the NUL device and serial ports for terminals.
#include "base/terminal.h"

#include <windows.h>

bool stderr_is_terminal()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
