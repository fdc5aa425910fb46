#include "ui/unit/UnitStrip.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/Style.h"
#include "ui/unit/MemoryGrid.h"

namespace style = zarn::ui::style;

UnitStrip::UnitStrip (KelvaneAudioProcessor& p)
    : processor (p)
{
    refresh();
}

UnitStrip::~UnitStrip() = default;

void UnitStrip::refresh()
{
    const auto slot = processor.getCurrentSlot();
    if (slot == currentSlot)
        return;
    currentSlot = slot;
    repaint();
}

void UnitStrip::showFlyout (Flyout f)
{
    requestedFlyout = f;
}

void UnitStrip::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced (4, 10).toFloat();
    g.setColour (style::bezel);
    g.fillRoundedRectangle (area.withWidth (juce::jmin (area.getWidth(), 120.0f)), 4.0f);
    g.setColour (style::lcdText);
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (MemoryGrid::shortName (currentSlot), area.withWidth (juce::jmin (area.getWidth(), 120.0f)), juce::Justification::centred);
}
