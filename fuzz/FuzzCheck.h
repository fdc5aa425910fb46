#pragma once

// What the fuzz targets share. A property that does not hold aborts, so
// libFuzzer keeps the input that broke it; the sanitizers report the rest.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
