#include "acquire/send_or_abort.h"

#include "bus/bus.h"
#include "bus/gpib.h"

void send_or_abort(const LogRun &run, const char *text, const char *failure)
{
    if (send_command(run.device, text) & gpib::ERR)
        abort_run(failure, run.device, run.board);
}
