// Every input of the fuzz corpus and every kept finding, run again as the
// fuzz target runs it: no invariant may break.
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "fuzz_run.h"
#include "replay_inputs.h"
#include "seeds.h"

namespace fs = std::filesystem;

namespace
{

using replay::read_all;

std::vector<std::string> inputs() { return replay::inputs({ "corpus", "regressions" }); }

class Replay : public testing::TestWithParam<std::string>
{
};

TEST_P(Replay, KeepsEveryInvariant)
{
    const std::string bytes = read_all(fs::path(FUZZ_DIR) / GetParam());
    const zfuzz::Outcome o = zfuzz::run_input(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_TRUE(o.violations.empty()) << zfuzz::describe(o) << "--- standard output:\n" << o.out;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(inputs()), replay::test_name);

// The checked-in seeds are what the generator makes now (run
// build-fuzz/zrvfuzz_corpus fuzz/corpus after changing seeds.cc).
TEST(SeedCorpus, HoldsEverySeedOfTheGenerator)
{
    for (const auto &[name, script] : zfuzz::seed_corpus())
        EXPECT_EQ(read_all(fs::path(FUZZ_DIR) / "corpus" / name), zfuzz::encode(script)) << name;
}

TEST(FuzzInput, EncodeAndDecodeAgree)
{
    zfuzz::Script s;
    s.input = std::string("\n1\n\0x", 5);
    s.replies = { "ID\n", "", std::string(300, 'r') };
    s.failures = { { zfuzz::IBRD, 200, 0xc100, -3, 70000 } };
    s.polls = { 0xc0 };
    s.waits = { 0x4000 };
    s.obstacles = { { 100, 4, false, true } };
    const std::string bytes = zfuzz::encode(s);
    const zfuzz::Script d = zfuzz::decode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_EQ(d.input, s.input);
    EXPECT_EQ(d.replies, s.replies);
    ASSERT_EQ(d.failures.size(), 1u);
    EXPECT_EQ(d.failures[0].nth, 200u);
    EXPECT_EQ(d.failures[0].status, 0xc100);
    EXPECT_EQ(d.failures[0].error, -3);
    EXPECT_EQ(d.failures[0].count, 70000);
    EXPECT_EQ(d.polls, s.polls);
    EXPECT_EQ(d.waits, s.waits);
    ASSERT_EQ(d.obstacles.size(), 1u);
    EXPECT_EQ(d.obstacles[0].name(), "hlv100-4.dat");
    EXPECT_TRUE(d.obstacles[0].full_device);
}

} // namespace

namespace
{

// The seeds reach the end their names promise, so the fuzzer starts from
// every phase and every failure of a run.
struct SeedEnd {
    const char *name;
    bool ended;          // a failure end (else a normal one)
    const char *printed; // a text the run prints on its way out
    std::size_t files;   // files left in the folder
};

const SeedEnd seed_ends[] = {
    { "normal-generic-w1-a", false, "Waveforms saved in hlv2-1.dat file\n", 2 },
    { "normal-family2-w2-b", false, "Waveforms saved in hlv2-1-.isf file\n", 2 },
    { "normal-family3-w2-a", false, "Waveforms saved in hlv2-1.dat file\n", 2 },
    { "four-channels-binary", false, "Waveforms saved in hlv2-4-.isf file\n", 8 },
    { "four-channels-ascii-w2", false, "Waveforms saved in hlv1-4.dat file\n", 4 },
    { "long-record-ascii", false, "Waveforms saved in hlv1-1.dat file\n", 1 },
    { "five-acquisitions-rate", false, "5 waveforms were xfered in", 5 },
    { "ref1-no-save", false, "SAVE WAVEFORMS TO A LOG FILE? Y/N ", 0 },
    { "input-empty", true, "ENTER WAVEFORM LOG SOURCE<> ", 0 },
    { "fail-ibfind", true, "ibfind Error: Unable to find board!\n", 0 },
    { "fail-ibsre", true, "ibclr/ibsre Error: Unable to clear device/board!\n", 0 },
    { "fail-ibwrt-1", true, "ibwrt Error: ID?\n", 0 },
    { "fail-ibwrt-8", true, "ibwrt Error: Unable to Setup Stop\n", 0 },
    { "fail-ibwrt-15", true, "ibwrt Error: Unable to Send CURVE?\n", 0 },
    { "fail-ibwrt-17", true, "ibwrt Error: WFMPRE?\n", 0 },
    { "fail-ibrd-2", true, "ibrd Error: Unable to Read Record Length\n", 0 },
    { "fail-ibrd-6", true, "ibrd Error: WAVEFORM READ\n", 0 },
    { "fail-ibrd-7", true, "ibrd Error: Unable to read preamble\n", 0 },
    { "fail-ibrd-8", true, "ibrd Error: WFMPRE\n", 0 },
    { "wait-timeout", true, "Your GPIB Timed Out before ACQ was complete\n", 0 },
    { "poll-0xc0", true, "ibrsp=:-64 Your GPIB Recieved a SRQ from another Device\n", 0 },
    { "fail-ibrsp", true, "ibrsp Error\n", 0 },
    { "record-length-ten-digits", true, "OUT OF MEMORY \n", 0 },
    { "file-cannot-be-created", true, "unable to open hlv1-1-.isf\n", 1 },
    // A link in the way is replaced, not written through.
    { "file-link-to-full-device-binary", false, "Waveforms saved in hlv1-1-.isf file\n", 1 },
    { "file-link-to-full-device-ascii-second", false, "Waveforms saved in hlv2-1.dat file\n", 2 },
};

TEST(SeedCorpus, EachSeedReachesTheEndOfItsCase)
{
    const auto seeds = zfuzz::seed_corpus();
    for (const SeedEnd &want : seed_ends) {
        SCOPED_TRACE(want.name);
        const auto seed =
            std::find_if(seeds.begin(), seeds.end(), [&](const auto &s) { return s.first == want.name; });
        ASSERT_NE(seed, seeds.end());
        const zfuzz::Outcome o = zfuzz::run_script(seed->second);
        EXPECT_EQ(o.ended, want.ended);
        if (o.ended) {
            EXPECT_EQ(o.status, 1);
        }
        EXPECT_NE(o.out.find(want.printed), std::string::npos) << o.out;
        EXPECT_EQ(o.files.size(), want.files);
    }
}

} // namespace
