#include "ui/window/StandInPages.h"

#include "ui/kit/Style.h"

namespace style = zarn::ui::style;

//==============================================================================
StandInPage::StandInPage (const juce::String& pageName, bool darkGround)
    : dark (darkGround)
{
    setName (pageName);
}

void StandInPage::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    if (dark)
    {
        g.setColour (style::background);
        g.fillRoundedRectangle (area, 6.0f);
    }
    g.setColour (dark ? style::gridLine : style::engrave);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    g.setColour (dark ? style::dimText : style::inkOn (*this, style::panelDim));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (getName(), getLocalBounds().reduced (8, 0), juce::Justification::centred, true);
}

StandInOverlay::StandInOverlay (const juce::String& pageName)
    : StandInPage (pageName, true)
{
    setWantsKeyboardFocus (true);
}

void StandInOverlay::requestClose()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<StandInOverlay> (this)]
                                     {
                                         if (auto* overlay = safe.getComponent(); overlay != nullptr && overlay->onClose)
                                         {
                                             const auto close = overlay->onClose;
                                             close();
                                         } });
}

//==============================================================================
PresetBarStandIn::PresetBarStandIn (KelvaneAudioProcessor&, PatternEditor&)
    : StandInPage ("preset bar")
{
}

MidiLearnCatcherStandIn::MidiLearnCatcherStandIn (KelvaneAudioProcessor&, juce::Component&)
{
    setInterceptsMouseClicks (false, false);
}

PedalboardOverlayStandIn::PedalboardOverlayStandIn (KelvaneAudioProcessor&)
    : StandInOverlay ("pedalboard")
{
}

SoundModelOverlayStandIn::SoundModelOverlayStandIn (KelvaneAudioProcessor&)
    : StandInOverlay ("filter and distortion")
{
}

MidiMapOverlayStandIn::MidiMapOverlayStandIn (KelvaneAudioProcessor&, juce::Component&)
    : StandInOverlay ("MIDI map")
{
    doneKey.setWantsKeyboardFocus (false);
    doneKey.onClick = [this]
    { requestClose(); };
    addAndMakeVisible (doneKey);
}

void MidiMapOverlayStandIn::resized()
{
    doneKey.setBounds (getWidth() - 96, 12, 80, 28);
}

void calibrationQuestionStandIn (KelvaneAudioProcessor&, juce::Component&)
{
}
