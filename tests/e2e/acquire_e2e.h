// Shared by the acquisition end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace acquire_e2e
{

// Enter at the banner, the three answers on one line, Enter to start, no save.
inline std::string answers_line(const std::string &line) { return "\n" + line + "\n\nn\n"; }

// The abort path's releases in the trace: the device (16, the first above the
// board descriptors), then the board (0).
inline void expect_device_then_board_offline(const e2e::Result &r)
{
    std::vector<e2e::Call> offline = e2e::calls(r, "ibonl");
    ASSERT_EQ(offline.size(), 2u);
    EXPECT_EQ(offline[0].number("ud"), 16);
    EXPECT_EQ(offline[1].number("ud"), 0);
}

} // namespace acquire_e2e
