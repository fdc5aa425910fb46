#pragma once

// A switch-like control's click as the host should see it: one complete
// gesture setting the parameter, also when it already holds that value (the
// framework's attachments skip a set that changes nothing, but a click on a
// lit choice lamp is still the user's gesture). Message thread.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

/** Two lamps that share one two-valued parameter: a click on `first` sets
    it to 0 and on `second` to 1, each as one gesture, and the lamps show only
    what the parameter holds. Keep the returned attachment no longer than
    the lamps. */
[[nodiscard]] inline std::unique_ptr<juce::ParameterAttachment> attachChoiceLamps (juce::RangedAudioParameter& parameter,
                                                                                   juce::Button& first,
                                                                                   juce::Button& second)
{
    auto attachment = std::make_unique<juce::ParameterAttachment> (
        parameter,
        [&first, &second] (float value)
        {
            first.setToggleState (value < 0.5f, juce::dontSendNotification);
            second.setToggleState (value >= 0.5f, juce::dontSendNotification);
        },
        nullptr);
    attachment->sendInitialUpdate();
    first.onClick = [&parameter]
    { setAsGesture (parameter, 0.0f); };
    second.onClick = [&parameter]
    { setAsGesture (parameter, 1.0f); };
    return attachment;
}

} // namespace zarn::ui
