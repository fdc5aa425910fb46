/*
 * Sets up a private home, runs the chosen tests and deletes the home afterwards.
 */
#include "TestRun.h"

#include "PrivateRun.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <string>

namespace zarn::test
{
int runTests (int argc, char** argv)
{
    const auto home = beginPrivateRun ("kelvane-test");
    if (home.empty())
        return 2;

    ::testing::InitGoogleTest (&argc, argv);

    int result;
    {
        // This scope ends JUCE's lifetime before the home folder is removed below.
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}

} // namespace zarn::test
