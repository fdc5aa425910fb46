/*
 * Draws a rounded frame with the component's own name centred in it, over a dark fill or over
 * whatever the parent painted. The MIDI variant only supplies a fixed name and ignores the
 * processor it receives.
 */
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
    // The half-pixel inset centres the one-pixel outline inside the bounds, so its outer half is
    // not clipped.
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

//==============================================================================
MidiOutPanelStandIn::MidiOutPanelStandIn (KelvaneAudioProcessor&)
    : StandInPage ("MIDI output")
{
}
