// Answers and replies of megabytes: the run meets each with the behaviour of
// a short one, keeps every invariant, and its memory does not grow with them.
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "fuzz_run.h"
#include "seeds.h"

namespace
{

constexpr std::size_t MEGABYTES = 8u << 20;

// Resident memory in KiB: "VmRSS" now, or "VmHWM", the peak since the last
// reset_peak().
long status_kib(const std::string &field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

bool reset_peak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

struct Long {
    const char *name;
    bool ascii; // the run saves ASCII files (else binary ones)
    void (*make)(zfuzz::Script &);
    // A refusal of the whole run instead of a short twin's end (a curve block
    // longer than the record is not the curve, and ends the run unread).
    const char *refusal = nullptr;
};

// Each case puts megabytes where the program expects a few bytes.
const Long cases[] = {
    { "source answer", false,
      [](zfuzz::Script &s) { s.input = "\n" + std::string(MEGABYTES, '7') + "\n1\n1\n1\n\ny\nb\n"; } },
    { "acquisitions answer", false,
      [](zfuzz::Script &s) { s.input = "\n1\n1\n" + std::string(MEGABYTES, '9') + "\n1\n\ny\nb\n"; } },
    { "save answer", false,
      [](zfuzz::Script &s) { s.input = "\n1\n1\n1\n\n" + std::string(MEGABYTES, 'y') + "\n"; } },
    { "identification reply", false, [](zfuzz::Script &s) { s.replies[0] = std::string(MEGABYTES, 'I'); } },
    // Longer than the ten bytes read: what follows them is not known.
    { "record length reply", false,
      [](zfuzz::Script &s) { s.replies[1] = "50" + std::string(MEGABYTES, ' '); },
      "zrvlog: the record length reply \"50        \" is not a whole number of points\n" },
    { "curve block", false,
      [](zfuzz::Script &s) {
          s.replies[2] = "#9" + std::to_string(900000000 + MEGABYTES) + std::string(MEGABYTES, 'c') + "\n";
      },
      "zrvlog: CURVE? reply is not a 50-byte block (acquisition 1, channel 1): length 908388608\n" },
    // Read up to the 64 KiB bound a kept reply may have, and refused there.
    { "preamble reply", false, [](zfuzz::Script &s) { s.replies[3] = std::string(MEGABYTES, 'p'); },
      "zrvlog: the preamble reply for CH1 goes on past 65536 bytes: "
      "\"pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp"
      "pp"
      "pppppppppppppppppp\"...\n" },
    { "scale reply", true, [](zfuzz::Script &s) { s.replies[4] = "1;1;0;1;0" + std::string(MEGABYTES, '0'); },
      "zrvlog: the scale reply for CH1 goes on past 65536 bytes: "
      "\"1;1;0;1;"
      "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000\"...\n" },
    { "header answer", true,
      [](zfuzz::Script &s) { s.input = "\n1\n1\n1\n\ny\na\n" + std::string(MEGABYTES, 'y') + "\n"; } },
};

class LongInput : public testing::TestWithParam<Long>
{
};

TEST_P(LongInput, RunsInBoundedMemory)
{
    zfuzz::Case c;
    c.kind = GetParam().ascii ? "a" : "b";
    zfuzz::Script s = zfuzz::build(c);
    GetParam().make(s);
    const bool measured = reset_peak();
    const long before = status_kib("VmRSS");
    const zfuzz::Outcome o = zfuzz::run_script(s);
    const long peak = status_kib("VmHWM");

    EXPECT_TRUE(o.violations.empty()) << zfuzz::describe(o);
    EXPECT_LT(o.calls, 5000);
    if (GetParam().refusal) {
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.err, GetParam().refusal);
        return;
    }
    // Each ends as its short twin would: normally, with its one file saved
    // (the source and acquisitions answers out of range are asked again).
    EXPECT_FALSE(o.ended) << o.out.substr(0, 2000);
    const std::string name = GetParam().ascii ? "hlv1-1.dat" : "hlv1-1-.isf";
    if (std::string(GetParam().name) != "save answer") {
        EXPECT_NE(o.out.find("Waveforms saved in " + name + " file\n"), std::string::npos);
    }
    if (measured && before > 0 && peak > 0) {
        EXPECT_LT(peak - before, 4096) << "KiB more resident memory than before the run";
    }
}

INSTANTIATE_TEST_SUITE_P(Megabytes, LongInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Long> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

// The harness itself: a run that needs more driver calls than its budget is
// reported.
TEST(Harness, ReportsARunOverItsCallBudget)
{
    zfuzz::Options options;
    options.call_budget = 3;
    const zfuzz::Outcome o = zfuzz::run_script(zfuzz::build(zfuzz::Case {}), options);
    EXPECT_TRUE(o.ended);
    EXPECT_NE(zfuzz::describe(o).find("budget"), std::string::npos);
}

} // namespace
