// The waveform files of whole runs against the virtual instrument: what the
// files hold against what the program read from the instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/log_run.h"
#include "e2e/e2e.h"
#include "logfile/reference_lines.h"

namespace
{

// Input up to the save question: the banner's Enter, the source number, the
// width, the acquisitions and the Enter to start.
std::string dialog(int source, int width, int acquisitions)
{
    return "\n" + std::to_string(source) + "\n" + std::to_string(width) + "\n" +
           std::to_string(acquisitions) + "\n\n";
}

std::string file_name(int acquisition, int channel, const char *format)
{
    char name[32];
    std::snprintf(name, sizeof name, format, acquisition, channel);
    return name;
}

// The bytes of the reads that follow the writes containing marker.
std::vector<e2e::Call> replies_to(const e2e::Result &r, const std::string &marker)
{
    std::vector<e2e::Call> replies;
    bool asked = false;
    for (const e2e::Call &c : e2e::calls(r)) {
        if (c.op == "ibwrt")
            asked = c.data().find(marker) != std::string::npos;
        else if (c.op == "ibrd" && asked)
            replies.push_back(c);
    }
    return replies;
}

// The curve block data reads: the fourth read of every block.
std::vector<e2e::Call> curve_reads(const e2e::Result &r, long record_bytes)
{
    std::vector<e2e::Call> reads;
    for (const e2e::Call &c : e2e::calls(r, "ibrd"))
        if (c.number("count") == record_bytes + 1)
            reads.push_back(c);
    return reads;
}

struct RunSetup {
    const char *scenario;
    int source; // 1 to 8 in the source table
    int width;
    int acquisitions;
    int channels; // 4 for source 8 on a generic instrument
    long record_bytes;
    int family;
};

std::string describe(const RunSetup &s)
{
    return std::string(s.scenario) + " source " + std::to_string(s.source) + " width " +
           std::to_string(s.width);
}

std::string cut_at_line_feed(const std::string &reply) { return reply.substr(0, reply.find('\n')); }

std::string block_header(const char *lead, long record_bytes)
{
    return lead + std::string("CURVE #") + std::to_string(std::to_string(record_bytes).size()) +
           std::to_string(record_bytes);
}

// Every binary file is byte for byte the channel's preamble as read (cut
// before its line feed), a block header that announces record_bytes, and
// the record_bytes + 1 bytes that the transfer read, the byte after each
// block included.
TEST(LogfileEndToEnd, BinaryFilesHoldThePreambleAndTheBlockAsRead)
{
    const RunSetup setups[] = {
        { "model generic\n", 1, 1, 3, 1, 500, FAMILY_GENERIC },
        { "model generic\n", 8, 2, 2, 4, 1000, FAMILY_GENERIC },
        { "model zrv3\n", 8, 1, 1, 1, 500, FAMILY_3 },
        { "model generic\nlength_digits 6\n", 2, 1, 1, 1, 500, FAMILY_GENERIC },
        { "model zrv2\nrecord_length 20000\n", 1, 2, 1, 1, 40000, FAMILY_2 },
    };
    for (const RunSetup &s : setups) {
        SCOPED_TRACE(describe(s));
        const e2e::Result r = e2e::run(s.scenario + std::string("trace_data full\n"),
                                       dialog(s.source, s.width, s.acquisitions) + "y\nb\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<e2e::Call> preambles = replies_to(r, "HEADER ON;VERBOSE ON;WFMPRE?");
        const std::vector<e2e::Call> curves = curve_reads(r, s.record_bytes);
        ASSERT_EQ(preambles.size(), static_cast<std::size_t>(s.channels));
        ASSERT_EQ(curves.size(), static_cast<std::size_t>(s.channels * s.acquisitions));
        std::string saved;
        std::vector<std::string> names;
        for (int i = 0; i < s.channels * s.acquisitions; ++i) {
            const int c = i % s.channels;
            const std::string name = file_name(i / s.channels + 1, c + 1, "hlv%d-%d-.isf");
            names.push_back(name);
            saved += "Waveforms saved in " + name + " file\n";
            const std::string expected =
                cut_at_line_feed(preambles[c].data()) + block_header(";:", s.record_bytes) + curves[i].data();
            EXPECT_TRUE(e2e::read_file(r.dir + "/" + name) == expected) << name << " is not what was read";
            // The byte after the block: a separator while more blocks follow in
            // the reply (source 8 always sends four), else the final line feed.
            const bool more_blocks = c < s.channels - 1 || (s.source == 8 && s.channels == 1);
            EXPECT_EQ(expected.back(), more_blocks ? ',' : '\n') << name;
        }
        EXPECT_NE(r.out.find(saved), std::string::npos) << r.out;
        EXPECT_EQ(e2e::list_files(r.dir), names);
    }
}

// Reads the five scale values of a reply into channel position c.
void set_scale(LogRun &run, int c, const std::string &reply)
{
    const char *at = reply.c_str();
    char *end;
    float *floats[] = { &run.yoff[c], &run.ymult[c], &run.yzero[c], &run.xincr[c] };
    for (float *f : floats) {
        *f = std::strtof(at, &end);
        at = end + 1;
    }
    if (run.family == FAMILY_2)
        run.xzero[c] = std::strtof(at, nullptr);
    else
        run.pt_off[c] = static_cast<int32_t>(std::strtol(at, nullptr, 10));
}

// Each ASCII file holds the header (identification as read, date and time,
// the preamble as read, the block header), then the points of the curve as
// read, scaled with the values the instrument reported, in the family's
// format.
TEST(LogfileEndToEnd, AsciiFilesScaleTheCurvesAsRead)
{
    const RunSetup setups[] = {
        { "model generic\n", 1, 1, 2, 1, 500, FAMILY_GENERIC },
        { "model generic\n", 8, 2, 1, 4, 1000, FAMILY_GENERIC },
        { "model zrv3\n", 4, 2, 1, 1, 1000, FAMILY_3 },
        { "model zrv2\n", 2, 2, 2, 1, 1000, FAMILY_2 },
        { "model zrv8\n", 1, 1, 1, 1, 500, FAMILY_2 },
        { "model zrv3\nrecord_length 16000\n", 3, 1, 1, 1, 16000, FAMILY_3 },
        { "model generic\nrecord_length 7501\n", 1, 2, 1, 1, 15002, FAMILY_GENERIC },
    };
    for (const RunSetup &s : setups) {
        SCOPED_TRACE(describe(s));
        const int files = s.channels * s.acquisitions;
        std::string headers_wanted;
        for (int i = 0; i < files; ++i)
            headers_wanted += "y\n";
        const e2e::Result r = e2e::run(s.scenario + std::string("trace_data full\n"),
                                       dialog(s.source, s.width, s.acquisitions) + "y\na\n" + headers_wanted);
        ASSERT_EQ(r.status, 0) << r.out;

        LogRun run;
        init_log_run(run);
        run.family = s.family;
        run.width = s.width;
        run.record_bytes = static_cast<int32_t>(s.record_bytes);
        const std::vector<e2e::Call> scale_replies = replies_to(r, "YOFF?;YMULT?");
        const std::vector<e2e::Call> preambles = replies_to(r, "HEADER ON;VERBOSE ON;WFMPRE?");
        const std::vector<e2e::Call> curves = curve_reads(r, s.record_bytes);
        ASSERT_EQ(scale_replies.size(), static_cast<std::size_t>(s.channels));
        ASSERT_EQ(preambles.size(), static_cast<std::size_t>(s.channels));
        ASSERT_EQ(curves.size(), static_cast<std::size_t>(files));
        for (int c = 0; c < s.channels; ++c)
            set_scale(run, c, scale_replies[c].data());
        const std::string id = replies_to(r, "ID?").at(0).data();

        for (int i = 0; i < files; ++i) {
            const int c = i % s.channels;
            const std::string name = file_name(i / s.channels + 1, c + 1, "hlv%d-%d.dat");
            const std::string file = e2e::read_file(r.dir + "/" + name);
            // id_text as read: its line feed leaves an empty line.
            ASSERT_EQ(file.compare(0, id.size() + 1, id + "\n"), 0) << name;
            const std::size_t date_at = id.size() + 1;
            EXPECT_TRUE(
                std::regex_match(file.substr(date_at, 18),
                                 std::regex("[0-9]{2}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n")))
                << file.substr(date_at, 18);
            const std::string curve = curves[i].data();
            const std::string expected =
                cut_at_line_feed(preambles[c].data()) + "\n" + block_header(":;", s.record_bytes) + "\n" +
                reference::points(run, c, reinterpret_cast<const unsigned char *>(curve.data()));
            EXPECT_TRUE(file.substr(date_at + 18) == expected) << name << " differs from the reference lines";
        }
    }
}

// With one curve per acquisition, the preamble and the scale values are the
// selected source's: the query names it, and the files carry its preamble.
TEST(LogfileEndToEnd, OneCurveFilesCarryTheirSourcesPreamble)
{
    struct {
        int source;
        const char *name;
        const char *wfid;
    } cases[] = { { 5, "MATH1", "WFID \"Math1," },
                  { 3, "CH3", "WFID \"Ch3," },
                  { 7, "REF1", "WFID \"Ref1," } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const e2e::Result r = e2e::run("model zrv3\n", dialog(c.source, 1, 1) + "y\na\ny\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::vector<std::string> sent = e2e::written(r);
        ASSERT_GE(sent.size(), 2u);
        const std::string source = c.name;
        EXPECT_EQ(sent[sent.size() - 2], "DATA:SOURCE " + source + ";:HEADER ON;VERBOSE ON;WFMPRE?");
        EXPECT_EQ(sent.back(), "DATA:SOURCE " + source + ";:HEADER OFF;:WFMPRE:" + source +
                                   ":YOFF?;YMULT?;YZERO?;XINCR?;PT_OFF?");
        const std::string file = e2e::read_file(r.dir + "/hlv1-1.dat");
        EXPECT_NE(file.find(c.wfid), std::string::npos) << file.substr(0, 400);

        const e2e::Result b = e2e::run("model zrv3\n", dialog(c.source, 1, 1) + "y\nb\n");
        EXPECT_EQ(e2e::read_file(b.dir + "/hlv1-1-.isf").find(c.wfid) != std::string::npos, true);
    }
}

// A save answer other than y ends the run with nothing more sent.
TEST(LogfileEndToEnd, DecliningSendsNothingMore)
{
    const e2e::Result with = e2e::run("", dialog(1, 1, 1) + "y\nb\n");
    const e2e::Result without = e2e::run("", dialog(1, 1, 1) + "yes\n");
    EXPECT_EQ(without.status, 0);
    EXPECT_TRUE(e2e::list_files(without.dir).empty());
    EXPECT_EQ(e2e::calls(without).size() + 2, e2e::calls(with).size());
}

// Each failed exchange of the save phase aborts: its message, the bus
// report, device and board offline, status 1, and no file.
TEST(LogfileEndToEnd, ExchangeFailuresAbort)
{
    struct Case {
        std::string scenario;
        std::string input;
        std::string message;
    } cases[] = {
        { "model generic\nfail ibwrt 1 text=\"DATA:SOURCE CH2;:HEADER ON;VERBOSE ON;WFMPRE?\"",
          dialog(8, 1, 1) + "y\nb\n", "ibwrt Error: Unable to Setup waveform parameters\n" },
        { "model zrv3\nfail ibrd 7 ibsta=0xc100 iberr=6", dialog(1, 1, 1) + "y\nb\n",
          "ibrd Error: Unable to read preamble\n" },
        { "model zrv3\nfail ibwrt 1 text=\"DATA:SOURCE CH1;:HEADER "
          "OFF;:WFMPRE:CH1:YOFF?;YMULT?;YZERO?;XINCR?;PT_OFF?\"",
          dialog(1, 1, 1) + "y\na\n", "ibwrt Error: WFMPRE?\n" },
        { "model zrv3\nfail ibrd 8 ibsta=0xc100 iberr=6", dialog(1, 1, 1) + "y\na\n",
          "ibrd Error: WFMPRE\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        const e2e::Result r = e2e::run(c.scenario + "\n", c.input);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::size_t at = r.out.find(c.message);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.compare(at + c.message.size(), 8, "ibsta=&H"), 0) << r.out.substr(at);
        const std::vector<std::string> ops = e2e::ops(r);
        ASSERT_GE(ops.size(), 2u);
        EXPECT_EQ(ops[ops.size() - 1], "ibonl");
        EXPECT_EQ(ops[ops.size() - 2], "ibonl");
        EXPECT_TRUE(e2e::list_files(r.dir).empty());
    }
}

// Source CH1,CH2,CH3,CH4 with one curve per acquisition: the scale query,
// longer than the 80-byte command, goes out whole (this instrument has no
// answer to it, so the read times out and the run aborts).
TEST(LogfileEndToEnd, LongScaleQueryGoesOutWhole)
{
    const e2e::Result r = e2e::run("model zrv3\ntime_scale 0.01\n", dialog(8, 1, 1) + "y\na\n");
    EXPECT_EQ(
        e2e::written(r).back(),
        "DATA:SOURCE CH1,CH2,CH3,CH4;:HEADER OFF;:WFMPRE:CH1,CH2,CH3,CH4:YOFF?;YMULT?;YZERO?;XINCR?;PT_OFF?");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ibrd Error: WFMPRE\n"), std::string::npos) << r.out;
}

// A file that cannot be created, or whose write fails, ends the run with
// status 1 and its message; the files before it are complete and nothing is
// taken offline.
TEST(LogfileEndToEnd, FileFailures)
{
    namespace fs = std::filesystem;
    struct Case {
        const char *what;
        std::string kind_answer;
        std::function<void(const std::string &)> prepare;
        const char *first_file;
        const char *message;
    } cases[] = {
        { "a directory in the way", "b\n",
          [](const std::string &dir) { fs::create_directory(dir + "/hlv1-2-.isf"); }, "hlv1-1-.isf",
          "unable to open hlv1-2-.isf\n" },
        { "a directory in the way (ASCII)", "a\ny\ny\n",
          [](const std::string &dir) { fs::create_directory(dir + "/hlv1-2.dat"); }, "hlv1-1.dat",
          "unable to open hlv1-2.dat\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Options options;
        options.prepare = c.prepare;
        const e2e::Result r =
            e2e::run("model generic\ntrace_data full\n", dialog(8, 1, 1) + "y\n" + c.kind_answer, options);
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string saved = "Waveforms saved in " + std::string(c.first_file) + " file\n";
        ASSERT_GE(r.out.size(), std::strlen(c.message));
        EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(c.message)), c.message) << r.out;
        EXPECT_NE(r.out.find(saved), std::string::npos) << r.out;
        // The first file is complete: byte for byte (binary), or its header
        // and 500 point lines (ASCII).
        const std::string first = e2e::read_file(r.dir + "/" + c.first_file);
        if (c.kind_answer == "b\n")
            EXPECT_TRUE(first == cut_at_line_feed(replies_to(r, "WFMPRE?").at(0).data()) +
                                     block_header(";:", 500) + curve_reads(r, 500).at(0).data());
        else
            EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 505);
        EXPECT_FALSE(fs::exists(r.dir + "/hlv1-3-.isf"));
        EXPECT_FALSE(fs::exists(r.dir + "/hlv1-3.dat"));
        EXPECT_EQ(e2e::calls(r, "ibonl").size(), 0u);
    }
}

} // namespace
