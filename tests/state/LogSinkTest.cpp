/*
 * Checks the life of the sink that SharedResourcePointer holders share: there is one sink for all
 * holders at a time, and it is destroyed with the last of them. currentLogFile() follows the
 * logger set on that sink, and compose() writes to it. A holder left alive would carry its logger
 * into the next test.
 */
#include "state/Log.h"

#include <gtest/gtest.h>

using zarn::logging::LogSink;

TEST (LogSink, HasNoLogFileWithAnyNumberOfHolders)
{
    EXPECT_EQ (zarn::logging::currentLogFile(), juce::File());

    juce::SharedResourcePointer<LogSink> first;
    EXPECT_EQ (zarn::logging::currentLogFile(), juce::File());

    juce::SharedResourcePointer<LogSink> second;
    EXPECT_EQ (&*first, &*second);
    EXPECT_EQ (zarn::logging::currentLogFile(), juce::File());
}

TEST (LogSink, GoesWithTheLastHolderAndComesBackEmpty)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvane-log", ".txt");
    {
        juce::SharedResourcePointer<LogSink> holder;
        holder->logger = std::make_unique<juce::FileLogger> (file, "test");
        EXPECT_EQ (zarn::logging::currentLogFile(), file);
    }

    juce::SharedResourcePointer<LogSink> fresh;
    // The closing brace above destroyed the sink, so this holder gets a new one with no logger.
    EXPECT_EQ (fresh->logger, nullptr);
    EXPECT_EQ (zarn::logging::currentLogFile(), juce::File());
    file.deleteFile();
}

TEST (LogSink, AGivenLoggerReceivesEveryComposedLine)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvane-log", ".txt");
    // No logger is set yet, so this line is lost rather than kept for the logger that follows.
    zarn::logging::compose ("Dropped: no logger");
    {
        juce::SharedResourcePointer<LogSink> holder;
        holder->logger = std::make_unique<juce::FileLogger> (file, "");
        zarn::logging::compose ("Presets: one line");
    }
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("Presets: one line"));
    EXPECT_FALSE (text.contains ("Dropped"));
    file.deleteFile();
}
