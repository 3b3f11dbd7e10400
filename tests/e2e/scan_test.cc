// --scan over GPIB and --timeout, against the virtual instrument: the
// listing, where a scan looked when nothing answers, that a scan changes
// nothing and takes every descriptor offline again, and the time-out code
// each --timeout opens the instrument with.
#include <gtest/gtest.h>

#include <set>

#include "e2e/e2e.h"

namespace
{

e2e::Result zrvlog(const std::string &scenario, const std::vector<std::string> &args)
{
    e2e::Options o;
    o.args = args;
    return e2e::run(scenario, "", o);
}

const char *const ID_LINE = "ID ZRV 540,CF:91.1CT,FV:v2.1";

// Every descriptor the run opened (the board's from ibfind, each device's
// from ibdev) is taken offline once, and nothing but "ID?" is written.
void expect_left_as_found(const e2e::Result &r)
{
    std::multiset<std::string> opened;
    std::multiset<std::string> offline;
    for (const e2e::Call &c : e2e::calls(r)) {
        if ((c.op == "ibfind" || c.op == "ibdev") && c.number("ud") >= 0)
            opened.insert(c.results.at("ud"));
        if (c.op == "ibonl") {
            EXPECT_EQ(c.arg("v"), "0");
            offline.insert(c.arg("ud"));
        }
        EXPECT_NE(c.op, "ibclr") << "a scan clears no device";
        EXPECT_NE(c.op, "ibloc") << c.line;
        if (c.op == "ibsre") {
            EXPECT_EQ(c.arg("v"), "0") << "remote enable is released, never asserted";
        }
    }
    EXPECT_EQ(opened, offline) << r.trace;
    for (const std::string &text : e2e::written(r))
        EXPECT_EQ(text, "ID?");
}

struct ScanCase {
    const char *name;
    const char *scenario;
    std::vector<std::string> args; // after --scan
    int status;
    std::string out;     // standard output, whole
    const char *err_has; // "" : standard error empty
};

class GpibScan : public testing::TestWithParam<ScanCase>
{
};

TEST_P(GpibScan, ListsWhatAnswersAndLeavesTheBusAsFound)
{
    const ScanCase &c = GetParam();
    std::vector<std::string> args = { "--scan" };
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::Result r = zrvlog(c.scenario, args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    if (*c.err_has) {
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, "");
    }
    expect_left_as_found(r);
}

const std::string found_at(const char *resource, const char *reply = ID_LINE)
{
    return std::string(resource) + "  " + reply + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GpibScan,
    testing::Values(
        ScanCase { "default_address", "", {}, 0, found_at("GPIB0::1::INSTR"), "" },
        ScanCase { "other_address", "address 7\n", {}, 0, found_at("GPIB0::7::INSTR"), "" },
        // The resource names the board; its address is not where the scan looks.
        ScanCase { "resource_names_the_board",
                   "address 7\n",
                   { "--resource", "GPIB0::3::INSTR" },
                   0,
                   found_at("GPIB0::7::INSTR"),
                   "" },
        ScanCase { "board_by_name",
                   "board LAB\naddress 30\n",
                   { "--board", "LAB" },
                   0,
                   found_at("LAB::30::INSTR"),
                   "" },
        ScanCase {
            "nothing_on_the_bus",
            "address none\n",
            {},
            1,
            "",
            "zrvlog: nothing answers on GPIB0 (primary addresses 1 to 30 and their secondary addresses)\n" },
        // A board that cannot watch NDAC: each address written to in turn.
        ScanCase { "without_find_listeners",
                   "address 12\nfail FindLstn 1 iberr=11\n",
                   {},
                   0,
                   found_at("GPIB0::12::INSTR"),
                   "" },
        ScanCase { "without_find_listeners_nothing",
                   "address none\nfail FindLstn 1 iberr=11\n",
                   {},
                   1,
                   "",
                   "zrvlog: nothing answers on GPIB0 (primary addresses 1 to 30)\n" },
        // A listener that does not talk is listed, with why.
        ScanCase { "listens_but_no_reply",
                   "fail ibrd 1 ibsta=0xc100 iberr=6\n",
                   {},
                   0,
                   "GPIB0::1::INSTR  (no reply to \"ID?\" within 10 s)\n",
                   "" },
        ScanCase { "listens_but_no_reply_timeout_named",
                   "fail ibrd 1 ibsta=0xc100 iberr=6\n",
                   { "--timeout", "2" },
                   0,
                   "GPIB0::1::INSTR  (no reply to \"ID?\" within 3 s)\n",
                   "" },
        // A reply cannot break the listing's lines.
        ScanCase { "unprintable_reply",
                   "id \"A\\tB\\\\C\\nD\"\n",
                   {},
                   0,
                   found_at("GPIB0::1::INSTR", "ID A\\x09B\\x5cC\\x0aD"),
                   "" }),
    [](const testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

// The failures' reports are the driver's, as a run gives them.
TEST(GpibScanFailures, ReportOnStandardOutput)
{
    const e2e::Result board = zrvlog("fail ibfind 1\n", { "--scan" });
    EXPECT_EQ(board.status, 1);
    EXPECT_EQ(board.out.rfind("ibfind Error: Unable to find board!\n", 0), 0u) << board.out;
    const e2e::Result find = zrvlog("fail FindLstn 1 iberr=20\n", { "--scan" });
    EXPECT_EQ(find.status, 1);
    EXPECT_EQ(find.out.rfind("FindLstn Error: Unable to find listeners!\n", 0), 0u) << find.out;
    EXPECT_NE(find.out.find("iberr= 20 ETAB"), std::string::npos) << find.out;
    expect_left_as_found(find);
}

// What --scan cannot go with is a usage error before the bus opens.
TEST(GpibScanFailures, UsageErrors)
{
    const std::vector<std::vector<std::string>> cases = {
        { "--scan", "--address", "3" }, { "--scan", "--secondary", "97" },
        { "--scan", "--count", "1" },   { "--scan", "--source", "1" },
        { "--scan", "--no-wait" },      { "--scan", "-C", "out" },
        { "--timeout", "0" },           { "--timeout", "1001" },
        { "--timeout", "2.5" },         { "--scan", "--board", "GPIB0", "--resource", "GPIB0::1" },
    };
    for (const std::vector<std::string> &args : cases) {
        std::string joined;
        for (const std::string &a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const e2e::Result r = zrvlog("", args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.trace, "") << "the bus must not open";
    }
}

// The time-out code the instrument is opened with: the driver's nearest at
// or above the seconds asked; 10 s, code 13, without the option.
TEST(GpibTimeout, OpensWithTheCodeAtOrAboveTheTimeAsked)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        { nullptr, "13" }, { "1", "11" },  { "2", "12" },   { "3", "12" },   { "10", "13" },
        { "11", "14" },    { "30", "14" }, { "100", "15" }, { "301", "17" }, { "1000", "17" },
    };
    for (const auto &[seconds, code] : cases) {
        SCOPED_TRACE(seconds ? seconds : "default");
        for (bool scan : { false, true }) {
            std::vector<std::string> args =
                scan ? std::vector<std::string> { "--scan" }
                     : std::vector<std::string> { "--count", "0",       "--save", "no",       "--source",
                                                  "1",       "--width", "1",      "--no-wait" };
            if (seconds)
                args.insert(args.end(), { "--timeout", seconds });
            const e2e::Result r = zrvlog("", args);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const std::vector<e2e::Call> opened = e2e::calls(r, "ibdev");
            ASSERT_FALSE(opened.empty());
            for (const e2e::Call &c : opened)
                EXPECT_EQ(c.arg("tmo"), code) << c.line;
        }
    }
}

// A stalled instrument: the time-out's messages name the time the driver
// keeps when --timeout chose it; standard output is the same either way.
TEST(GpibTimeout, MessagesNameTheTimeChosen)
{
    const char *no_request = "no_srq\ntime_scale 0.001\n";
    const std::vector<std::string> run = { "--source", "1",      "--width", "1",        "--count",
                                           "2",        "--save", "no",      "--no-wait" };
    std::vector<std::string> chosen = run;
    chosen.insert(chosen.end(), { "--timeout", "20" });
    const e2e::Result plain = zrvlog(no_request, run);
    const e2e::Result named = zrvlog(no_request, chosen);
    for (const e2e::Result *r : { &plain, &named }) {
        EXPECT_EQ(r->status, 1);
        EXPECT_NE(r->out.find("Your GPIB Timed Out before ACQ was complete\n"), std::string::npos) << r->out;
    }
    EXPECT_EQ(plain.out, named.out);
    EXPECT_EQ(plain.err,
              "zrvlog: GPIB0::1::INSTR: acquisition 1 of 2 failed: no service request within the time-out\n");
    EXPECT_EQ(named.err, "zrvlog: GPIB0::1::INSTR: acquisition 1 of 2 failed: no service request within the "
                         "time-out of 30 s\n");

    // A driver call that ends at its time-out: the four-line report and its
    // line, which with --timeout names the time and the code.
    const char *stalled_read = "fail ibrd 1 ibsta=0xc100 iberr=6\n";
    const std::vector<std::string> identify = { "--count", "0", "--no-wait" };
    std::vector<std::string> identify_chosen = identify;
    identify_chosen.insert(identify_chosen.end(), { "--timeout", "4" });
    const e2e::Result read_plain = zrvlog(stalled_read, identify);
    const e2e::Result read_named = zrvlog(stalled_read, identify_chosen);
    EXPECT_EQ(read_plain.out, read_named.out);
    EXPECT_NE(read_named.out.find("ibrd Error: ID?\nibsta=&Hc100  < ERR TIMO CMPL >\n"), std::string::npos);
    EXPECT_EQ(read_plain.err, "zrvlog: GPIB0::1::INSTR: ibrd failed: timed out at GPIB0 address 1\n");
    EXPECT_EQ(read_named.err, "zrvlog: GPIB0::1::INSTR: ibrd failed: no end within the time-out of 10 s "
                              "(driver time-out code 13)\n");
}

} // namespace
