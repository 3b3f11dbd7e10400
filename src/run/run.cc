#include "run/run.h"

#include "acquire/acquire.h"
#include "bus/bus.h"
#include "logfile/logfile.h"
#include "run/directory.h"

void run_sequence(LogRun &run, const RunOptions &options)
{
    init_log_run(run);
    run.given = options.given;
    open_bus({ options.board.c_str(), options.pad, options.sad }, run.board, run.device);
    // Only now: the driver, loaded at the first bus call, and whatever it
    // reads by a relative path are found from the folder the run started in.
    if (!options.directory.empty())
        enter_directory(options.directory);
    identify_instrument(run);
    run_setup_dialog(run);
    setup_instrument(run);
    run_acquisitions(run);
    offer_save(run);
}
