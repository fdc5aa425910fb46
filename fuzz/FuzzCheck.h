#pragma once

// What the fuzz targets share. A property that does not hold aborts, so
// libFuzzer keeps the input that broke it; the sanitizers report the rest.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define KELVANE_FUZZ_CHECK(condition)                                                                      \
    do                                                                                                     \
    {                                                                                                      \
        if (! (condition))                                                                                 \
        {                                                                                                  \
            std::fprintf (stderr, "property does not hold: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (false)

/** libFuzzer's entry point, defined once by each target. */
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace kelvane::fuzz
{
/** The input as a text, decoded as the framework decodes bytes that may not
    be UTF-8 (juce::String::fromUTF8): what a name typed, pasted, or given by
    a device or a file may hold, control characters and surrogate halves
    included. The characters are held encoded again: the framework's string
    keeps bytes that are not UTF-8 as they are, and its functions then step
    through them differently (one of its copies overruns its buffer). */
inline juce::String textOf (const std::uint8_t* data, std::size_t size)
{
    std::vector<juce::juce_wchar> characters;
    const auto* text = reinterpret_cast<const char*> (data);
    const std::string bytes (text, text + size);
    for (auto c = juce::CharPointer_UTF8 (bytes.c_str()); ! c.isEmpty();)
        if (const auto decoded = c.getAndAdvance(); decoded != 0)
            characters.push_back (decoded);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder, so that the
    readers that list or write files never touch the real home. Returns it. */
inline juce::File privateHome()
{
    static const juce::File home = []
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvane-fuzz", {}, false);
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_DOCUMENTS_DIR");
        return folder;
    }();
    return home;
}
} // namespace kelvane::fuzz
