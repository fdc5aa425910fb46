#include "ui/roll/PianoRoll.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/Style.h"
#include "ui/roll/StepColumns.h"

#include <algorithm>
#include <cmath>

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

namespace
{
const char* const pitchClassNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

bool isBlackKey (int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}
} // namespace

PianoRoll::PianoRoll (KelvaneAudioProcessor& p)
    : processor (p),
      pattern (p.getPattern()),
      spans (noteSpans (pattern))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    foldKey.setWantsKeyboardFocus (false);
    foldKey.setMouseClickGrabsKeyboardFocus (false);
    foldKey.setClickingTogglesState (false);
    foldKey.onClick = [this]
    {
        if (onFoldClicked)
            onFoldClicked();
    };
    addAndMakeVisible (foldKey);

    rebuildRows();
    countHidden();
}

PianoRoll::~PianoRoll() = default;

void PianoRoll::rebuildRows()
{
    rows.clear();
    for (int n = 12; n >= 0; --n)
        if (! fold || ((scale.mask >> (n % 12)) & 1u) != 0)
            rows.push_back (n);
    if (rows.empty())
        for (int n = 12; n >= 0; --n)
            rows.push_back (n);
}

int PianoRoll::rowOf (const NoteSpan& span) const
{
    const auto bands = effectiveBands (pattern, stepOctaves, scale.root);
    const auto band = bands[(size_t) juce::jlimit (0, 15, span.first)];
    const auto pitch = std::min ((int) (span.pitch & 0x7F), 48);
    return juce::jlimit (0, 12, pitch - 12 * band - scale.root);
}

void PianoRoll::countHidden()
{
    auto count = 0;
    for (const auto& span : spans)
        if (! span.startsOnTie && std::find (rows.begin(), rows.end(), rowOf (span)) == rows.end())
            ++count;
    if (count == hiddenCount)
        return;
    hiddenCount = count;
    resized();
    repaint();
}

void PianoRoll::pruneSelection()
{
    std::bitset<16> starts;
    for (const auto& span : spans)
        if (! span.startsOnTie && span.first >= 0 && span.first < 16)
            starts.set ((size_t) span.first);
    selection &= starts;
}

void PianoRoll::resized()
{
    foldKey.setBounds (6, hiddenCount > 0 ? 20 : 4, 20, 18);
}

void PianoRoll::paint (juce::Graphics& g)
{
    g.fillAll (style::background);

    const auto width = (float) getWidth();
    const auto header = headerHeight();
    const auto colW = columns::stepWidth (getWidth());
    const auto gridH = juce::jmax ((float) getHeight() - header, 0.0f);
    const auto rowH = gridH / (float) juce::jmax ((int) rows.size(), 1);
    const auto key = (float) columns::keyColumn;

    // Rows with their key names.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto pitchClass = (scale.root + rows[i]) % 12;
        const auto y = header + (float) i * rowH;
        g.setColour (isBlackKey (pitchClass) ? style::blackKeyRow : style::whiteKeyRow);
        g.fillRect (key, y, width - key, rowH);
        g.setColour (style::gridLine);
        g.drawHorizontalLine ((int) std::round (y), key, width);
        g.setColour (isBlackKey (pitchClass) ? style::capDark : style::text.withAlpha (0.85f));
        g.fillRoundedRectangle (6.0f, y + 1.0f, 54.0f, juce::jmax (rowH - 2.0f, 0.0f), 2.0f);
        g.setColour (isBlackKey (pitchClass) ? style::text : style::background);
        g.setFont (juce::Font (juce::jmin (rowH - 2.0f, 11.0f), juce::Font::bold));
        g.drawText (pitchClassNames[pitchClass], juce::Rectangle<float> (8.0f, y, 48.0f, rowH), juce::Justification::centredRight);
    }

    // Step numbers and beat lines.
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    for (int s = 0; s < 16; ++s)
    {
        const auto x = key + (float) s * colW;
        g.setColour (s % 4 == 0 ? style::beatLine : style::gridLine);
        g.drawVerticalLine ((int) std::round (x), header - 26.0f, (float) getHeight());
        g.setColour (s < pattern.stepCount ? style::text : style::dimText);
        g.drawText (juce::String (s + 1), juce::Rectangle<float> (x, header - 26.0f, colW, 26.0f), juce::Justification::centred);
    }

    if (playheadStep >= 0 && playheadStep < 16)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (key + (float) playheadStep * colW, header, colW, gridH);
    }

    // Notes.
    for (const auto& span : spans)
    {
        if (span.startsOnTie)
            continue;
        const auto it = std::find (rows.begin(), rows.end(), rowOf (span));
        if (it == rows.end())
            continue;
        const auto i = (float) (it - rows.begin());
        const auto area = juce::Rectangle<float> (key + (float) span.first * colW, header + i * rowH, (float) (span.last - span.first + 1) * colW, rowH)
                              .reduced (1.5f, 1.0f);
        const bool muted = mutes.test ((size_t) juce::jlimit (0, 15, span.first));
        g.setColour (muted ? style::note.withAlpha (0.25f) : style::note);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (style::noteEdge);
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
        g.setColour (style::noteText);
        g.setFont (juce::Font (juce::jmin (rowH - 3.0f, 11.0f), juce::Font::bold));
        g.drawText (juce::String (noteName (span.pitch)), area.reduced (3.0f, 0.0f), juce::Justification::centredLeft);
    }

    for (int s = juce::jlimit (0, 16, pattern.stepCount); s < 16; ++s)
        style::hatch (g, { key + (float) s * colW, header, colW, gridH });
}
