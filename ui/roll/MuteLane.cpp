#include "ui/roll/MuteLane.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/Style.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepColumns.h"

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

MuteLane::MuteLane (KelvaneAudioProcessor& p, const PianoRoll& r)
    : processor (p),
      roll (r),
      pattern (p.getPattern())
{
    setOpaque (true);
}

MuteLane::~MuteLane() = default;

void MuteLane::paint (juce::Graphics& g)
{
    g.fillAll (style::background);
    const auto h = (float) getHeight();
    g.setColour (style::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("M", juce::Rectangle<float> (10.0f, 0.0f, 24.0f, h), juce::Justification::centred);

    const auto colW = columns::stepWidth (roll.getWidth());
    const auto key = (float) columns::keyColumn;
    g.reduceClipRegion (columns::keyColumn, 0, juce::jmax (roll.getWidth() - columns::keyColumn, 0), getHeight());
    if (playheadStep >= 0 && playheadStep < 16)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (key + (float) playheadStep * colW, 0.0f, colW, h);
    }

    const auto q = played (pattern);
    for (int i = 0; i < 16; ++i)
    {
        const auto x0 = key + (float) i * colW;
        const juce::Rectangle<float> cell (x0 + 4.0f, 1.5f, juce::jmax (colW - 8.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
        if (mutes.test ((size_t) i))
        {
            g.setColour (q[(size_t) i].kind == Played::rest ? style::dimText : style::text);
            g.fillRoundedRectangle (cell, 3.0f);
            g.setColour (style::background);
            g.setFont (juce::Font (13.0f, juce::Font::bold));
            g.drawText ("M", cell, juce::Justification::centred);
        }
        else
        {
            g.setColour (style::gridLine.brighter (0.3f));
            g.drawRoundedRectangle (cell, 3.0f, 1.0f);
        }
        if (i >= pattern.stepCount)
            style::hatch (g, { x0 + 1.0f, 0.0f, juce::jmax (colW - 1.0f, 0.0f), h });
    }
}
