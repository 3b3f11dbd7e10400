#include "run/run.h"

#include "acquire/acquire.h"
#include "bus/bus.h"
#include "logfile/logfile.h"

void run_sequence(LogRun &run)
{
    init_log_run(run);
    open_bus(run.board, run.device);
    identify_instrument(run);
    run_setup_dialog(run);
    setup_instrument(run);
    run_acquisitions(run);
    offer_save(run);
}
