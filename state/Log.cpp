#include "Log.h"

namespace zarn::logging
{
juce::File currentLogFile()
{
    juce::SharedResourcePointer<LogSink> sink;
    return sink->logger != nullptr ? sink->logger->getLogFile() : juce::File();
}

} // namespace zarn::logging
