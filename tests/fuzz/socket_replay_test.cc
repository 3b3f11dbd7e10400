// Every input of the socket framing's fuzz corpus and every kept finding, run again as the fuzz
// target runs it: the frames found in any pieces are the reference's.
#include <filesystem>
#include <gtest/gtest.h>

#include "replay_inputs.h"
#include "socket_framing.h"

namespace
{

class SocketFramingReplay : public testing::TestWithParam<std::string>
{
};

TEST_P(SocketFramingReplay, KeepsEveryInvariant)
{
    const std::string bytes = replay::read_all(std::filesystem::path(FUZZ_DIR) / GetParam());
    std::string said;
    for (const std::string &line :
         zfuzz::check_socket_framing(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()))
        said += line + "\n";
    EXPECT_EQ(said, "");
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SocketFramingReplay,
                         testing::ValuesIn(replay::inputs({ "socket_corpus", "socket_regressions" })),
                         replay::test_name);

} // namespace
