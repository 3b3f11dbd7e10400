// The end-to-end harness: runs the real zrvlog as a subprocess, with scripted
// standard input, against the virtual instrument (build/sim/libgpib.so.0),
// and gives back its exit status, its output, the files it wrote and the
// instrument's trace of every driver call.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e
{

struct Result {
    int status = -1;   // exit status; -1 when the program was killed or did not start
    std::string out;   // standard output
    std::string err;   // standard error
    std::string dir;   // the program's working folder, holding only what it wrote
    std::string trace; // the virtual instrument's trace file, whole
};

// A run under way, for a test that acts on it while it runs (Options::
// while_running): its standard input is then a pipe the test feeds.
struct Running {
    int pid = -1;
    std::string dir;                    // the working folder
    std::string trace_path;             // the trace file
    std::string out_path;               // captured standard output
    int input_fd = -1;                  // the pipe's writing end
    int output_fd = -1;                 // standard output's reading end (Output::pipe)
    std::string *output_read = nullptr; // what was read of it (Output::pipe)

    std::string trace() const;
    // Standard output so far (with Output::pipe: what was read of it).
    std::string out() const;
    // Writes text to standard input.
    void feed(const std::string &text) const;
    // Ends standard input.
    void close_input();
    // Output::pipe: stops reading standard output and closes its reading
    // end, so the program's next write meets a pipe without a reader.
    void close_output();
    void signal(int number) const;
    // Polls until the condition holds or the time passes; true when it held.
    bool wait_until(const std::function<bool()> &condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
};

struct Options {
    // The program run, and its arguments after its name.
    std::string program = ZRVLOG_BIN;
    std::vector<std::string> args;
    // Folder named by LD_LIBRARY_PATH: the virtual instrument by default.
    std::string library_dir = SIM_DIR;
    bool trace = true;
    // The run is killed (and the test fails) when it takes longer.
    std::chrono::seconds time_limit { 60 };
    // Further environment variables for the program (name, value); they
    // override the harness's own (LD_LIBRARY_PATH, ZRV_SIM_SCENARIO, ZRV_SIM_TRACE).
    std::vector<std::pair<std::string, std::string>> env;
    // Called with the program's working folder before the program starts, to
    // put something in its way (a folder or a link named like a file it writes).
    std::function<void(const std::string &dir)> prepare;
    // Standard input not open at all (the input text is not used).
    bool stdin_closed = false;
    // Standard error a pseudo-terminal in raw mode, so Result::err holds
    // exactly the bytes written (no line end translated).
    bool stderr_terminal = false;
    // Called while the program runs; standard input is then a pipe that
    // holds the input given, and more as the callback feeds it; it is closed
    // when the callback returns.
    std::function<void(Running &)> while_running;
    // Every file the program writes is held to this many bytes (0: no
    // limit): a write beyond fails as on a full disk (SIGXFSZ ignored).
    long file_size_limit = 0;
    // Standard output: captured (the default), closed, the full device, or
    // a pipe the harness reads until the test closes it (Running::close_output).
    enum class Output { captured, closed, full_device, pipe } output = Output::captured;
    // Resource limits a shell sets before it starts the program, as
    // arguments of bash's ulimit ("-n 6", "-f 5"); empty: none.
    std::string ulimit;
};

// Runs the program (ZRVLOG_BIN unless told) in a fresh temporary folder with the scenario text written
// to the file that ZRV_SIM_SCENARIO names, tracing on, and input as standard
// input. The folder is kept until the running test ends, then removed (set
// ZRV_E2E_KEEP=1 to keep every folder for a look afterwards).
Result run(const std::string &scenario, const std::string &input);
Result run(const std::string &scenario, const std::string &input, const Options &options);

// Whether this machine gives pseudo-terminals (a chroot without /dev/pts
// mounted does not).
bool can_open_terminal();

// A fresh empty folder, removed like the run folders (e.g. a library folder
// without a driver).
std::string make_temp_dir();

// The whole file, binary; empty when it cannot be read.
std::string read_file(const std::string &path);

// The names of the entries of a folder, sorted.
std::vector<std::string> list_files(const std::string &dir);

// One traced driver call. A trace line reads
//   ibwrt ud=16 count=3 data="ID?" -> ibsta=0x0100 iberr=0 ibcntl=3
// (calls that open a descriptor give ud= after the arrow, ibrsp gives spr=).
// Quoted values are unescaped here.
struct Call {
    std::string op;
    std::map<std::string, std::string> args;    // before the arrow
    std::map<std::string, std::string> results; // after the arrow
    std::string line;                           // the line as written

    std::string arg(const std::string &name) const;
    long number(const std::string &name) const; // an argument or result as a number (0x.. allowed)
    int ibsta() const { return static_cast<int>(number("ibsta")); }
    int iberr() const { return static_cast<int>(number("iberr")); }
    long ibcntl() const { return number("ibcntl"); }
    std::string data() const { return arg("data"); } // ibwrt: text written; ibrd: bytes read (maybe cut)
};

// Every traced call, in order.
std::vector<Call> calls(const Result &result);

// The calls of one operation, in order.
std::vector<Call> calls(const Result &result, const std::string &op);

// The texts written by ibwrt, in order.
std::vector<std::string> written(const Result &result);

// The operation names, in order ("ibfind", "ibdev", ...).
std::vector<std::string> ops(const Result &result);

// Standard input that answers the program's questions in turn: the words are
// joined with line ends, and one line end follows the last.
std::string answers(const std::vector<std::string> &words);

// The number of times text occurs in haystack (non-overlapping).
std::size_t count_of(const std::string &haystack, const std::string &text);

} // namespace e2e
