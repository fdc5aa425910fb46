/*
 * Holds one check for the whole process and asks it afresh at each call of missing; with no check
 * set, nothing counts as missing.
 */
#include "ui/kit/AudioOutput.h"

namespace zarn::ui::audiooutput
{
namespace
{
// Returned by reference, so setDeviceCheck replaces the stored function itself.
std::function<bool()>& deviceCheck()
{
    static std::function<bool()> check;
    return check;
}
} // namespace

void setDeviceCheck (std::function<bool()> deviceRuns)
{
    deviceCheck() = std::move (deviceRuns);
}

bool missing()
{
    const auto& check = deviceCheck();
    return check && ! check();
}

juce::String missingText()
{
    return "Nothing plays: no audio device is open. Kelvane plays patterns (the preview synth, MIDI notes and MIDI clock) only while an "
           "audio device runs. Choose one in the title bar's Options > Audio Settings...";
}

} // namespace zarn::ui::audiooutput
