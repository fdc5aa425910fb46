/*
 * Turns a path below the KELVANE_TEST_DATA directory into file contents, as raw bytes or as a
 * string, and concatenates byte lists in the order given.
 */
#pragma once

// Reading fixtures from tests/data for the format and protocol tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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
    // Binary mode keeps line ends as stored, on Windows too. A file that cannot be opened gives an
    // empty result, not an error.
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}
inline std::string readText (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

inline std::vector<std::uint8_t> join (std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& part : parts)
        out.insert (out.end(), part.begin(), part.end());
    return out;
}
} // namespace kelvane::test
