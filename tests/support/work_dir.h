// A test fixture whose tests each run in a fresh folder of their own, the
// current directory while the test runs, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

class WorkDirTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        previous_dir = std::filesystem::current_path();
        std::string name = (std::filesystem::temp_directory_path() / "zrvlog-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        std::filesystem::current_path(dir);
    }

    void TearDown() override
    {
        std::filesystem::current_path(previous_dir);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path previous_dir;
    std::filesystem::path dir;
};
