#include "ui/roll/OctaveGrid.h"

#include "core/domain/Editing.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepColumns.h"

#include <algorithm>

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

OctaveGrid::OctaveGrid (KelvaneAudioProcessor& p, const PianoRoll& r)
    : processor (p),
      roll (r),
      pattern (p.getPattern()),
      spans (noteSpans (pattern))
{
    setOpaque (true);

    die.setWantsKeyboardFocus (false);
    die.setMouseClickGrabsKeyboardFocus (false);
    die.getProperties().set (zarn::ui::midi::targetProperty, "ui:octaves.randomize");
    die.getProperties().set (zarn::ui::midi::nameProperty, "randomize octaves");
    die.onRoll = [this]
    {
        if (onRandomize)
            onRandomize();
    };
    die.onAltClick = [this]
    { setAllSteps (2, "Octaves to the home row"); };
    addAndMakeVisible (die);
}

OctaveGrid::~OctaveGrid() = default;

juce::String OctaveGrid::bandName (int root, int band)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[floorMod (root, 12)]) + juce::String (band);
}

void OctaveGrid::setBand (Pattern& p, Bands& octaves, int step, int band) const
{
    if (step < 0 || step > 15)
        return;
    const auto bands = effectiveBands (p, octaves, scale.root);
    for (const auto& span : noteSpans (p))
    {
        if (span.first > step || span.last < step)
            continue;
        if (span.startsOnTie)
            break;
        const auto newPitch = std::min ((int) (span.pitch & 0x7F), 48) + 12 * (band - bands[(size_t) span.first]);
        if (newPitch < 0 || newPitch > 48)
            return;
        if (band != bands[(size_t) span.first])
            p = moveNote (p, span.first, span.first, (u8) newPitch);
        for (int k = span.first; k <= std::min (span.last, 15); ++k)
            octaves[(size_t) k] = (std::int8_t) band;
        return;
    }
    octaves[(size_t) step] = (std::int8_t) band;
}

void OctaveGrid::setAllSteps (int band, const juce::String& label)
{
    auto copy = pattern;
    auto octaves = stepOctaves;
    for (int s = 0; s < 16; ++s)
        setBand (copy, octaves, s, band);
    auto extras = processor.currentExtras();
    extras.octaves = octaves;
    processor.applyEdit (copy, extras, label);
}

void OctaveGrid::mouseDown (const juce::MouseEvent& e)
{
    if (e.x >= columns::keyColumn || e.mods.isPopupMenu() || e.mods.isAltDown() || getHeight() <= 0)
        return;
    const auto rowHeight = (float) getHeight() / 5.0f;
    const auto row = juce::jlimit (0, 4, (int) std::floor ((float) e.y / rowHeight));
    if (onBandNameClicked)
        onBandNameClicked (lowestBand() + 4 - row);
}

void OctaveGrid::resized()
{
    const auto s = juce::jmin (getHeight(), 28) - 4;
    die.setBounds (2, (getHeight() - s) / 2, s, s);
}

void OctaveGrid::paint (juce::Graphics& g)
{
    g.fillAll (style::background);
    const auto rowHeight = (float) getHeight() / 5.0f;
    const auto colW = columns::stepWidth (roll.getWidth());
    const auto key = (float) columns::keyColumn;
    const auto bands = effectiveBands (pattern, stepOctaves, scale.root);

    for (int r = 0; r < 5; ++r)
    {
        const auto band = lowestBand() + 4 - r;
        const auto top = (float) r * rowHeight;
        const bool allowed = ((randomSettings.octaveBits >> (band + 1)) & 1u) != 0;
        g.setColour (juce::Colour (allowed ? 0xff9a9ca1 : 0x739a9ca1));
        g.setFont (juce::Font (juce::jmin (rowHeight - 2.0f, 10.0f), juce::Font::bold));
        g.drawText (bandName (scale.root, band), juce::Rectangle<float> (4.0f, top, 39.0f, rowHeight), juce::Justification::centredRight);
        const juce::Rectangle<float> mark (47.0f, top + (rowHeight - 7.0f) / 2.0f, 7.0f, 7.0f);
        g.setColour (style::octaveColour (band).withAlpha (allowed ? 1.0f : 0.8f));
        if (allowed)
            g.fillRect (mark);
        g.drawRect (mark, 1.5f);

        for (int s = 0; s < 16; ++s)
        {
            const juce::Rectangle<float> cell (key + colW * (float) s + 4.0f, top + 1.0f, colW - 8.0f, rowHeight - 2.0f);
            g.setColour (style::octaveCell);
            g.fillRoundedRectangle (cell, 2.0f);
            if (bands[(size_t) s] != band)
                continue;
            const auto kind = played (pattern)[(size_t) s].kind;
            const auto colour = style::octaveColour (band);
            if (kind == Played::rest)
            {
                g.setColour (colour);
                g.drawRoundedRectangle (cell.reduced (0.75f), 2.0f, 1.5f);
            }
            else if (kind == Played::tie)
            {
                g.setColour (colour.withAlpha ((juce::uint8) 0x8c));
                g.fillRoundedRectangle (cell.withLeft (cell.getX() - 8.0f), 2.0f);
            }
            else
            {
                g.setColour (colour);
                g.fillRoundedRectangle (cell, 2.0f);
            }
        }
    }

    if (playheadStep >= 0 && playheadStep < 16)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (key + (float) playheadStep * colW, 0.0f, colW, (float) getHeight());
    }
    for (int s = juce::jlimit (0, 16, pattern.stepCount); s < 16; ++s)
        style::hatch (g, { key + (float) s * colW, 0.0f, colW, (float) getHeight() });
}
