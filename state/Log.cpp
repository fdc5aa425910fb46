#include "Log.h"

namespace zarn::logging
{
void compose (const juce::String& line) noexcept
{
    // The program never gives the sink a logger, so the line stops here; a
    // test (or a debugging session) that gives one sees every line.
    juce::SharedResourcePointer<LogSink> sink;
    if (sink->logger != nullptr)
        sink->logger->logMessage (line);
}

juce::File currentLogFile()
{
    juce::SharedResourcePointer<LogSink> sink;
    return sink->logger != nullptr ? sink->logger->getLogFile() : juce::File();
}

} // namespace zarn::logging
