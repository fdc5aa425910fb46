#pragma once

// A switch-like control's click as the host should see it: one complete
// gesture setting the parameter, also when it already holds that value (the
// framework's attachments skip a set that changes nothing, but a click on a
// lit choice lamp is still the user's gesture). Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarn::ui
{
/** Begins a gesture, sets the parameter to plain (in its own range) and
    ends the gesture. */
inline void setAsGesture (juce::RangedAudioParameter& parameter, float plain)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (plain));
    parameter.endChangeGesture();
}

} // namespace zarn::ui
