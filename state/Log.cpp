#include "Log.h"

namespace zarn::logging
{
void compose (const juce::String& line) noexcept
{
    juce::ignoreUnused (line);
}

juce::File currentLogFile()
{
    juce::SharedResourcePointer<LogSink> sink;
    return sink->logger != nullptr ? sink->logger->getLogFile() : juce::File();
}

} // namespace zarn::logging
