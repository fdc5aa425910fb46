// Three small services of the pages: the preview synth and the MIDI output
// kept from both being on (when the user asks for it), parameters set from
// the pages as host gestures, and the panel colour in force.
//
// Message thread, except Exclusive::parameterChanged, which may run on the
// audio thread and only stores atomics; the pump acts on them.

#include "processor/PluginProcessor.h"

#include "core/files/NumberText.h"
#include "engine/ParamIds.h"
#include "state/SharedSettings.h"

using zarn::folders::boolSetting;

namespace
{
constexpr std::uint32_t defaultPanelColour = 0xFFC3C5C7;

/** Exactly eight hexadecimal digits, either case. */
std::optional<std::uint32_t> hexColour (const juce::String& text)
{
    if (text.length() != 8 || ! text.containsOnly ("0123456789abcdefABCDEF"))
        return std::nullopt;
    return zarn::text::wholeNumber<std::uint32_t> (text.toStdString(), 16);
}
} // namespace

void KelvaneAudioProcessor::Exclusive::parameterChanged (const juce::String& id, float value)
{
    if (value < 0.5f)
        return;

    previewSwitchedOn.store (id == "previewOn");
    pending.store (true);
    owner.pump.wake();
}

void KelvaneAudioProcessor::applyExclusive (bool previewSwitchedOn)
{
    // The plug-in has no preview synth to keep apart from its MIDI output.
    if (closing.load() || settings == nullptr || kind == Deliverable::plugin)
        return;

    auto* preview = parameters.getParameter ("previewOn");
    auto* midiOut = parameters.getParameter ("midiOut");
    if (preview == nullptr || midiOut == nullptr)
        return;

    const auto isOn = [] (juce::RangedAudioParameter* p)
    { return p->convertFrom0to1 (p->getValue()) >= 0.5f; };
    if (! isOn (preview) || ! isOn (midiOut))
        return;

    // The option is the user's, shared by every instance: another one may
    // have switched it since this one last read the file.
    zarn::folders::reloadSettings (*settings);
    if (! boolSetting (*settings, "synthOrMidiExclusive", false))
        return;

    setParameterFromEditor (previewSwitchedOn ? "midiOut" : "previewOn", 0.0f);
}

void KelvaneAudioProcessor::setParameterFromEditor (const char* id, float value)
{
    auto* p = parameters.getParameter (id);
    if (p == nullptr)
        return;

    const auto normalised = p->convertTo0to1 (value);

    if (! isNonRealtime() && nowMs() - offlineStamp.load() >= 1000.0)
    {
        setAsGesture (*p, normalised);
        return;
    }

    // The host renders offline or faster than real time: it hears of the
    // change from the pump once rendering is back in real time.
    p->setValue (normalised);
    for (int i = 0; i < numRouteParameters; ++i)
        if (routeParameters[(size_t) i] == p)
            flagParameterChange (i);
}

std::uint32_t KelvaneAudioProcessor::getPanelColour()
{
    auto fallback = defaultPanelColour;
    bool shared = false;

    if (settings != nullptr)
    {
        zarn::folders::reloadSettings (*settings);
        shared = boolSetting (*settings, "panelColourShared", false);
        if (const auto colour = hexColour (settings->getValue ("panelColour")))
            fallback = *colour;
    }

    const juce::ScopedLock sl (sessionLock);
    if (! shared && session.panelColour != 0)
        return session.panelColour;
    return fallback;
}
