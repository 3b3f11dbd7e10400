// Whether a standard stream is an interactive console. One file per
// platform implements it.
#pragma once

// True when standard error is a terminal (a console window on Windows), so a
// line updated in place shows as one line; false for a file or a pipe.
bool stderr_is_terminal();
