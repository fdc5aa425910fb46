#include "ui/window/StandInPages.h"

#include "ui/kit/Style.h"
#include "ui/window/PluginEditor.h"

namespace style = zarn::ui::style;

namespace
{
KelvaneAudioProcessorEditor* windowOf (juce::Component& c)
{
    return c.findParentComponentOfClass<KelvaneAudioProcessorEditor>();
}
} // namespace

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
SynthPanelStandIn::SynthPanelStandIn (KelvaneAudioProcessor&)
    : StandInPage ("synth panel")
{
    optionsLamp.onClick = [this]
    {
        if (auto* window = windowOf (*this))
            window->showSoundModel();
    };
    optionsLamp.setClickingTogglesState (false);
    addAndMakeVisible (optionsLamp);
}

void SynthPanelStandIn::resized()
{
    // Four columns like the real panel's; the filter is the second.
    sections.clear();
    const auto w = getWidth();
    const auto h = getHeight();
    const int widths[] = { w * 31 / 100, w * 30 / 100, w * 22 / 100 };
    const char* names[] = { "oscillator", "filter", "envelope", "output" };
    auto x = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto width = i < 3 ? juce::jmin (widths[i], w - x) : juce::jmax (w - x, 0);
        sections.push_back ({ names[i], { x, 0, width, h } });
        x = juce::jmin (x + width + 14, w);
    }

    const auto& filter = sections[1].bounds;
    const auto lampWidth = optionsLamp.inlineWidth();
    optionsLamp.setBounds (filter.getRight() - 8 - lampWidth, -2, lampWidth, 18);
}

void SynthPanelStandIn::paint (juce::Graphics& g)
{
    for (const auto& section : sections)
    {
        g.setColour (style::engrave);
        g.drawRoundedRectangle (section.bounds.toFloat().reduced (0.5f), 6.0f, 1.0f);
        g.setColour (style::inkOn (*this, style::panelDim));
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        g.drawText (section.name, section.bounds.withHeight (20).reduced (8, 0), juce::Justification::centredLeft, true);
    }
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred, true);
}

void SynthPanelStandIn::mouseDown (const juce::MouseEvent& e)
{
    if (! soundModelOpen)
        return;
    for (const auto& section : sections)
        if (section.name == "filter" && section.bounds.withTop (section.bounds.getY() - 4).contains (e.getPosition()))
            if (auto* window = windowOf (*this))
                window->showSoundModel();
}

//==============================================================================
MonitorStripStandIn::MonitorStripStandIn (KelvaneAudioProcessor&)
    : StandInPage ("monitor strip")
{
    fxLamp.setClickingTogglesState (false);
    pedalsLamp.setClickingTogglesState (false);
    fxLamp.getProperties().set ("midiTarget", "ui:fx.open");
    fxLamp.getProperties().set ("midiName", "effects panel");
    fxLamp.onClick = [this]
    {
        if (auto* window = windowOf (*this))
            window->showEffects();
    };
    pedalsLamp.onClick = [this]
    {
        if (auto* window = windowOf (*this))
            window->showPedalboard();
    };
    addAndMakeVisible (fxLamp);
    addAndMakeVisible (pedalsLamp);
}

void MonitorStripStandIn::resized()
{
    const auto rowGap = (getHeight() - 3 * 22) / 4;
    pedalsLamp.setBounds (8, 2 * rowGap + 22, pedalsLamp.inlineWidth(), 22);
    fxLamp.setBounds (8, 3 * rowGap + 44, fxLamp.inlineWidth(), 22);
}

//==============================================================================
PatternEditorStandIn::PatternEditorStandIn (KelvaneAudioProcessor& p)
    : StandInPage ("pattern editor", true),
      processor (p),
      unitStrip (p)
{
    unitStrip.onShowMidiMap = [this]
    {
        if (onShowMidiMap)
            onShowMidiMap();
    };
    addAndMakeVisible (unitStrip);
    processor.addChangeListener (this);
}

PatternEditorStandIn::~PatternEditorStandIn()
{
    processor.removeChangeListener (this);
}

void PatternEditorStandIn::changeListenerCallback (juce::ChangeBroadcaster*)
{
    unitStrip.refresh();
}

void PatternEditorStandIn::resized()
{
    // Where the page puts the strip: right of its transport and lamp columns.
    const int left = juce::jmin (getWidth(), 420);
    unitStrip.setBounds (left, 0, getWidth() - left, juce::jmin (getHeight(), 82));
}

void PatternEditorStandIn::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().withTrimmedTop (juce::jmin (getHeight(), 88)).toFloat().reduced (0.5f);
    g.setColour (style::background);
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (style::gridLine);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
    g.setColour (style::dimText);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (getName(), area.toNearestInt().reduced (8, 0), juce::Justification::centred, true);
}

PresetBarStandIn::PresetBarStandIn (KelvaneAudioProcessor&, PatternEditorStandIn&)
    : StandInPage ("preset bar")
{
}

MidiLearnCatcherStandIn::MidiLearnCatcherStandIn (KelvaneAudioProcessor&, juce::Component&)
{
    setInterceptsMouseClicks (false, false);
}

MidiOutPanelStandIn::MidiOutPanelStandIn (KelvaneAudioProcessor&)
    : StandInPage ("MIDI output")
{
}

EffectsOverlayStandIn::EffectsOverlayStandIn (KelvaneAudioProcessor&)
    : StandInOverlay ("effects")
{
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
