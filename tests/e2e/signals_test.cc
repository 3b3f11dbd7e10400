// Signals and standard streams against the real program: Ctrl-C during the
// acquisitions stops them and keeps what they took; a second Ctrl-C, Ctrl-C
// elsewhere, SIGTERM, SIGQUIT and SIGHUP end the run with the instrument and
// the board offline and no partial file; closed, full or broken standard
// output and a file size limit end it as a failed write.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e.h"

namespace
{

namespace fs = std::filesystem;

using namespace std::chrono_literals;

// The trace ends with the device and then the board taken offline.
void expect_ends_offline(const e2e::Result &r)
{
    const std::vector<e2e::Call> all = e2e::calls(r);
    const std::vector<e2e::Call> opened = e2e::calls(r, "ibdev");
    ASSERT_EQ(opened.size(), 1u);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].op, "ibonl");
    EXPECT_EQ(all[all.size() - 2].number("ud"), opened[0].number("ud"));
    EXPECT_EQ(all[all.size() - 1].op, "ibonl");
    EXPECT_EQ(all[all.size() - 1].number("ud"), e2e::calls(r, "ibfind")[0].number("ud"));
}

void expect_no_temporary_file(const e2e::Result &r)
{
    for (const std::string &name : e2e::list_files(r.dir))
        EXPECT_NE(name[0], '.') << "left: " << name;
}

std::size_t curves_asked(const e2e::Running &running) { return e2e::count_of(running.trace(), "\"CURVE?\""); }

// 100 ms an acquisition: time to stop the run between them.
const std::string slow = "acquire_time 100ms\n";

TEST(SignalsEndToEnd, CtrlCDuringTheAcquisitionsKeepsTheCurvesTaken)
{
    std::size_t asked = 0;
    e2e::Options options;
    options.while_running = [&](e2e::Running &running) {
        running.wait_until([&] { return curves_asked(running) >= 5; });
        running.signal(SIGINT);
        running.wait_until(
            [&] { return running.out().find("SAVE WAVEFORMS TO A LOG FILE") != std::string::npos; });
        asked = curves_asked(running);
        running.feed("y\nb\n");
    };
    options.args = { "--quiet" }; // standard error holds what the run says of the signal alone
    const e2e::Result r = e2e::run(slow, "\n1\n1\n20\n\n", options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GE(asked, 5u);
    ASSERT_LT(asked, 20u);
    const std::string done = std::to_string(asked);
    EXPECT_EQ(r.err, "zrvlog: interrupted: " + done + " of 20 acquisitions done; their curves are kept\n");
    EXPECT_NE(r.out.find(done + " waveforms were xfered in "), std::string::npos) << r.out;
    std::vector<std::string> files;
    for (std::size_t a = 1; a <= asked; ++a)
        files.push_back("hlv" + std::to_string(a) + "-1-.isf");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(e2e::list_files(r.dir), files);
    for (const std::string &name : files)
        EXPECT_EQ(fs::file_size(r.dir + "/" + name), 752u) << name;
    EXPECT_EQ(e2e::calls(r, "ibonl").size(), 0u);
}

struct EndCase {
    const char *what;
    int signal;
    int status;
    std::string input;    // given at the start
    std::string wait_for; // the text on standard output to send the signal at
    bool twice;           // a second Ctrl-C during the acquisitions
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.what; }

class SignalEnds : public testing::TestWithParam<EndCase>
{
};

// The run ends: device and then board offline (the trace's last calls), the
// older file of the name being written as it was, the earlier files whole,
// one line on standard error, the status of the signal.
TEST_P(SignalEnds, TakeTheInstrumentOfflineAndLeaveNoPartialFile)
{
    const EndCase &c = GetParam();
    e2e::Options options;
    options.prepare = [](const std::string &dir) { std::ofstream(dir + "/hlv2-1.dat") << "an older file\n"; };
    options.while_running = [&](e2e::Running &running) {
        if (c.twice) {
            // Both inside the second acquisition's wait, which starts once
            // the first one's curve has been read.
            running.wait_until([&] { return curves_asked(running) >= 1; });
            std::this_thread::sleep_for(50ms);
            running.signal(SIGINT);
            std::this_thread::sleep_for(30ms);
        } else {
            running.wait_until([&] { return e2e::count_of(running.out(), c.wait_for) > 0; });
        }
        running.signal(c.signal);
    };
    // A second Ctrl-C must come while the acquisition the first one let
    // finish still runs: a long one, so a busy machine cannot miss it.
    const e2e::Result r = e2e::run(c.twice ? "acquire_time 1.5s\n" : slow, c.input, options);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const char *name = c.signal == SIGINT    ? "SIGINT"
                       : c.signal == SIGTERM ? "SIGTERM"
                       : c.signal == SIGQUIT ? "SIGQUIT"
                                             : "SIGHUP";
    EXPECT_EQ(r.err,
              std::string("zrvlog: ") + name + ": the run ends; the instrument and the board are offline\n");
    expect_ends_offline(r);
    expect_no_temporary_file(r);
    EXPECT_EQ(e2e::read_file(r.dir + "/hlv2-1.dat"), "an older file\n");
    if (fs::exists(r.dir + "/hlv1-1.dat")) {
        const std::string first = e2e::read_file(r.dir + "/hlv1-1.dat");
        EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 500);
    }
}

const std::string header_prompt = "HEADER INFO ATTACHED TO FILE Y/N?";

INSTANTIATE_TEST_SUITE_P(
    Ends, SignalEnds,
    testing::Values(
        EndCase { "sigint_twice", SIGINT, 130, "\n1\n1\n20\n\n", "", true },
        EndCase { "sigint_at_the_source_prompt", SIGINT, 130, "\n", "ENTER WAVEFORM LOG SOURCE<> ", false },
        EndCase { "sigterm_at_the_save_prompt", SIGTERM, 143, "\n1\n1\n2\n\n", "LOG FILE? Y/N ", false },
        EndCase { "sigterm_at_the_second_header_question", SIGTERM, 143, "\n1\n1\n3\n\ny\na\nn\n",
                  "Waveforms saved in hlv1-1.dat file\n", false },
        EndCase { "sighup_at_the_second_header_question", SIGHUP, 129, "\n1\n1\n3\n\ny\na\nn\n",
                  "Waveforms saved in hlv1-1.dat file\n", false },
        // The first file is open under its temporary name while the question waits.
        EndCase { "sigquit_at_the_header_question", SIGQUIT, 131, "\n1\n1\n3\n\ny\na\n", header_prompt,
                  false }),
    [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.what); });

// A signal while a bus call blocks takes effect when it returns: here the
// wait for the instrument's request (one acquisition of 300 ms).
TEST(SignalsEndToEnd, SigtermDuringABlockingWaitEndsWhenItReturns)
{
    e2e::Options options;
    options.while_running = [&](e2e::Running &running) {
        running.wait_until([&] { return e2e::count_of(running.trace(), "\"*OPC\"") > 0; });
        running.signal(SIGTERM);
    };
    const e2e::Result r = e2e::run("acquire_time 300ms\n", "\n1\n1\n3\n\n", options);
    EXPECT_EQ(r.status, 143) << r.err;
    expect_ends_offline(r);
    const std::vector<e2e::Call> all = e2e::calls(r);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3].op, "ibwait") << "the wait ran to its end first";
}

// Closed standard output: the data files are not it, and hold only data.
TEST(StandardStreamsEndToEnd, ClosedStandardOutputKeepsTheFilesClean)
{
    const std::string input = "\n1\n1\n2\n\ny\nb\n";
    const e2e::Result normal = e2e::run("", input);
    e2e::Options options;
    options.args = { "--quiet" };
    options.output = e2e::Options::Output::closed;
    const e2e::Result closed = e2e::run("", input, options);
    EXPECT_EQ(closed.status, 0) << closed.err;
    EXPECT_EQ(closed.err, "");
    ASSERT_EQ(e2e::list_files(closed.dir), e2e::list_files(normal.dir));
    for (const std::string &name : e2e::list_files(normal.dir))
        EXPECT_TRUE(e2e::read_file(closed.dir + "/" + name) == e2e::read_file(normal.dir + "/" + name))
            << name;
}

// The reason is the system's, also when the summary line's flush met the
// full device first.
TEST(StandardStreamsEndToEnd, FullStandardOutputEndsWithStatusOne)
{
    for (const bool quiet : { true, false }) {
        SCOPED_TRACE(quiet ? "--quiet" : "with the summary");
        e2e::Options options;
        if (quiet)
            options.args = { "--quiet" };
        options.output = e2e::Options::Output::full_device;
        const e2e::Result r = e2e::run("", "\n1\n1\n2\n\ny\nb\n", options);
        EXPECT_EQ(r.status, 1);
        const std::string last = "zrvlog: cannot write standard output: No space left on device\n";
        ASSERT_GE(r.err.size(), last.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
        EXPECT_EQ(r.err.size() == last.size(), quiet) << r.err;
    }
}

// A write to a pipe without a reader or beyond the file size limit fails
// like any other instead of ending the process by its signal: standard
// output that failed keeps the run going to its end, every curve saved,
// and the end says why with status 1; a waveform file that failed is
// "unable to write" with the system's reason, status 1. No temporary file
// is left either way.
struct WriteCase {
    const char *what;
    std::vector<std::string> args;
    std::string ulimit;
    std::string input;
    bool pipe_closed_after_first_file; // standard output a pipe, its reader gone after the first file
    std::string out_end;               // how standard output ends ("": not looked at)
    std::string err_end;               // how standard error ends
    std::vector<std::string> files;
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.what; }

class WriteFailures : public testing::TestWithParam<WriteCase>
{
};

TEST_P(WriteFailures, EndTheRunAsAFailedWrite)
{
    const WriteCase &c = GetParam();
    e2e::Options options;
    options.args = c.args;
    options.ulimit = c.ulimit;
    // The trace file is held to the limit too.
    options.trace = c.ulimit.empty();
    if (c.pipe_closed_after_first_file) {
        options.output = e2e::Options::Output::pipe;
        options.while_running = [](e2e::Running &running) {
            // Written out when the second header question is asked.
            running.wait_until(
                [&] { return e2e::count_of(running.out(), "Waveforms saved in hlv1-1.dat file\n"); });
            running.close_output();
            running.feed("n\nn\n");
        };
    }
    const e2e::Result r = e2e::run("", c.input, options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    if (!c.out_end.empty()) {
        ASSERT_GE(r.out.size(), c.out_end.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.out_end.size()), c.out_end);
    }
    ASSERT_GE(r.err.size(), c.err_end.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err_end.size()), c.err_end);
    EXPECT_EQ(e2e::list_files(r.dir), c.files);
    for (const std::string &name : c.files) {
        const std::string text = e2e::read_file(r.dir + "/" + name);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500) << name;
    }
}

// Several acquisitions: the files go through the writer threads.
const std::vector<std::string> unattended_ascii = { "--source", "8",     "--width",  "1",   "--count",  "3",
                                                    "--save",   "ascii", "--header", "yes", "--no-wait" };

INSTANTIATE_TEST_SUITE_P(Writes, WriteFailures,
                         testing::Values(WriteCase { "standard_output_a_pipe_closed_during_the_ascii_save",
                                                     {},
                                                     "",
                                                     "\n1\n1\n3\n\ny\na\nn\n",
                                                     true,
                                                     "",
                                                     "zrvlog: cannot write standard output: Broken pipe\n",
                                                     { "hlv1-1.dat", "hlv2-1.dat", "hlv3-1.dat" } },
                                         // 5 kB: the first 11.5 kB file does not fit.
                                         WriteCase { "file_size_limit_in_the_dialog",
                                                     {},
                                                     "-f 5",
                                                     "\n1\n1\n3\n\ny\na\nn\n",
                                                     false,
                                                     "unable to write hlv1-1.dat\n",
                                                     "zrvlog: hlv1-1.dat: File too large\n",
                                                     {} },
                                         WriteCase { "file_size_limit_in_the_unattended_save",
                                                     unattended_ascii,
                                                     "-f 5",
                                                     "",
                                                     false,
                                                     "unable to write hlv1-1.dat\n",
                                                     "zrvlog: hlv1-1.dat: File too large\n",
                                                     {} }),
                         [](const testing::TestParamInfo<WriteCase> &info) {
                             return std::string(info.param.what);
                         });

} // namespace
