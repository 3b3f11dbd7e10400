// The driver's one state, its lock and the statuses it leaves; starting it
// from a scenario and starting it again.
#include "callset.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "driver.h"
#include "sleep.h"

namespace sim
{

namespace
{

// The driver, its lock and its signal live as long as the process: an
// asynchronous transfer a program never waited for may still be running
// while the process ends, and must not meet them destroyed.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    DriverState driver;
};

Shared &shared()
{
    static Shared *s = new Shared;
    return *s;
}

thread_local Status thread_values;
thread_local Status async_values;
DriverState &the_driver() { return shared().driver; }

} // namespace

std::mutex &driver_mutex() { return shared().mutex; }

void notify_changed() { shared().changed.notify_all(); }

void set_thread_status(const Status &s) { thread_values = s; }

Clock::duration scaled(const DriverState &d, double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(seconds * d.scenario.time_scale));
}

void wait_for(std::unique_lock<std::mutex> &lock, Time until)
{
    if (until == Time::max()) {
        shared().changed.wait(lock);
        return;
    }
    const long timers = fine_timers();
    shared().changed.wait_until(lock, until);
    restore_timers(timers);
}

namespace
{

// Ends a descriptor's asynchronous transfer: asks it to stop and waits until
// it has (the transfer needs the lock to end, so the wait releases it).
void stop_async(std::unique_lock<std::mutex> &lock, DriverState &d, int ud)
{
    for (;;) {
        auto it = d.descriptors.find(ud);
        if (it == d.descriptors.end() || !it->second.async.busy)
            return;
        Async &a = it->second.async;
        a.stop = true;
        if (a.done) {
            a.worker.join();
            a.busy = false;
            return;
        }
        shared().changed.notify_all();
        wait_for(lock, Clock::now() + std::chrono::milliseconds(5));
    }
}

} // namespace

void stop_async_of(Call &c, int ud) { stop_async(c.lock(), c.driver(), ud); }

namespace
{

void stop_every_async(std::unique_lock<std::mutex> &lock, DriverState &d)
{
    std::vector<int> busy;
    for (auto &[ud, desc] : d.descriptors)
        if (desc.async.busy)
            busy.push_back(ud);
    for (int ud : busy)
        stop_async(lock, d, ud);
}

void add_board(DriverState &d)
{
    Descriptor board;
    board.board = true;
    board.now.pad = 0;
    board.now.tmo = 13;
    board.defaults = board.now;
    d.descriptors[0] = std::move(board);
}

bool start(DriverState &d, const std::string &scenario_text, const std::string &name,
           const std::string &trace_path, bool have_scenario)
{
    if (d.trace)
        std::fclose(d.trace);
    d = DriverState {};
    d.started = true;
    if (!trace_path.empty()) {
        d.trace = std::fopen(trace_path.c_str(), "w");
        if (!d.trace)
            std::fprintf(stderr, "zrvsim: cannot write the trace file %s: %s\n", trace_path.c_str(),
                         std::strerror(errno));
    }
    std::string error;
    if (have_scenario && !parse_scenario(scenario_text, name, d.scenario, error)) {
        std::fprintf(stderr, "zrvsim: %s\n", error.c_str());
        std::fputs("zrvsim: the virtual instrument did not start (ibfind fails)\n", stderr);
        return false;
    }
    d.instrument = make_instrument(d.scenario);
    add_board(d);
    d.ok = true;
    return true;
}

bool start_from_environment(DriverState &d)
{
    const char *scenario_path = std::getenv(SCENARIO_VARIABLE);
    const char *trace_path = std::getenv(TRACE_VARIABLE);
    const std::string trace = trace_path ? trace_path : "";
    if (!scenario_path || !*scenario_path)
        return start(d, "", "", trace, false);
    std::ifstream file(scenario_path, std::ios::binary);
    if (!file) {
        start(d, "", "", trace, false);
        d.ok = false;
        std::fprintf(stderr, "zrvsim: cannot read the scenario file %s (named by %s)\n", scenario_path,
                     SCENARIO_VARIABLE);
        std::fputs("zrvsim: the virtual instrument did not start (ibfind fails)\n", stderr);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return start(d, text.str(), scenario_path, trace, true);
}

} // namespace

DriverState &started_driver()
{
    DriverState &d = the_driver();
    if (!d.started)
        start_from_environment(d);
    return d;
}

// Starting.

bool restart_from_environment()
{
    std::unique_lock lock(shared().mutex);
    stop_every_async(lock, the_driver());
    return start_from_environment(the_driver());
}

bool restart(const std::string &scenario_text, const std::string &name, const std::string &trace_path)
{
    std::unique_lock lock(shared().mutex);
    stop_every_async(lock, the_driver());
    return start(the_driver(), scenario_text, name, trace_path, true);
}

const Status &thread_status() { return thread_values; }

const Status &async_status() { return async_values; }

void set_async_status(const Status &s) { async_values = s; }

} // namespace sim
