// The real program against the virtual instrument: how a run that cannot
// save everything ends. Input that ends at a save question, an unattended
// run that fails part way, a folder that takes no file and the files an
// earlier run left: each is told on standard error, with the status a
// script can act on, and what could be kept is kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/acquire_e2e.h"
#include "e2e/beside_gpib.h"
#include "e2e/e2e.h"

namespace
{

using testing::HasSubstr;

std::vector<std::string> names(std::initializer_list<const char *> list)
{
    return { list.begin(), list.end() };
}

// The save question and the file-kind question of the dialog, after five
// acquisitions of one channel (or two of four).
TEST(RunEnds, SaveAnswersCountTheCurvesNotSaved)
{
    struct Case {
        const char *input;
        int status;
        const char *err; // standard error, whole
        std::vector<std::string> files;
    } cases[] = {
        // Input ends at the save question.
        { "\n1\n1\n5\n\n",
          1,
          "zrvlog: standard input ended before the question was answered; 5 curves not saved\n",
          {} },
        // At the file-kind question.
        { "\n1 1 5\n\ny\n",
          1,
          "zrvlog: standard input ended before the question was answered; 5 curves not saved\n",
          {} },
        { "\n8 1 2\n\ny",
          1,
          "zrvlog: standard input ended before the question was answered; 8 curves not saved\n",
          {} },
        { "\n1 1 5\n\nn\n", 0, "zrvlog: 5 curves not saved\n", {} },
        { "\n1 1 5\n\nyes\n",
          0,
          "zrvlog: 5 curves not saved: the answer was \"yes\"; only \"y\" saves\n",
          {} },
        { "\n1 1 1\n\nY\nb\n", 0, "", { "hlv1-1-.isf" } },
        { "\n1 1 0\n\nn\n", 0, "", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        const e2e::Result r = e2e::run("", c.input);
        EXPECT_EQ(r.status, c.status) << r.out;
        const std::string summary = "zrvlog: 1 file, 752 bytes, saved in " + r.dir + "\n";
        EXPECT_EQ(r.err, c.files.empty() ? std::string(c.err) : summary);
        EXPECT_EQ(e2e::list_files(r.dir), c.files);
    }
}

// The dialog's standard output at input's end is unchanged: the prompt, and
// nothing after it.
TEST(RunEnds, InputEndedAtTheKindQuestionWritesNothingMore)
{
    const e2e::Result r = e2e::run("", "\n1 1 5\n\ny\n");
    const std::string kind_prompt = "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ";
    ASSERT_GE(r.out.size(), kind_prompt.size());
    EXPECT_EQ(r.out.substr(r.out.size() - kind_prompt.size()), kind_prompt);
}

std::vector<std::string> unattended(const char *source, const char *count, const char *save)
{
    std::vector<std::string> a = { "--source", source,   "--width", "1",        "--count",
                                   count,      "--save", save,      "--no-wait" };
    if (std::string(save) == "ascii")
        a.insert(a.end(), { "--header", "yes" });
    return a;
}

e2e::Result run_with(const std::string &scenario, const std::vector<std::string> &args)
{
    e2e::Options o;
    o.args = args;
    return e2e::run(scenario, "", o);
}

const char TIMED_OUT[] = "Your GPIB Timed Out before ACQ was complete\n";
const char READ_REPORT[] = "ibrd Error: WAVEFORM READ\nibsta=&Hc100  < ERR TIMO CMPL >\n"
                           "iberr= 6 EABO <Op. aborted>\nibcntl= 0 (0x0)\n";

// A failure at acquisition k of an unattended run that saves: acquisitions
// 1 to k-1 are saved as a clean run of k-1 saves them, standard output is
// the failed run's up to its report and then the save's lines, standard
// error says what failed and what was saved, status 1; a failed exchange
// takes the instrument offline at the end.
TEST(RunEnds, UnattendedFailureSavesTheAcquisitionsBefore)
{
    struct Case {
        const char *name;
        std::string scenario;
        std::vector<std::string> args;
        std::string report;  // standard output from the report on, before the save's lines
        const char *err_has; // the failure's own line
        std::vector<std::string> files;
        bool offline; // device and board taken offline at the end
    } cases[] = {
        { "time-out at 3", "fail ibwait 3 ibsta=0x4100\n", unattended("1", "5", "binary"), TIMED_OUT,
          "zrvlog: GPIB0::1::INSTR: acquisition 3 of 5 failed: no service request within the time-out\n",
          names({ "hlv1-1-.isf", "hlv2-1-.isf" }), false },
        { "foreign request at 2", "poll_byte 0x40 2\n", unattended("1", "5", "binary"),
          "ibrsp=:64 Your GPIB Recieved a SRQ from another Device\n",
          "zrvlog: GPIB0::1::INSTR: acquisition 2 of 5 failed: a service request from another device "
          "(status byte 0x40, not 0x60)\n",
          names({ "hlv1-1-.isf" }), false },
        // Reads 1 and 2 are the identification and the record length; each
        // block then takes four: 14 is the data of acquisition 3.
        { "data read at 3", "fail ibrd 14 ibsta=0xc100 iberr=6\n", unattended("1", "5", "binary"),
          READ_REPORT,
          "zrvlog: GPIB0::1::INSTR: ibrd failed: timed out at GPIB0 address 1\n"
          "zrvlog: CURVE? reply (acquisition 3, channel 1): the read of the block's data failed\n",
          names({ "hlv1-1-.isf", "hlv2-1-.isf" }), true },
        { "bad block at 4", "reply \"CURVE?\" \"#3480\\n\" 4\n", unattended("1", "5", "binary"), "",
          "zrvlog: CURVE? reply is not a 500-byte block (acquisition 4, channel 1): length 480\n",
          names({ "hlv1-1-.isf", "hlv2-1-.isf", "hlv3-1-.isf" }), true },
        { "failed write at 2", "fail ibwrt 2 text=\"CURVE?\" iberr=2\n", unattended("1", "5", "binary"),
          "ibwrt Error: Unable to Send CURVE?\nibsta=&H8000  < ERR >\niberr= 2 ENOL <No Listener>\n"
          "ibcntl= 0 (0x0)\n",
          "zrvlog: GPIB0::1::INSTR: ibwrt failed: no listener at GPIB0 address 1\n", names({ "hlv1-1-.isf" }),
          true },
        // Four channels: reads 3 to 18 are acquisition 1, 27 the marker of
        // acquisition 2's third block.
        { "four channels, read at 2", "fail ibrd 27 ibsta=0xc100 iberr=6\n", unattended("8", "3", "binary"),
          READ_REPORT, "(acquisition 2, channel 3): the read of the block's marker failed\n",
          names({ "hlv1-1-.isf", "hlv1-2-.isf", "hlv1-3-.isf", "hlv1-4-.isf" }), true },
        { "ascii, time-out at 3", "fail ibwait 3 ibsta=0x4100\n", unattended("1", "5", "ascii"), TIMED_OUT,
          "acquisition 3 of 5 failed", names({ "hlv1-1.dat", "hlv2-1.dat" }), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Result r = run_with(c.scenario, c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(e2e::list_files(r.dir), c.files);
        EXPECT_THAT(r.err, HasSubstr(c.err_has));
        const int saved = static_cast<int>(c.files.size()) / (c.args[1] == "8" ? 4 : 1);
        const std::string total = c.args[5];
        const std::string said = saved == 1 ? "; acquisition 1 is saved\n"
                                            : "; acquisitions 1 to " + std::to_string(saved) + " are saved\n";
        EXPECT_THAT(r.err, HasSubstr("zrvlog: the run failed at acquisition " + std::to_string(saved + 1) +
                                     " of " + total + said));
        // Standard output: the report as it always was, then the save.
        std::string saved_lines;
        for (const std::string &name : c.files)
            saved_lines += "Waveforms saved in " + name + " file\n";
        const std::string tail = c.report + saved_lines;
        ASSERT_GE(r.out.size(), tail.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
        EXPECT_EQ(r.out.find("transfer rate"), std::string::npos);
        // The same files a clean run of the acquisitions before saves.
        const e2e::Result clean =
            run_with("", unattended(c.args[1].c_str(), std::to_string(saved).c_str(), c.args[7].c_str()));
        ASSERT_EQ(clean.status, 0) << clean.err;
        for (const std::string &name : c.files)
            EXPECT_EQ(e2e::without_date_time(e2e::read_file(r.dir + "/" + name)),
                      e2e::without_date_time(e2e::read_file(clean.dir + "/" + name)))
                << name;
        const std::vector<e2e::Call> offline = e2e::calls(r, "ibonl");
        if (c.offline) {
            acquire_e2e::expect_device_then_board_offline(r);
            EXPECT_EQ(e2e::ops(r).back(), "ibonl");
        } else {
            EXPECT_TRUE(offline.empty());
        }
    }
}

// What still ends where it failed: the first acquisition of a saving run
// (nothing to save), a run that saves nothing, and the dialog.
TEST(RunEnds, FailuresWithNothingToSaveEndAtOnce)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *input;
        const char *err; // standard error, whole
    } cases[] = {
        { "first acquisition", unattended("1", "5", "binary"), "",
          "zrvlog: GPIB0::1::INSTR: acquisition 1 of 5 failed: no service request within the time-out\n"
          "zrvlog: acquisition 1 of 5 failed; none was done, so nothing is saved\n" },
        { "--save no", unattended("1", "5", "no"), "",
          "zrvlog: GPIB0::1::INSTR: acquisition 1 of 5 failed: no service request within the time-out\n" },
        { "dialog",
          {},
          "\n1 1 5\n\ny\nb\n",
          "zrvlog: GPIB0::1::INSTR: acquisition 1 of 5 failed: no service request within the time-out\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Options o;
        o.args = c.args;
        const e2e::Result r = e2e::run("fail ibwait 1 ibsta=0x4100\n", c.input, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        ASSERT_GE(r.out.size(), std::string(TIMED_OUT).size());
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(TIMED_OUT).size()), TIMED_OUT);
        EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {});
        EXPECT_EQ(e2e::calls(r, "ibonl").size(), 0u);
    }
    // The dialog later in the run ends there too, its curves unsaved as before.
    const e2e::Result r = e2e::run("fail ibwait 3 ibsta=0x4100\n", "\n1 1 5\n\ny\nb\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("DO YOU WANT TO SAVE"), std::string::npos);
    EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {});
}

// Every failure end has its line on standard error: where, what and why.
TEST(RunEnds, EveryFailureIsOneLineOnStandardError)
{
    struct Case {
        const char *scenario;
        std::vector<std::string> args;
        const char *err_line;
    } cases[] = {
        { "address 7\n", {}, "zrvlog: GPIB0::1::INSTR: ibwrt failed: no listener at GPIB0 address 1\n" },
        { "address 7\n",
          { "--address", "7", "--secondary", "97" },
          "zrvlog: GPIB0::7::1::INSTR: ibwrt failed: no listener at GPIB0 address 7 secondary 1\n" },
        { "board GPIB1\n", {}, "zrvlog: GPIB0::1::INSTR: ibfind failed: the driver failed\n" },
        { "fail ibdev 1 iberr=7\n", {}, "zrvlog: GPIB0::1::INSTR: ibdev failed: no GPIB board GPIB0\n" },
        { "fail ibclr 1 iberr=6 ibsta=0xc000\n",
          {},
          "zrvlog: GPIB0::1::INSTR: ibclr failed: timed out at GPIB0 address 1\n" },
        { "fail ibsre 1 iberr=1\n",
          {},
          "zrvlog: GPIB0::1::INSTR: ibsre failed: GPIB0 is not the controller in charge\n" },
        { "fail ibrd 2 iberr=16\n",
          {},
          "zrvlog: GPIB0::1::INSTR: ibrd failed: the service request line of GPIB0 is stuck on\n" },
        { "poll_byte 0xC0\n",
          {},
          "zrvlog: GPIB0::1::INSTR: acquisition 1 of 3 failed: a service request from another device (status "
          "byte 0xC0, not 0x60)\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        e2e::Options o;
        o.args = c.args;
        const e2e::Result r = e2e::run(c.scenario, "\n1 1 3\n\nn\n", o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err_line);
    }
}

// A save given ahead checks its folder before the bus opens, -C or not.
TEST(RunEnds, SaveFolderCheckedBeforeTheBus)
{
    if (!std::filesystem::is_directory("/sys"))
        GTEST_SKIP() << "no /sys here";
    // The program started in another folder than the run's own.
    auto started_in = [](const std::string &folder, std::vector<std::string> args) {
        e2e::Options o;
        o.program = "/bin/sh";
        o.args = { "-c", "cd " + folder + " && exec \"$0\" \"$@\"", ZRVLOG_BIN };
        o.args.insert(o.args.end(), args.begin(), args.end());
        return o;
    };
    struct Case {
        const char *name;
        const char *folder; // where the program starts
        std::vector<std::string> args;
        int status;
        const char *err_starts; // standard error's start
        bool bus;               // the bus was opened
    } cases[] = {
        { "binary in /sys", "/sys", unattended("1", "2", "binary"), 1,
          "zrvlog: cannot write in the folder /sys: ", false },
        { "ascii in /sys", "/sys", unattended("1", "2", "ascii"), 1,
          "zrvlog: cannot write in the folder /sys: ", false },
        { "a folder removed", "\"$(mktemp -d)\" && rmdir \"$PWD\"", unattended("1", "2", "binary"), 1,
          "zrvlog: cannot write in the current folder: No such file or directory\n", false },
        { "-C /sys",
          ".",
          { "-C", "/sys", "--save", "binary" },
          1,
          "zrvlog: cannot write in the folder /sys: ",
          false },
        { "--save no in /sys", "/sys", unattended("1", "2", "no"), 0, "", true },
        { "the dialog in /sys", "/sys", {}, 0, "zrvlog: 2 curves not saved\n", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Result r = e2e::run("", "\n1 1 2\n\nn\n", started_in(c.folder, c.args));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err.rfind(c.err_starts, 0), 0u) << r.err;
        EXPECT_EQ(r.trace.empty(), !c.bus) << r.trace;
    }
}

// A save beside the files of an earlier run names those it did not replace.
TEST(RunEnds, OlderFilesLeftBesideTheNewOnesAreNamed)
{
    struct Case {
        const char *name;
        std::vector<std::string> earlier; // files there before the run
        std::vector<std::string> args;
        const char *err_line; // "" for none
    } cases[] = {
        { "ten before three",
          {},
          unattended("1", "3", "binary"),
          "zrvlog: 7 files of an earlier run remain beside the new ones: hlv4-1-.isf to hlv10-1-.isf\n" },
        { "all replaced", {}, unattended("1", "10", "binary"), "" },
        { "the other kind",
          { "hlv1-1.dat", "hlv2-1.dat" },
          unattended("1", "10", "binary"),
          "zrvlog: 2 files of an earlier run remain beside the new ones: hlv1-1.dat to hlv2-1.dat\n" },
        { "four channels before one",
          { "hlv1-2-.isf", "hlv1-3-.isf", "hlv1-4-.isf" },
          unattended("1", "10", "binary"),
          "zrvlog: 3 files of an earlier run remain beside the new ones: hlv1-2-.isf, hlv1-3-.isf, "
          "hlv1-4-.isf\n" },
        { "one left, others not waveform names",
          { "hlv01-1-.isf", "hlv11-5-.isf", "notes.txt", "hlv12-1-.isf" },
          unattended("1", "10", "binary"),
          "zrvlog: 1 file of an earlier run remains beside the new ones: hlv12-1-.isf\n" },
        { "a save of none",
          {},
          unattended("1", "0", "binary"),
          "zrvlog: 10 files of an earlier run remain in the folder: hlv1-1-.isf to hlv10-1-.isf\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Options o;
        o.args = c.args;
        o.args.push_back("--quiet");
        const bool ten_before =
            std::string(c.name) == "ten before three" || std::string(c.name) == "a save of none";
        o.prepare = [&](const std::string &dir) {
            std::vector<std::string> files = c.earlier;
            for (int a = 1; ten_before && a <= 10; ++a)
                files.push_back("hlv" + std::to_string(a) + "-1-.isf");
            for (const std::string &name : files)
                std::ofstream(dir + "/" + name) << "earlier";
        };
        const e2e::Result r = e2e::run("", "", o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, c.err_line);
    }
}

} // namespace
