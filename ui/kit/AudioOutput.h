#pragma once

// Whether the application's audio device runs. The application's pattern
// clock is its audio callback: without a running audio device play lights
// but nothing moves, and the page says why where play was pressed. The
// application tells the pages here; a plug-in never does (its host runs the
// audio, and its play follows the host).
//
// Message thread only.

#include <juce_core/juce_core.h>

#include <functional>

namespace zarn::ui::audiooutput
{
/** The process's check, set by the application while its window exists; an
    empty function removes it. */
void setDeviceCheck (std::function<bool()> deviceRuns);

/** True only when a check is set and says no audio device runs. */
[[nodiscard]] bool missing();

/** What the page says when play is pressed while no audio device runs. */
[[nodiscard]] juce::String missingText();

} // namespace zarn::ui::audiooutput
