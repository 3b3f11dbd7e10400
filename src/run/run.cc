#include "run/run.h"

#include "acquire/acquire.h"
#include "base/signals.h"
#include "bus/bus.h"
#include "logfile/logfile.h"
#include "run/directory.h"
#include "run/stream.h"

namespace
{

// The bus lives as long as the sequence: once it is over (or unwound, in a
// harness), an end by signal has nothing left to release.
struct BusOfTheRun {
    Bus bus;
    LogRun &run;
    explicit BusOfTheRun(LogRun &r) : run(r) { run.bus = &bus; }
    ~BusOfTheRun()
    {
        set_signal_release(nullptr, nullptr);
        run.bus = nullptr;
    }
    BusOfTheRun(const BusOfTheRun &) = delete;
    BusOfTheRun &operator=(const BusOfTheRun &) = delete;
};

} // namespace

void run_sequence(LogRun &run, const RunOptions &options)
{
    init_log_run(run);
    run.given = options.given;
    BusOfTheRun held(run);
    open_bus(held.bus, options.resource);
    // Only now: the driver, loaded at the first bus call, and whatever it
    // reads by a relative path are found from the folder the run started in.
    if (!options.directory.empty())
        enter_directory(options.directory);
    identify_instrument(run);
    run_setup_dialog(run);
    setup_instrument(run);
    if (run.given.stream) {
        run_stream(run);
        return;
    }
    run_acquisitions(run);
    offer_save(run);
    end_if_an_acquisition_failed(run);
}

int run_scan(const RunOptions &options)
{
    Bus bus;
    return scan_bus(bus, options.resource);
}
