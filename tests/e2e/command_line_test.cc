// The command-line manners of zrvlog and zrvview: help, version and usage
// errors print, end with their status, and never open the bus; the manual
// pages render cleanly and list the options --help lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/e2e.h"

namespace
{

enum class Stream { out, err };

struct Case {
    const char *program;
    std::vector<std::string> args;
    Stream stream;          // where the text goes; the other stream stays empty
    std::string first_line; // of that stream, or its start
    int status;
};

const std::string ZRVLOG_HELP_FIRST_LINE =
    "zrvlog logs waveforms from a digital storage oscilloscope on GPIB: it asks";
const std::string ZRVVIEW_HELP_FIRST_LINE = "zrvview: shows waveform files saved by zrvlog";

const Case CASES[] = {
    { ZRVLOG_BIN, { "--help" }, Stream::out, ZRVLOG_HELP_FIRST_LINE, 0 },
    { ZRVLOG_BIN, { "-h" }, Stream::out, ZRVLOG_HELP_FIRST_LINE, 0 },
    { ZRVLOG_BIN, { "--version" }, Stream::out, "zrvlog " PROJECT_VERSION, 0 },
    { ZRVLOG_BIN, { "-V" }, Stream::out, "zrvlog " PROJECT_VERSION, 0 },
    { ZRVLOG_BIN,
      { "--frobnicate" },
      Stream::err,
      "zrvlog: The following argument was not expected: --frobnicate (zrvlog --help lists the options)",
      2 },
    { ZRVLOG_BIN,
      { "-x" },
      Stream::err,
      "zrvlog: The following argument was not expected: -x (zrvlog --help lists the options)",
      2 },
    { ZRVLOG_BIN,
      { "GPIB0" },
      Stream::err,
      "zrvlog: The following argument was not expected: GPIB0 (zrvlog --help lists the options)",
      2 },
    { ZRVLOG_BIN,
      { "" },
      Stream::err,
      "zrvlog: The following argument was not expected:  (zrvlog --help lists the options)",
      2 },
#ifdef ZRVVIEW_BIN
    { ZRVVIEW_BIN, { "--help" }, Stream::out, ZRVVIEW_HELP_FIRST_LINE, 0 },
    { ZRVVIEW_BIN, { "-h" }, Stream::out, ZRVVIEW_HELP_FIRST_LINE, 0 },
    { ZRVVIEW_BIN, { "--version" }, Stream::out, "zrvview " PROJECT_VERSION, 0 },
    { ZRVVIEW_BIN, { "-V" }, Stream::out, "zrvview " PROJECT_VERSION, 0 },
    { ZRVVIEW_BIN,
      { "hlv1-1-.isf", "--frobnicate" },
      Stream::err,
      "zrvview: The following argument was not expected: --frobnicate (zrvview --help lists the options)",
      2 },
    { ZRVVIEW_BIN,
      { "--frobnicate" },
      Stream::err,
      "zrvview: The following argument was not expected: --frobnicate (zrvview --help lists the options)",
      2 },
    // A stray word is a file to zrvview; without -o, --csv, --hdf5 or --measure there is nothing to do.
    { ZRVVIEW_BIN,
      { "stray" },
      Stream::err,
      "zrvview: nothing to do: give -o PLOT.png to plot, --csv to convert, --hdf5 RUN.h5 or --measure "
      "(zrvview --help lists the options)",
      2 },
#endif
};

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

TEST(CommandLine, HelpVersionAndUsageErrorsNeverOpenTheBus)
{
    for (const Case &c : CASES) {
        std::string shown = c.program;
        for (const std::string &a : c.args)
            shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        e2e::Options options;
        options.program = c.program;
        options.args = c.args;
        // Answers ready on standard input, as a run that went ahead would need.
        e2e::Result r = e2e::run("", "\n1\n1\n1\n\n\nn\n", options);
        EXPECT_EQ(r.status, c.status);
        const std::string &text = c.stream == Stream::out ? r.out : r.err;
        const std::string &other = c.stream == Stream::out ? r.err : r.out;
        EXPECT_EQ(first_line(text).substr(0, c.first_line.size()), c.first_line);
        EXPECT_EQ(other, "");
        if (c.status == EXIT_SUCCESS)
            EXPECT_EQ(text.back(), '\n');
        else
            EXPECT_EQ(text, c.first_line + "\n") << "a usage error is one line";
        EXPECT_EQ(r.trace, "") << "no driver call";
        EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {}) << "no file written";
    }
}

// Help or a version that standard output does not take is a failure, said
// on standard error.
TEST(CommandLine, HelpAndVersionOnAFullDeviceFail)
{
    std::vector<std::pair<const char *, const char *>> commands = { { ZRVLOG_BIN, "--help" },
                                                                    { ZRVLOG_BIN, "-V" } };
#ifdef ZRVVIEW_BIN
    commands.push_back({ ZRVVIEW_BIN, "--help" });
    commands.push_back({ ZRVVIEW_BIN, "-V" });
#endif
    for (const auto &[program, arg] : commands) {
        SCOPED_TRACE(std::string(program) + " " + arg);
        e2e::Options options;
        options.program = program;
        options.args = { arg };
        options.output = e2e::Options::Output::full_device;
        e2e::Result r = e2e::run("", "", options);
        EXPECT_EQ(r.status, 1);
        const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
        EXPECT_EQ(r.err, name + ": cannot write standard output: No space left on device\n");
        EXPECT_EQ(r.trace, "");
    }
}

// The program's output and status for a command.
struct Shell {
    int status = -1;
    std::string out;
};

Shell shell(const std::string &command)
{
    Shell result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "popen " << command;
        return result;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Every option a text names: -x and --word, as help lists them ("-h,--help")
// and as roff writes them ("\-h", "\-\-help").
std::set<std::string> options_named(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::set<std::string> names;
    const std::regex option(R"((^|[\s,\[(])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert((*it)[2]);
    return names;
}

// The text of a manual page's section, up to the next section.
std::string man_section(const std::string &page, const std::string &name)
{
    std::size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos)
        return {};
    std::size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct Page {
    const char *program;
    const char *name;
};

const Page PAGES[] = {
    { ZRVLOG_BIN, "zrvlog.1" },
#ifdef ZRVVIEW_BIN
    { ZRVVIEW_BIN, "zrvview.1" },
#endif
};

TEST(ManualPages, RenderWithoutWarnings)
{
    for (const Page &p : PAGES) {
        const std::string path = std::string(MAN_DIR) + "/" + p.name;
        SCOPED_TRACE(path);
        ASSERT_NE(e2e::read_file(path), "");
        Shell groff = shell("groff -ww -z -man '" + path + "' 2>&1");
        EXPECT_EQ(groff.status, 0) << "groff (Debian's groff-base) is needed: " << groff.out;
        EXPECT_EQ(groff.out, "");
    }
}

TEST(ManualPages, ListTheOptionsTheHelpLists)
{
    for (const Page &p : PAGES) {
        SCOPED_TRACE(p.name);
        const std::string page = e2e::read_file(std::string(MAN_DIR) + "/" + p.name);
        EXPECT_EQ(page.find("@PROJECT_VERSION@"), std::string::npos);
        EXPECT_NE(page.find(" " PROJECT_VERSION "\""), std::string::npos) << "the version in the title line";
        e2e::Options options;
        options.program = p.program;
        options.args = { "--help" };
        e2e::Result help = e2e::run("", "", options);
        const std::string listed = help.out.substr(help.out.find("Options:"));
        EXPECT_EQ(options_named(man_section(page, "OPTIONS")), options_named(listed)) << help.out;
    }
}

} // namespace
