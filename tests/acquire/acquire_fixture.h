// Shared by the acquisition tests: a run state as open_bus leaves it, the
// fake driver behind the driver layer, and curve block builders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log_run.h"
#include "bus/bus.h"
#include "support/fake_driver.h"
#include "support/run_harness.h"

class AcquireTest : public testing::Test
{
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { fake::uninstall(); }

    // A new run state and a new fake, for tables of cases in one test.
    void reset()
    {
        fake::uninstall();
        driver = fake::FakeDriver {};
        driver.board = 5;
        driver.device = 9;
        init_log_run(run);
        attach_gpib(bus, driver.board, driver.device);
        run.bus = &bus;
        fake::install(driver);
    }

    // The releases abort_run makes: device, then board, each taken offline.
    void expect_released_device_then_board() const
    {
        std::vector<fake::Call> offline = driver.of("ibonl");
        ASSERT_EQ(offline.size(), 2u);
        EXPECT_EQ(offline[0].ud, driver.device);
        EXPECT_EQ(offline[1].ud, driver.board);
    }

    LogRun run;
    Bus bus;
    fake::FakeDriver driver;
};

// A definite-length block: "#", the digit count, the length, the data.
inline std::string curve_block(const std::string &data)
{
    const std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + data;
}

// The ibrd counts asked, in order.
inline std::vector<long> read_counts(const fake::FakeDriver &driver)
{
    std::vector<long> counts;
    for (const fake::Call &c : driver.of("ibrd"))
        counts.push_back(c.count);
    return counts;
}
