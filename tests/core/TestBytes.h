#pragma once

// Reading fixtures from tests/data for the format and protocol tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelvane::test
{
inline std::filesystem::path dataPath (const std::string& relative)
{
    return std::filesystem::path (KELVANE_TEST_DATA) / relative;
}

inline std::vector<std::uint8_t> readBytes (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
} // namespace kelvane::test
