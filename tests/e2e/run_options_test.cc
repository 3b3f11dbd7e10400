// zrvlog's run options against the virtual instrument: each answer given
// ahead gives the bus traffic and the files of the same answer typed, and
// leaves out only its prompt; bad values are usage errors before the bus;
// the board and the address reach an instrument set there; progress and
// the summary go to standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace
{

namespace fs = std::filesystem;

// The prompts an option leaves out.
const std::string SOURCE_QUESTION =
    "\tZRV WAVEFORM SOURCE SELECTION TABLE \n\t[1] CH1\n\t[2] CH2\n\t[3] CH3\n"
    "\t[4] CH4\n\t[5] MATH1\n\t[6] MATH2\n\t[7] REF1\n\t[8] CH1,CH2,CH3,CH4\n"
    "\nENTER WAVEFORM LOG SOURCE<> ";
const std::string WIDTH_QUESTION = "SELECT 1 or 2 Byte Data <> ";
const std::string COUNT_QUESTION_1 = "SELECT UP TO 100 ACQUISITIONS TO BE ACQUIRED<>";
const std::string COUNT_QUESTION_4 = "SELECT UP TO 25 ACQUISITIONS TO BE ACQUIRED<>";
const std::string SAVE_QUESTION = "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N ";
const std::string KIND_QUESTION = "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ";
const std::string HEADER_QUESTION = "\nDO YOU WANT WANT THE HEADER INFO ATTACHED TO FILE Y/N?";
const std::string BANNER_WAIT = "                     PRESS THE ENTER KEY WHEN READY\n";
const std::string START_WAIT = "                PRESS THE ENTER KEY WHEN READY TO START\n";

// Every file under a folder, by its path below it, whole. The date and time
// line of an ASCII header is masked: the two runs compared take their own.
std::map<std::string, std::string> files_under(const std::string &dir)
{
    static const std::regex stamp(R"(\n\d\d/\d\d/\d\d,\d\d:\d\d:\d\d\n)");
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] =
                std::regex_replace(e2e::read_file(entry.path().string()), stamp, "\n(date),(time)\n");
    return files;
}

// The calls of a run's trace. The RQS bit of a status says whether the
// instrument was requesting service when the call returned: a matter of
// timing (a slower machine sees the end of an acquisition sooner), left out.
std::vector<std::string> trace_lines(const e2e::Result &r)
{
    std::vector<std::string> lines;
    static const std::regex status("ibsta=0x([0-9a-fA-F]{4})");
    for (const e2e::Call &c : e2e::calls(r)) {
        std::string line = c.line;
        std::smatch m;
        if (std::regex_search(line, m, status)) {
            char masked[16];
            std::snprintf(masked, sizeof masked, "ibsta=0x%04x",
                          std::stoi(m[1].str(), nullptr, 16) & ~0x0800);
            line.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)),
                         masked);
        }
        lines.push_back(line);
    }
    return lines;
}

// Standard output with the measured rate masked and the given texts left out.
std::string without(std::string text, const std::vector<std::string> &prompts)
{
    text = std::regex_replace(text, std::regex("transfer rate = .*\n"), "transfer rate = (measured)\n");
    text =
        std::regex_replace(text, std::regex(" waveforms were xfered in .* sec\n"), " waveforms (measured)\n");
    for (const std::string &p : prompts)
        for (std::size_t at; (at = text.find(p)) != std::string::npos;)
            text.erase(at, p.size());
    return text;
}

std::size_t total_bytes(const std::map<std::string, std::string> &files)
{
    std::size_t n = 0;
    for (const auto &[name, bytes] : files)
        n += bytes.size();
    return n;
}

struct GivenCase {
    std::vector<std::string> args;
    std::string input;                               // standard input for the questions still asked
    std::string typed;                               // standard input answering every question
    std::vector<std::string> prompts;                // what the options leave out of standard output
    std::string folder = "";                         // where the files go, below the run's folder
    std::string summary = "zrvlog: 2 files, 1.5 kB"; // the start of standard error ("" none)
};

const std::string BINARY_RUN = "\n1\n1\n2\n\ny\nb\n";

const GivenCase GIVEN_CASES[] = {
    { { "--source", "3" },
      "\n2\n2\n\ny\nb\n",
      "\n3\n2\n2\n\ny\nb\n",
      { SOURCE_QUESTION },
      "",
      "zrvlog: 2 files, 2.5 kB" },
    { { "--source", "math1" }, "\n1\n2\n\ny\nb\n", "\n5\n1\n2\n\ny\nb\n", { SOURCE_QUESTION } },
    { { "--source", "CH1,CH2,CH3,CH4" },
      "\n1\n1\n\ny\nb\n",
      "\n8\n1\n1\n\ny\nb\n",
      { SOURCE_QUESTION },
      "",
      "zrvlog: 4 files, 3.0 kB" },
    { { "--width", "2" },
      "\n1\n2\n\ny\nb\n",
      "\n1\n2\n2\n\ny\nb\n",
      { WIDTH_QUESTION },
      "",
      "zrvlog: 2 files, 2.5 kB" },
    // The count not read: the first Enter before the start takes the line
    // end the width answer left, the second waits for its own.
    { { "--count", "2" }, "\n1\n1\n\ny\nb\n", BINARY_RUN, { COUNT_QUESTION_1 } },
    { { "--count", "2", "--width", "1", "--source", "1" },
      "\n\ny\nb\n",
      BINARY_RUN,
      { SOURCE_QUESTION, WIDTH_QUESTION, COUNT_QUESTION_1 } },
    { { "--save", "binary" }, "\n1\n1\n2\n\n", BINARY_RUN, { SAVE_QUESTION, KIND_QUESTION } },
    { { "--save", "no" }, "\n1\n1\n2\n\n", "\n1\n1\n2\n\nn\n", { SAVE_QUESTION }, "", "" },
    { { "--save", "ASCII" },
      "\n1\n1\n2\n\ny\nn\n",
      "\n1\n1\n2\n\ny\na\ny\nn\n",
      { SAVE_QUESTION, KIND_QUESTION },
      "",
      "zrvlog: 2 files, 23.3 kB" },
    { { "--header", "yes" },
      "\n1\n1\n2\n\ny\na\n",
      "\n1\n1\n2\n\ny\na\ny\ny\n",
      { HEADER_QUESTION },
      "",
      "zrvlog: 2 files, 23.6 kB" },
    { { "--no-wait" }, "1\n1\n2\ny\nb\n", BINARY_RUN, { BANNER_WAIT, START_WAIT } },
    { { "--board", "GPIB0", "--address", "1", "--secondary", "0" }, BINARY_RUN, BINARY_RUN, {} },
    { { "-C", "out" }, BINARY_RUN, BINARY_RUN, {}, "out" },
    { { "--directory", "data/run 1" }, BINARY_RUN, BINARY_RUN, {}, "data/run 1" },
    { { "--quiet" }, BINARY_RUN, BINARY_RUN, {}, "", "" },
    { { "--source", "8", "--width", "2", "--count", "2", "--save", "ascii", "--header", "yes", "--no-wait",
        "-C", "data/run1" },
      "",
      "\n8\n2\n2\n\ny\na\ny\ny\ny\ny\ny\ny\ny\ny\n",
      { SOURCE_QUESTION, WIDTH_QUESTION, COUNT_QUESTION_4, SAVE_QUESTION, KIND_QUESTION, HEADER_QUESTION,
        BANNER_WAIT, START_WAIT },
      "data/run1",
      "zrvlog: 8 files, 106.4 kB" },
};

std::string shown(const std::vector<std::string> &args)
{
    std::string text = "zrvlog";
    for (const std::string &a : args)
        text += " '" + a + "'";
    return text;
}

TEST(RunOptions, EachAnswerGivenIsTheAnswerTyped)
{
    for (const GivenCase &c : GIVEN_CASES) {
        SCOPED_TRACE(shown(c.args));
        const e2e::Result typed = e2e::run("", c.typed);
        e2e::Options options;
        options.args = c.args;
        const e2e::Result given = e2e::run("", c.input, options);

        ASSERT_EQ(typed.status, 0) << typed.out << typed.err;
        EXPECT_EQ(given.status, 0) << given.out << given.err;
        EXPECT_EQ(trace_lines(given), trace_lines(typed));
        EXPECT_EQ(without(given.out, {}), without(typed.out, c.prompts));
        const std::string folder = c.folder.empty() ? given.dir : given.dir + "/" + c.folder;
        const auto files = files_under(folder);
        EXPECT_EQ(files, files_under(typed.dir));
        if (!c.folder.empty()) {
            EXPECT_EQ(e2e::list_files(given.dir),
                      std::vector<std::string> { c.folder.substr(0, c.folder.find('/')) });
        }
        if (c.summary.empty())
            EXPECT_EQ(given.err, "");
        else
            EXPECT_EQ(given.err, c.summary + ", saved in " + folder + "\n");
        EXPECT_EQ(total_bytes(files), total_bytes(files_under(typed.dir)));
    }
}

TEST(RunOptions, EveryAnswerGivenAndStandardInputClosedSaves)
{
    for (bool closed : { false, true }) {
        SCOPED_TRACE(closed ? "standard input closed" : "standard input empty");
        e2e::Options options;
        options.args = { "--source", "1", "--width", "2", "--count", "3", "--save", "binary", "--no-wait" };
        options.stdin_closed = closed;
        const e2e::Result r = e2e::run("", "", options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(e2e::list_files(r.dir),
                  (std::vector<std::string> { "hlv1-1-.isf", "hlv2-1-.isf", "hlv3-1-.isf" }));
        EXPECT_EQ(e2e::count_of(r.out, "Waveforms saved in "), 3u);
    }
}

struct BadCase {
    std::vector<std::string> args;
    std::string message; // the whole line after "zrvlog: ", before the pointer to --help
};

const BadCase BAD_CASES[] = {
    { { "--board", "" }, "--board: \"\" is not a board name: one word of printable characters" },
    { { "--board", "GPIB 1" }, "--board: \"GPIB 1\" is not a board name: one word of printable characters" },
    { { "--address", "31" }, "--address: 31 is not a primary address, 0 to 30" },
    { { "--address", "-1" }, "--address: -1 is not a primary address, 0 to 30" },
    { { "--address", "seven" }, "--address: seven is not a primary address, 0 to 30" },
    { { "--address" }, "--address: 1 required PAD missing" },
    { { "--address", "1", "--address", "2" }, "--address: At Most 1 required but received 2" },
    { { "--secondary", "95" }, "--secondary: 95 is not a secondary address, 0 (none) or 96 to 126" },
    { { "--secondary", "127" }, "--secondary: 127 is not a secondary address, 0 (none) or 96 to 126" },
    { { "--source", "0" },
      "--source: 0 is not a source: 1 to 8, or CH1, CH2, CH3, CH4, MATH1, MATH2, REF1, CH1,CH2,CH3,CH4" },
    { { "--source", "3x" },
      "--source: 3x is not a source: 1 to 8, or CH1, CH2, CH3, CH4, MATH1, MATH2, REF1, CH1,CH2,CH3,CH4" },
    { { "--source", "CH5" },
      "--source: CH5 is not a source: 1 to 8, or CH1, CH2, CH3, CH4, MATH1, MATH2, REF1, CH1,CH2,CH3,CH4" },
    { { "--width", "0" }, "--width: 0 is not a sample width, 1 or 2" },
    { { "--width", "3" }, "--width: 3 is not a sample width, 1 or 2" },
    { { "--count", "101" },
      "--count: 101 is not a number of acquisitions from 0 to 100 (with --stream: 1 to 1000000, or "
      "forever)" },
    { { "--count", "-1" },
      "--count: -1 is not a number of acquisitions from 0 to 100 (with --stream: 1 to 1000000, or forever)" },
    { { "--count", "forever" }, "--count forever: only a stream (--stream) goes on until it is stopped" },
    { { "--stream", "--save", "binary", "--count", "1000001" },
      "--count: 1000001 is not a number of acquisitions from 0 to 100 (with --stream: 1 to 1000000, or "
      "forever)" },
    { { "--stream", "--save", "binary", "--count", "0" },
      "--count 0: a stream takes 1 to 1000000 acquisitions, or forever" },
    { { "--stream", "--count", "5" },
      "--stream writes each acquisition's files as they come: give --save binary or --save ascii" },
    { { "--stream", "--save", "no", "--count", "5" },
      "--stream writes each acquisition's files as they come: give --save binary or --save ascii" },
    { { "--stream", "--save", "ascii", "--count", "5" },
      "--stream asks no question before each file: give --header yes or --header no" },
    { { "--stream", "--save", "binary" },
      "--stream needs the number of acquisitions: give --count N (1 to 1000000) or --count forever" },
    { { "--every", "10" },
      "--every: 10 is not a duration from 1ms to 7 days, such as 500ms, 10s, 1.5min or 2h" },
    { { "--every", "0.1ms" },
      "--every: 0.1ms is not a duration from 1ms to 7 days, such as 500ms, 10s, 1.5min or 2h" },
    { { "--every", "8000000s" },
      "--every: 8000000s is not a duration from 1ms to 7 days, such as 500ms, 10s, 1.5min or 2h" },
    { { "--prefix", "run/1" },
      "--prefix: \"run/1\" is not a file name prefix: 1 to 64 letters, digits, . _ + or -" },
    { { "--prefix", "" }, "--prefix: \"\" is not a file name prefix: 1 to 64 letters, digits, . _ + or -" },
    { { "--prefix", std::string(65, 'p') },
      "--prefix: \"" + std::string(65, 'p') +
          "\" is not a file name prefix: 1 to 64 letters, digits, . _ + or -" },
    { { "--save", "yes" }, "--save: yes is not one of no, binary, ascii" },
    { { "--header", "y" }, "--header: y is not one of yes, no" },
    { { "--save", "binary", "--header", "yes" },
      "--header: only ASCII files have a header, and --save binary writes none" },
    { { "--save", "no", "--header", "no" },
      "--header: only ASCII files have a header, and --save no writes none" },
    { { "-C", "" }, "--directory: an empty folder name" },
    { { "--no-wait=maybe" }, "Could not convert: --no-wait = maybe" },
};

TEST(RunOptions, BadValuesAreUsageErrorsBeforeTheBus)
{
    for (const BadCase &c : BAD_CASES) {
        SCOPED_TRACE(shown(c.args));
        e2e::Options options;
        options.args = c.args;
        const e2e::Result r = e2e::run("", BINARY_RUN, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zrvlog: " + c.message + " (zrvlog --help lists the options)\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.trace, "") << "no driver call";
        EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {});
    }
}

// Four channels at a time allow 25 acquisitions; the family tells only
// after the identification, and the run ends there, before the width is sent.
TEST(RunOptions, CountBeyondTheFourChannelLimitEndsOnceTheFamilyShowsIt)
{
    e2e::Options options;
    options.args = { "--source", "8", "--count", "26", "--width", "1" };
    e2e::Result r = e2e::run("", "\n\ny\nb\n", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zrvlog: --count 26: this instrument acquires 4 channels at a time from source 8, "
                     "so at most 25 acquisitions\n");
    EXPECT_EQ(e2e::written(r), std::vector<std::string> { "ID?" });
    EXPECT_EQ(e2e::calls(r, "ibonl").size(), 0u);
    EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {});

    // A family that logs source 8 as one curve takes 100.
    r = e2e::run("model zrv2\n", "\n\ny\nb\n", options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(e2e::list_files(r.dir).size(), 26u);
}

TEST(RunOptions, FolderThatCannotBeMadeEndsBeforeTheBus)
{
    e2e::Options options;
    options.args = { "-C", "taken/run1" };
    options.prepare = [](const std::string &dir) { std::ofstream(dir + "/taken") << "a file"; };
    const e2e::Result r = e2e::run("", BINARY_RUN, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zrvlog: cannot make the folder taken/run1: ", 0), 0u) << r.err;
    EXPECT_EQ(r.trace, "");
}

// A folder that takes no file is told before the acquisitions, whose curves
// would otherwise be taken and then lost.
TEST(RunOptions, FolderThatTakesNoFileEndsBeforeTheBus)
{
    if (!std::filesystem::is_directory("/sys"))
        GTEST_SKIP() << "no /sys here";
    e2e::Options options;
    options.args = { "-C", "/sys" };
    const e2e::Result r = e2e::run("", BINARY_RUN, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zrvlog: cannot write in the folder /sys: ", 0), 0u) << r.err;
    EXPECT_EQ(r.trace, "");
}

// The instrument on board GPIB1 at address 7: the options reach it, the
// defaults find no board of that name, and the address alone finds nobody.
TEST(RunOptions, BoardAndAddressReachTheInstrumentSetThere)
{
    const std::string scenario = "board GPIB1\naddress 7\n";
    e2e::Options options;
    options.args = { "--address", "7", "--board", "GPIB1" };
    e2e::Result r = e2e::run(scenario, BINARY_RUN, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GE(e2e::calls(r).size(), 2u);
    EXPECT_EQ(e2e::calls(r)[0].arg("name"), "GPIB1");
    EXPECT_EQ(e2e::calls(r)[1].number("board"), 0);
    EXPECT_EQ(e2e::calls(r)[1].number("pad"), 7);
    EXPECT_EQ(e2e::calls(r)[1].number("sad"), 0);
    EXPECT_EQ(e2e::list_files(r.dir), (std::vector<std::string> { "hlv1-1-.isf", "hlv2-1-.isf" }));

    r = e2e::run(scenario, BINARY_RUN);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("ibfind Error: Unable to find board!\n", 0), 0u) << r.out;
    EXPECT_EQ(e2e::calls(r)[0].arg("name"), "GPIB0");

    options.args = { "--board", "GPIB1" };
    r = e2e::run(scenario, BINARY_RUN, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("ibwrt Error: ID?\n", 0), 0u) << r.out;

    options.args = { "--board", "GPIB1", "--address", "7", "--secondary", "96" };
    r = e2e::run(scenario, BINARY_RUN, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(e2e::calls(r)[1].number("sad"), 96);
    EXPECT_EQ(r.out.rfind("ibwrt Error: ID?\n", 0), 0u) << r.out;
}

// Four acquisitions of 150 ms: the line shows at least once, each drawing
// starts at the line's beginning, and it is erased before the summary.
TEST(RunOptions, ProgressOnATerminalOnlyAndStandardOutputTheSame)
{
    const std::string scenario = "acquire_time 150ms\n";
    e2e::Options options;
    options.args = { "--source", "1", "--width", "1", "--count", "4", "--save", "binary", "--no-wait" };
    if (!e2e::can_open_terminal())
        GTEST_SKIP() << "no pseudo-terminal can be opened here (is /dev/pts mounted?)";
    const e2e::Result file = e2e::run(scenario, "", options);
    options.stderr_terminal = true;
    const e2e::Result terminal = e2e::run(scenario, "", options);

    ASSERT_EQ(file.status, 0) << file.out << file.err;
    ASSERT_EQ(terminal.status, 0) << terminal.out << terminal.err;
    EXPECT_EQ(terminal.out, file.out);
    const std::string summary = "zrvlog: 4 files, 3.0 kB, saved in " + file.dir + "\n";
    EXPECT_EQ(file.err, summary);

    const std::string &err = terminal.err;
    ASSERT_GE(err.size(), summary.size());
    const std::string lines = err.substr(0, err.size() - summary.size());
    EXPECT_EQ(err.substr(lines.size()), "zrvlog: 4 files, 3.0 kB, saved in " + terminal.dir + "\n");
    const std::regex drawing(R"(\racquisition [1-4]/4  [0-9.]+ (bytes|kB)  [0-9]+\.[0-9] s *)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines, m, drawing)) << lines;
    EXPECT_EQ(m.position(0), 0) << "the first drawing starts the line";
    EXPECT_TRUE(std::regex_match(lines, std::regex(R"((\racquisition [^\r]*)+\r +\r)"))) << lines;
    EXPECT_EQ(lines.find('\n'), std::string::npos);

    options.args.push_back("--quiet");
    const e2e::Result quiet = e2e::run(scenario, "", options);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, file.out);
}

} // namespace
