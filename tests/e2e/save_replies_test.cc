// The save phase's replies against a virtual instrument that sends long,
// empty or broken ones: the preamble and the scale values are read to the
// reply's end and used only when whole and sound, and the instrument's text
// in a file's header cannot add or end a header line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/acquire_e2e.h"
#include "e2e/e2e.h"
#include "view/view_fixture.h"

namespace
{

using acquire_e2e::expect_device_then_board_offline;

// zrvview is built beside zrvlog.
std::string zrvview_bin() { return (std::filesystem::path(ZRVLOG_BIN).parent_path() / "zrvview").string(); }

// The dialog's answers up to the save question: the banner's Enter, source,
// width, acquisitions and the Enter to start.
std::string dialog(const char *source_width_count) { return std::string("\n") + source_width_count + "\n\n"; }

// A scenario text: the bytes inside double quotes, escaped as the scenario
// reads them.
std::string quoted(const std::string &bytes)
{
    std::string q = "\"";
    for (char c : bytes) {
        if (c == '\n')
            q += "\\n";
        else if (c == '"' || c == '\\')
            q += std::string("\\") + c;
        else
            q += c;
    }
    return q + "\"";
}

// The text as a message shows it: quotes escaped.
std::string escaped_quotes(const std::string &text)
{
    std::string shown;
    for (char c : text)
        shown += c == '"' ? std::string("\\\"") : std::string(1, c);
    return shown;
}

// The generic model's preamble with a WFID long enough to make it 580 bytes
// or more, its other fields after it.
std::string long_preamble(std::size_t wfid_bytes)
{
    return ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT 500;WFID \"" +
           std::string(wfid_bytes, 'w') +
           "\";PT_FMT Y;XINCR 1.0E-5;PT_OFF 250;XZERO 0.0E0;XUNIT \"s\";YMULT 4.0E-3;YZERO 0.0E0;YOFF 0.0E0;"
           "YUNIT \"V\"";
}

struct RefusedCase {
    std::string scenario;
    std::string input;             // standard input
    std::vector<std::string> args; // the command line
    std::string err;               // standard error, whole
    std::string out_end;           // how standard output ends
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.scenario.substr(0, 80); }

class RefusedReplies : public testing::TestWithParam<RefusedCase>
{
};

// A reply that is not whole or not sound ends the run before any file:
// one line naming the channel and the reply, the device and then the board
// offline, status 1, nothing in the folder.
TEST_P(RefusedReplies, EndTheRunBeforeAnyFile)
{
    const RefusedCase &c = GetParam();
    e2e::Options options;
    options.args = c.args;
    const e2e::Result r = e2e::run(c.scenario, c.input, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    ASSERT_GE(r.out.size(), c.out_end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out_end.size()), c.out_end) << r.out;
    expect_device_then_board_offline(r);
    EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {});
}

const std::string kind_prompt = "\nDO YOU WANT TO SAVE AS BINARY OR ASCII? B/A ";
const std::string ready = "THE SCOPE IS READY TO ACQUIRE\n";
const std::vector<std::string> unattended_ascii = { "--source", "1",     "--width",  "1",   "--count",  "2",
                                                    "--save",   "ascii", "--header", "yes", "--no-wait" };
const std::string scale = "zrvlog: the scale reply for ";
const std::string preamble = "zrvlog: the preamble reply for ";

INSTANTIATE_TEST_SUITE_P(
    Scale, RefusedReplies,
    testing::Values(
        RefusedCase { "reply \"PT_OFF?\" \"\\n\"\n",
                      dialog("1 1 3") + "y\na\n",
                      {},
                      scale + "CH1 does not give five finite numbers: \"\\n\"\n",
                      kind_prompt },
        RefusedCase { "reply \"PT_OFF?\" \"0;4.0E-3;0;1.0E-5\\n\"\n", "", unattended_ascii,
                      scale + "CH1 does not give five finite numbers: \"0;4.0E-3;0;1.0E-5\\n\"\n", ready },
        RefusedCase { "reply \"PT_OFF?\" \"0;4.0E-3;0;;250\\n\"\n", "", unattended_ascii,
                      scale + "CH1 does not give five finite numbers: \"0;4.0E-3;0;;250\\n\"\n", ready },
        RefusedCase { "reply \"PT_OFF?\" \"0;1E39;0;1.0E-5;250\\n\"\n", "", unattended_ascii,
                      scale + "CH1 does not give five finite numbers: \"0;1E39;0;1.0E-5;250\\n\"\n", ready },
        RefusedCase { "model zrv2\nreply \"XZERO?\" \"0;4.0E-3;0;1.0E-5;nan\\n\"\n", "", unattended_ascii,
                      scale + "CH1 does not give five finite numbers: \"0;4.0E-3;0;1.0E-5;nan\\n\"\n",
                      ready },
        // Four channels: the third channel's scale reply.
        RefusedCase { "reply \"PT_OFF?\" \"YOFF 0;YMULT 1\\n\" 3\n",
                      dialog("8 1 2") + "y\na\n",
                      {},
                      scale + "CH3 does not give five finite numbers: \"YOFF 0;YMULT 1\\n\"\n",
                      kind_prompt },
        RefusedCase { "reply \"PT_OFF?\" \"" + std::string(70000, '0') + "\\n\"\n", "", unattended_ascii,
                      scale + "CH1 goes on past 65536 bytes: \"" + std::string(120, '0') + "\"...\n",
                      ready }));

INSTANTIATE_TEST_SUITE_P(
    Preamble, RefusedReplies,
    testing::Values(
        RefusedCase { "reply \"WFMPRE?\" \"\\n\"\n",
                      dialog("1 1 3") + "y\nb\n",
                      {},
                      preamble + "CH1 is empty: \"\\n\"\n",
                      "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N " },
        RefusedCase { "reply \"WFMPRE?\" \"\\n:WFMPRE:BYT_NR 1\\n\"\n", "", unattended_ascii,
                      preamble + "CH1 is empty: \"\\n:WFMPRE:BYT_NR 1\\n\"\n", ready },
        // Reads 1 to 6 are the identification, the record length and the
        // curve's block; the preamble's reads give nothing without its end.
        RefusedCase { "fail ibrd 7 ibsta=0x100 ibcntl=0\nfail ibrd 8 ibsta=0x100 ibcntl=0\n",
                      "",
                      { "--source", "1", "--width", "1", "--count", "1", "--save", "binary", "--no-wait" },
                      preamble + "CH1 stops after 0 bytes without its end: \"\"\n",
                      ready },
        // Four channels: the second channel's preamble.
        RefusedCase { "reply \"WFMPRE?\" \"\\n\" 2\n",
                      dialog("8 1 2") + "y\nb\n",
                      {},
                      preamble + "CH2 is empty: \"\\n\"\n",
                      "\nDO YOU WANT TO SAVE WAVEFORMS TO A LOG FILE? Y/N " },
        RefusedCase { "reply \"WFMPRE?\" " + quoted(long_preamble(70000) + "\n") + "\n",
                      "",
                      { "--source", "5", "--width", "1", "--count", "1", "--save", "binary", "--no-wait" },
                      preamble + "MATH1 goes on past 65536 bytes: \"" +
                          escaped_quotes(long_preamble(70000).substr(0, 120)) + "\"...\n",
                      ready }));

// A long reply, read whole, is used whole.
TEST(SaveRepliesEndToEnd, LongRepliesAreReadToTheirEnd)
{
    const std::string scale_reply =
        "0.00000000000000E+000;4.00000000000000E-003;0.00000000000000E+000;1.00000000000000E-005;250";
    ASSERT_GT(scale_reply.size(), 80u);
    const std::string preamble_580 = long_preamble(580 - long_preamble(0).size());
    ASSERT_EQ(preamble_580.size(), 580u);
    const std::string big_preamble = long_preamble(60000);
    struct Case {
        std::string scenario;
        const char *kind;
        std::string preamble; // as the files must hold it
    } cases[] = {
        { "reply \"PT_OFF?\" " + quoted(scale_reply + "\n") + "\n", "ascii", "" },
        { "reply \"WFMPRE?\" " + quoted(preamble_580 + "\n") + "\n", "binary", preamble_580 },
        { "reply \"WFMPRE?\" " + quoted(preamble_580 + "\n") + "\n", "ascii", preamble_580 },
        { "reply \"WFMPRE?\" " + quoted(big_preamble + "\n") + "\n", "binary", big_preamble },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario.substr(0, 60) + " " + c.kind);
        e2e::Options options;
        const bool binary = std::string(c.kind) == "binary";
        options.args = { "--source", "1", "--width", "1", "--count", "1", "--save", c.kind, "--no-wait" };
        if (!binary)
            options.args.insert(options.args.end(), { "--header", "yes" });
        const e2e::Result r = e2e::run(c.scenario, "", options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string file = e2e::read_file(r.dir + (binary ? "/hlv1-1-.isf" : "/hlv1-1.dat"));
        if (binary) {
            EXPECT_TRUE(file.compare(0, c.preamble.size() + 9, c.preamble + ";:CURVE #") == 0)
                << file.substr(0, 100);
            EXPECT_EQ(file.size(), c.preamble.size() + 9 + 1 + 3 + 500 + 1);
            continue;
        }
        // The header's fourth line, then the points from -2.5 ms by 10 us.
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; (end = file.find('\n', at)) != std::string::npos; at = end + 1) {
            lines.push_back(file.substr(at, end - at));
        }
        ASSERT_EQ(lines.size(), 5u + 500u);
        if (!c.preamble.empty()) {
            EXPECT_EQ(lines[3], c.preamble);
        }
        EXPECT_EQ(lines[5].substr(0, 11), "-2.500e-003");
        EXPECT_EQ(lines[504].substr(0, 11), "2.490e-003,");
    }
}

// The instrument's identification and preamble are one header line each,
// control bytes escaped, whatever they hold; a plain one is written as sent.
TEST(SaveRepliesEndToEnd, HeaderLinesHoldNoLineEndOrControlByte)
{
    const std::string plain_preamble = long_preamble(10);
    struct Case {
        std::string scenario;
        std::string id_lines;      // the header's lines before the date
        std::string preamble_line; // its preamble line
    } cases[] = {
        { "", "ID ZRV 540,CF:91.1CT,FV:v2.1\n\n", "" },
        { "id \"ZRV 540\\n:;CURVE #3500\\n\"\n", "ID ZRV 540\n\n", "" },
        { "id \"ZRV 540\\r\\n\"\n", "ID ZRV 540\n\n", "" },
        { "id \"ZRV\\x1b]0;owned\\x07 540\\tX\\x7f\"\n", "ID ZRV\\x1B]0;owned\\x07 540\\x09X\\x7F\n\n", "" },
        { "reply \"WFMPRE?\" " + quoted(plain_preamble + "\r:;CURVE #3500\n") + "\n",
          "ID ZRV 540,CF:91.1CT,FV:v2.1\n\n", plain_preamble },
        { "reply \"WFMPRE?\" \":WFMPRE:\\x1b[2JBYT_NR 1\\x00;\\n\"\n", "ID ZRV 540,CF:91.1CT,FV:v2.1\n\n",
          ":WFMPRE:\\x1B[2JBYT_NR 1\\x00;" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        e2e::Options options;
        options.args = { "--source", "1",     "--width",  "1",   "--count",  "1",
                         "--save",   "ascii", "--header", "yes", "--no-wait" };
        const e2e::Result r = e2e::run(c.scenario, "", options);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string file = e2e::read_file(r.dir + "/hlv1-1.dat");
        ASSERT_EQ(file.compare(0, c.id_lines.size(), c.id_lines), 0) << file.substr(0, 200);
        std::vector<std::string> lines;
        for (std::size_t at = c.id_lines.size(), end; (end = file.find('\n', at)) != std::string::npos;
             at = end + 1) {
            lines.push_back(file.substr(at, end - at));
        }
        ASSERT_EQ(lines.size(), 3u + 500u);
        if (!c.preamble_line.empty()) {
            EXPECT_EQ(lines[1], c.preamble_line);
        }
        EXPECT_EQ(lines[2], ":;CURVE #3500");
        for (const std::string &line : lines) {
            for (char b : line) {
                EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7f) << line;
            }
        }
        EXPECT_EQ(lines[3].substr(0, 11), "-2.500e-003");
        // And zrvview reads the file as the logger's own.
        if (std::filesystem::exists(zrvview_bin())) {
            const view_test::Ran view =
                view_test::run_program_in(r.dir, zrvview_bin(), { "--measure", "hlv1-1.dat" });
            EXPECT_EQ(view.status, 0) << view.out << view.err;
        }
    }
}

} // namespace
