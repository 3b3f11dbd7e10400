// Every input of the GPIB adapter fuzz corpus and every kept finding, run
// again as the fuzz target runs it: no invariant of the parsers may break.
#include <filesystem>
#include <gtest/gtest.h>

#include "adapter_checks.h"
#include "replay_inputs.h"

namespace
{

class AdapterReplay : public testing::TestWithParam<std::string>
{
};

TEST_P(AdapterReplay, KeepsEveryInvariant)
{
    const std::string bytes = replay::read_all(std::filesystem::path(FUZZ_DIR) / GetParam());
    std::string broken;
    for (const std::string &line :
         zfuzz::check_adapter_parsers(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()))
        broken += line + "\n";
    EXPECT_EQ(broken, "");
}

INSTANTIATE_TEST_SUITE_P(Fuzz, AdapterReplay,
                         testing::ValuesIn(replay::inputs({ "adapter_corpus", "adapter_regressions" })),
                         replay::test_name);

} // namespace
