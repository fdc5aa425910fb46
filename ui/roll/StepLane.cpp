#include "ui/roll/StepLane.h"

#include "core/domain/Editing.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/NumberBox.h"
#include "ui/kit/Style.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepColumns.h"

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

namespace
{
const char* letterOf (StepLane::Kind k)
{
    return k == StepLane::accents ? "A" : k == StepLane::slides ? "S"
                                                                : "T";
}

juce::Colour fillOf (StepLane::Kind k)
{
    return k == StepLane::accents ? style::flagOn : k == StepLane::slides ? style::slideOn
                                                                          : style::note;
}
} // namespace

StepLane::StepLane (KelvaneAudioProcessor& p, const PianoRoll& r, Kind k)
    : processor (p),
      roll (r),
      kind (k),
      die (k == accents ? 2 : k == slides ? 3
                                          : 4,
           {}),
      pattern (p.getPattern())
{
    setOpaque (true);
    die.setWantsKeyboardFocus (false);
    die.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (die);

    resetKey.setWantsKeyboardFocus (false);
    resetKey.setMouseClickGrabsKeyboardFocus (false);
    resetKey.onClick = [this]
    { clearLane(); };
    addChildComponent (resetKey);
}

StepLane::~StepLane() = default;

void StepLane::setRandomControls (NumberBox& amount, std::function<void()> onRandomize)
{
    amountBox = &amount;
    addAndMakeVisible (amount);
    die.onRoll = std::move (onRandomize);
    die.onAltClick = [this]
    { clearLane(); };
    resized();
}

void StepLane::showPattern (const Pattern& p)
{
    if (p == pattern)
        return;
    pattern = p;
    repaint();
}

void StepLane::setPlayheadStep (int step)
{
    columns::movePlayhead (*this, playheadStep, step, roll.getWidth());
}

StepSet StepLane::laneLocks() const noexcept
{
    return kind == accents ? locks.accent : kind == slides ? locks.slide
                                                           : locks.tie;
}

bool StepLane::hasFlag (const PlayedSteps& q, int step) const
{
    const auto& r = q[(size_t) step];
    if (kind == ties)
        return r.kind == Played::tie;
    return r.kind == Played::note && (kind == accents ? r.accent : r.slide);
}

void StepLane::clearLane()
{
    auto p = pattern;
    for (int s = 0; s < 16; ++s)
    {
        if (stepInSet (laneLocks(), s))
            continue;
        const auto q = played (p);
        if (! hasFlag (q, s))
            continue;
        if (kind == ties)
        {
            p = setTie (p, s, false);
        }
        else
        {
            auto& entry = p.steps[(size_t) q[(size_t) s].noteIndex];
            (kind == accents ? entry.accent : entry.slide) = false;
        }
    }
    if (p == pattern)
        return;
    const auto before = processor.getPattern();
    processor.setPatternLive (p);
    processor.commitEdit (before, kind == accents ? "Reset accents" : kind == slides ? "Reset slides"
                                                                                     : "Reset ties");
}

void StepLane::resized()
{
    const auto h = getHeight();
    const auto d = juce::jmin (h, 22) - 2;
    die.setBounds (2, (h - d) / 2, d, d);
    if (amountBox != nullptr)
        amountBox->setBounds (34, 2, 26, h < 17 ? 12 : h - 4);
}

void StepLane::paint (juce::Graphics& g)
{
    g.fillAll (style::background);
    const auto h = (float) getHeight();
    const auto d = (float) (juce::jmin (getHeight(), 22) - 2);
    g.setColour (style::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (letterOf (kind), juce::Rectangle<float> (2.0f + d, 0.0f, 34.0f - (2.0f + d), h), juce::Justification::centred);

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
        const auto& r = q[(size_t) i];
        const bool settable = kind == ties ? (r.kind == Played::tie || (i > 0 && q[(size_t) i - 1].kind != Played::rest))
                                           : r.kind == Played::note;
        if (settable && hasFlag (q, i))
        {
            g.setColour (fillOf (kind));
            g.fillRoundedRectangle (cell, 3.0f);
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (13.0f, juce::Font::bold));
            g.drawText (letterOf (kind), cell, juce::Justification::centred);
        }
        else if (settable)
        {
            g.setColour (style::gridLine.brighter (0.3f));
            g.drawRoundedRectangle (cell, 3.0f, 1.0f);
        }
        else
        {
            g.setColour (i < pattern.stepCount ? style::gridLine.brighter (0.5f) : style::dimText);
            g.fillRect (x0 + 4.0f + cell.getWidth() / 2.0f - 4.0f, cell.getHeight() / 2.0f + 0.5f, 8.0f, 2.0f);
        }
        if (stepInSet (laneLocks(), i))
            style::lockedEdge (g, cell, 3.5f);
        if (i >= pattern.stepCount)
            style::hatch (g, { x0 + 1.0f, 0.0f, juce::jmax (colW - 1.0f, 0.0f), h });
    }
}
