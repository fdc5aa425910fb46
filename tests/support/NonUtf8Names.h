#pragma once

// File names that are not UTF-8 text (names unpacked from archives made
// elsewhere), for the tests of every folder the program lists.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zarn::test
{
// Name stems that the framework's text cannot hold as they stand: a
// Windows-1252 "€" (0x80), 0xFF, lone continuation bytes, overlong forms (of
// "/", of the null, of "A"), a sequence cut short, and a lead byte last.
inline const std::vector<std::string> hostileStems = {
    "Bass \x80",
    "\xff",
    "x\xbf\x80y",
    "over\xc0\xaflong",
    "null\xe0\x80\x80",
    "\xc1\x81",
    "cut\xe2\x82",
    "last\xf0",
};

// Not UTF-8 either, but held as they stand (as the framework decodes them
// elsewhere): a surrogate half and a code past U+10FFFF. They list and open.
inline const std::vector<std::string> heldStems = {
    "sur\xed\xa0\x80",
    "big\xf4\x90\x80\x80",
};

inline std::filesystem::path pathOf (const juce::File& f) { return f.getFullPathName().toStdString(); }

inline void writeRaw (const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out (path, std::ios::binary);
    out << bytes;
}

// Puts a file of each hostile name, with `bytes`, into folder, and returns
// how many entries the folder really holds.
inline std::size_t plantHostileNames (const juce::File& folder, const std::string& extension, const std::string& bytes)
{
    const auto dir = pathOf (folder);
    std::filesystem::create_directories (dir);
    for (const auto& stem : hostileStems)
        writeRaw (dir / (stem + extension), bytes);
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator (dir))
        ++count;
    return count;
}
} // namespace zarn::test
