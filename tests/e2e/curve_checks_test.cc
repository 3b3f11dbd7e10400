// The real program against a misbehaving virtual instrument: every curve
// block checked part by part, the record length checked before anything is
// allocated, and a failed wait or poll. Each ends the run with a message
// naming what was wrong, the device and then the board offline, status 1,
// and no file saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/acquire_e2e.h"
#include "e2e/e2e.h"

namespace
{

using acquire_e2e::expect_device_then_board_offline;

struct EndCase {
    std::string scenario;
    const char *answers; // source, width, acquisitions
    const char *report;  // the bus report's message on standard output, or ""
    std::string err;     // standard error, whole
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.scenario << " / " << c.answers; }

class FaultEnds : public testing::TestWithParam<EndCase>
{
};

TEST_P(FaultEnds, SayWhatWasWrongReleaseAndSaveNothing)
{
    const EndCase &c = GetParam();
    // Answers that would save binary files, had the run got that far.
    e2e::Result r = e2e::run(c.scenario, std::string("\n") + c.answers + "\n\ny\nb\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    if (*c.report) {
        const std::size_t at = r.out.rfind(std::string(c.report) + "\nibsta=&H");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ibcntl= ", at), r.out.rfind("ibcntl= ")) << "the report ends the output";
    } else {
        EXPECT_EQ(r.out.find("ibsta="), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.out.find("DO YOU WANT TO SAVE"), std::string::npos);
    expect_device_then_board_offline(r);
    const std::vector<std::string> ops = e2e::ops(r);
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(ops[ops.size() - 1], "ibonl");
    EXPECT_EQ(ops[ops.size() - 2], "ibonl");
    EXPECT_EQ(e2e::list_files(r.dir), std::vector<std::string> {});
}

const std::string not_500 = "zrvlog: CURVE? reply is not a 500-byte block ";
const std::string failed_read = "zrvlog: CURVE? reply ";
// The GPIB link's line beside its report: where, which call, and why.
const std::string read_timed_out = "zrvlog: GPIB0::1::INSTR: ibrd failed: timed out at GPIB0 address 1\n";
const std::string not_a_length = "zrvlog: the record length reply \"";

// Reads 1 and 2 are the identification and the record length; each block
// then takes four: marker, digit count, length digits, data.
INSTANTIATE_TEST_SUITE_P(
    Blocks, FaultEnds,
    testing::Values(
        // One channel, three acquisitions.
        EndCase { "fail ibrd 3 ibsta=0xc100 iberr=6\n", "1 1 3", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 1, channel 1): the read of the block's marker failed\n" },
        EndCase { "fail ibrd 4 ibsta=0xc100 iberr=6\n", "1 1 3", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 1, channel 1): the read of the block's digit count failed\n" },
        EndCase { "fail ibrd 9 ibsta=0xc100 iberr=6\n", "1 1 3", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 2, channel 1): the read of the block's length digits failed\n" },
        EndCase { "fail ibrd 14 ibsta=0xc100 iberr=6\n", "1 1 3", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 3, channel 1): the read of the block's data failed\n" },
        EndCase { "reply \"CURVE?\" \"#0abc\\n\" 2\n", "1 1 3", "",
                  not_500 + "(acquisition 2, channel 1): its digit count is \"0\", not a digit 1 to 9\n" },
        EndCase { "reply \"CURVE?\" \"#A500\\n\"\n", "1 1 3", "",
                  not_500 + "(acquisition 1, channel 1): its digit count is \"A\", not a digit 1 to 9\n" },
        EndCase { "reply \"CURVE?\" \"500,1,2\\n\" 3\n", "1 1 3", "",
                  not_500 + "(acquisition 3, channel 1): it starts with \"5\", not \"#\"\n" },
        EndCase { "reply \"CURVE?\" \"#3480\\n\"\n", "1 1 3", "",
                  not_500 + "(acquisition 1, channel 1): length 480\n" },
        EndCase { "reply \"CURVE?\" \"#35x0\\n\"\n", "1 1 3", "",
                  not_500 + "(acquisition 1, channel 1): its length digits \"5x0\" are not a number\n" },
        EndCase { "block_shorter 10\n", "1 1 3", "",
                  not_500 + "(acquisition 1, channel 1): the reply ends after 491 of its 501 bytes\n" },
        EndCase { "block_longer 10\n", "1 1 3", "",
                  not_500 + "(acquisition 1, channel 1): more bytes follow the block's last byte\n" },
        // The instrument's record length is not the one it gave.
        EndCase { "reply \"HOR:RECO?\" \"600\\n\"\n", "1 1 3", "",
                  "zrvlog: CURVE? reply is not a 600-byte block (acquisition 1, channel 1): length 500\n" },
        // Four channels, two acquisitions: blocks 1 to 4 take reads 3 to 18.
        EndCase { "fail ibrd 7 ibsta=0xc100 iberr=6\n", "8 1 2", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 1, channel 2): the read of the block's marker failed\n" },
        EndCase { "fail ibrd 13 ibsta=0xc100 iberr=6\n", "8 1 2", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 1, channel 3): the read of the block's length digits failed\n" },
        EndCase { "fail ibrd 34 ibsta=0xc100 iberr=6\n", "8 1 2", "ibrd Error: WAVEFORM READ",
                  read_timed_out + failed_read +
                      "(acquisition 2, channel 4): the read of the block's data failed\n" },
        EndCase { "reply \"CURVE?\" \"#3500" + std::string(500, 'a') + ",#3500" + std::string(500, 'b') +
                      "\\n\"\n",
                  "8 1 2", "",
                  not_500 + "(acquisition 1, channel 2): the reply ends with this block; more blocks "
                            "were due\n" },
        EndCase { "block_shorter 10\n", "8 1 2", "",
                  not_500 + "(acquisition 1, channel 1): \"W\" follows its data where \",\" belongs\n" },
        EndCase {
            "block_longer 1\n", "8 2 2", "",
            "zrvlog: CURVE? reply is not a 1000-byte block (acquisition 1, channel 1): \"r\" follows its "
            "data where \",\" belongs\n" }));

INSTANTIATE_TEST_SUITE_P(
    RecordLength, FaultEnds,
    testing::Values(EndCase { "reply \"HOR:RECO?\" \"-5\\n\"\n", "1 1 3", "",
                              not_a_length + "-5\\n\" is not a whole number of points\n" },
                    EndCase { "reply \"HOR:RECO?\" \"abc\\n\"\n", "1 1 3", "",
                              not_a_length + "abc\\n\" is not a whole number of points\n" },
                    EndCase { "reply \"HOR:RECO?\" \"5.0E+2\\n\"\n", "8 2 3", "",
                              not_a_length + "5.0E+2\\n\" is not a whole number of points\n" },
                    EndCase { "reply \"HOR:RECO?\" \"0\\n\"\n", "1 1 3", "",
                              not_a_length + "0\\n\" is not a whole number of points\n" }));

INSTANTIATE_TEST_SUITE_P(
    Handshake, FaultEnds,
    testing::Values(
        EndCase { "fail ibwait 1 ibsta=0x8000 iberr=14\n", "1 1 3", "ibwait Error",
                  "zrvlog: GPIB0::1::INSTR: ibwait failed: a bus command could not be sent on GPIB0\n" },
        EndCase { "fail ibwait 3 ibsta=0xc100 iberr=6\n", "8 1 3", "ibwait Error",
                  "zrvlog: GPIB0::1::INSTR: ibwait failed: timed out at GPIB0 address 1\n" },
        EndCase { "fail ibrsp 1 ibsta=0x8000 iberr=6\n", "1 1 3", "ibrsp Error",
                  "zrvlog: GPIB0::1::INSTR: ibrsp failed: the transfer with GPIB0 address 1 was aborted\n" },
        EndCase {
            "fail ibrsp 2 ibsta=0x8000 iberr=6\n", "8 1 3", "ibrsp Error",
            "zrvlog: GPIB0::1::INSTR: ibrsp failed: the transfer with GPIB0 address 1 was aborted\n" }));

// The record length is checked before any buffer exists: nothing is said of
// memory, and the only commands sent are the set-up up to the query.
TEST(CurveChecksEndToEnd, RecordLengthCheckedBeforeAllocating)
{
    e2e::Result r = e2e::run("reply \"HOR:RECO?\" \"abc\\n\"\n", "\n1 1 3\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(r.out.size() - std::string("The Scope is Setting\n").size()),
              "The Scope is Setting\n");
    EXPECT_EQ(e2e::written(r).back(), "HEADER OFF;HOR:RECO?");
}

// Good replies, padded lengths included, cost nothing more: four reads a
// block and the files saved.
TEST(CurveChecksEndToEnd, GoodRepliesAreSavedWithTheSameReads)
{
    for (const char *scenario : { "", "length_digits 9\n" }) {
        SCOPED_TRACE(scenario);
        e2e::Result r = e2e::run(scenario, "\n8 2 2\n\ny\nb\n");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Nothing on standard error but the summary of the save.
        EXPECT_EQ(r.err, "zrvlog: 8 files, 10.1 kB, saved in " + r.dir + "\n");
        EXPECT_EQ(e2e::calls(r, "ibrd").size(), 2u + 2 * 4 * 4 + 4);
        EXPECT_EQ(e2e::list_files(r.dir).size(), 8u);
        EXPECT_EQ(e2e::calls(r, "ibonl").size(), 0u);
    }
}

} // namespace
