#pragma once

// The one process-wide place a log file would live. Every processor holds the
// sink through a juce::SharedResourcePointer from construction to
// destruction, so all instances in a process share it; it goes with the last
// holder. Nothing ever gives it a logger: lines composed at notable events
// ("Presets: ...", "Session state: ...") are dropped, and no log file exists.

#include <juce_core/juce_core.h>

#include <memory>

namespace zarn::logging
{
struct LogSink final
{
    /** Empty for the sink's whole life in this program. */
    std::unique_ptr<juce::FileLogger> logger;
};

/** Where every composed log line goes. The program gives the sink no logger,
    so the line stops here; this is the one place a logger would be called. */
void compose (const juce::String& line) noexcept;

/** The file of the sink's logger, or an empty path when it has none (always,
    here). Takes a holder for the call, so it works with no processor alive.
    Message thread. */
[[nodiscard]] juce::File currentLogFile();

} // namespace zarn::logging
