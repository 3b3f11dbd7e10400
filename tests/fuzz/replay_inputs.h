// What the fuzz targets' replay tests share: the inputs of a corpus's
// folders under FUZZ_DIR, each file's bytes, and a test name for each.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace replay
{

inline std::string read_all(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "folder/name" of every regular file of the folders, sorted; hidden files
// left out.
inline std::vector<std::string> inputs(std::initializer_list<const char *> folders)
{
    std::vector<std::string> names;
    for (const char *folder : folders) {
        const std::filesystem::path dir = std::filesystem::path(FUZZ_DIR) / folder;
        if (std::filesystem::is_directory(dir))
            for (const auto &entry : std::filesystem::directory_iterator(dir))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    names.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string test_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace replay
