// Every input of the fuzz corpus and every kept finding, run again as the
// fuzz target runs it: no invariant may break.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "fuzz_run.h"
#include "seeds.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> inputs()
{
    std::vector<std::string> names;
    for (const char *folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(FUZZ_DIR) / folder;
        if (fs::is_directory(dir))
            for (const auto &entry : fs::directory_iterator(dir))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    names.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Replay : public testing::TestWithParam<std::string> {};

TEST_P(Replay, KeepsEveryInvariant)
{
    const std::string bytes = read_all(fs::path(FUZZ_DIR) / GetParam());
    const zfuzz::Outcome o = zfuzz::run_input(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    EXPECT_TRUE(o.violations.empty()) << zfuzz::describe(o) << "--- standard output:\n" << o.out;
}

std::string test_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(inputs()), test_name);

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
    s.replies = {"ID\n", "", std::string(300, 'r')};
    s.failures = {{zfuzz::IBRD, 200, 0xc100, -3, 70000}};
    s.polls = {0xc0};
    s.waits = {0x4000};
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
}

} // namespace
