/*
 * Holds the step mutes as a local set, changes it under the mouse and passes the whole set to the
 * processor. A press opens a gesture, press and drag write through sendMutes under its number, and
 * the release closes it; a refusal clears the number and the painting flag, which turns the rest
 * of the drag into nothing. The menu stores its change with applyEdit instead. Columns are
 * measured from the roll's width, not the lane's own, so hits and drawing share one geometry.
 */
#include "ui/roll/MuteLane.h"

#include "processor/PluginProcessor.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/Style.h"
#include "ui/roll/PianoRoll.h"
#include "ui/roll/StepColumns.h"

#include <cmath>
#include <utility>

namespace style = zarn::ui::style;
namespace columns = zarn::ui::columns;
using namespace zarn::domain;

namespace
{
constexpr auto keyColumn = (float) columns::keyColumn;
}

MuteLane::MuteLane (KelvaneAudioProcessor& p, const PianoRoll& r)
    : processor (p),
      roll (r),
      pattern (p.getPattern())
{
    setOpaque (true);
    // The keyboard stays with the roll.
    setMouseClickGrabsKeyboardFocus (false);
}

MuteLane::~MuteLane()
{
    // A run cut short by a closing page keeps what it painted, as one step.
    processor.endGesture (gesture);
}

juce::String MuteLane::getTooltip()
{
    return "Mute: click a step to silence it, drag to mute (or unmute) a run. The note stays in the pattern, hollow and crossed out, and comes back when you unmute. Muted steps are silent everywhere: here, MIDI out, MIDI files, and they are sent to the TD-3-MO as rests (it asks first). Right-click: unmute every step. In the roll, M mutes the selected notes.";
}

// The full set is sent, not the one changed step, so mutes must be updated before the call. After
// a refusal the local set holds a change that was not stored; reading the current slot drops it.
void MuteLane::sendMutes()
{
    repaint();
    if (processor.setMutesLive (gesture, (StepSet) mutes.to_ulong()))
        return;

    painting = false;
    gesture = 0;
    mutes = processor.getStepMutes (processor.getCurrentSlot());
}

//==============================================================================
// Step menu

juce::PopupMenu MuteLane::stepMenu (const MenuState& state) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Step " + juce::String (state.step + 1));
    menu.addItem (1, state.muted ? "Unmute this step" : "Mute this step");
    menu.addItem (2, "Unmute every step", mutes.any());
    return menu;
}

// The set is read afresh because it may have changed while the menu was open. The new value comes
// from the state noted at opening, so the item does what its label said: a step shown as muted
// ends unmuted.
void MuteLane::stepMenuChosen (const MenuState& state, int id)
{
    const auto apply = [this] (std::bitset<16> changed, const juce::String& label)
    {
        // Replacing just the mutes in the current extras keeps the other values stored there.
        auto extras = processor.currentExtras();
        extras.mutes = (StepSet) changed.to_ulong();
        processor.applyEdit (processor.getPattern(), extras, label);
        mutes = changed;
        repaint();
    };

    auto changed = processor.getStepMutes (processor.getCurrentSlot());
    if (id == 1)
    {
        changed.set ((size_t) state.step, ! state.muted);
        apply (changed, state.muted ? "Unmute step" : "Mute step");
    }
    else if (id == 2)
    {
        apply ({}, "Unmute every step");
    }
}

//==============================================================================
// Mouse

void MuteLane::mouseDown (const juce::MouseEvent& e)
{
    const auto gridW = (float) juce::jmax (roll.getWidth() - columns::keyColumn, 0);
    // The key column and the right edge itself are refused. With a roll narrower than the key
    // column gridW is 0, so no x passes and stepAt is not asked.
    if (e.eventComponent != this || e.position.x < keyColumn || e.position.x >= keyColumn + gridW)
        return;
    const auto step = columns::stepAt (e.position.x, roll.getWidth());

    if (e.mods.isPopupMenu())
    {
        const auto w = columns::stepWidth (roll.getWidth());
        const auto area = localAreaToGlobal (juce::Rectangle<int> ((int) std::lround (keyColumn + (float) step * w), 0, (int) std::lround (w), getHeight()));
        const MenuState state { step, mutes[(size_t) step] };
        juce::Component::SafePointer<MuteLane> safe (this);
        stepMenu (state).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (area),
                                        [safe, state, asked = zarn::ui::AskedIn (processor)] (int id)
                                        {
                                            if (safe != nullptr && id != 0)
                                                asked.answer (safe, "Nothing changed", [&]
                                                              { safe->stepMenuChosen (state, id); });
                                        });
        return;
    }

    beforeMutes = mutes;
    painting = true;
    // The first step decides for the whole run: pressing a muted step makes it unmute, and steps
    // already unmuted stay so.
    paintValue = ! mutes[(size_t) step];
    // Closes a gesture left without a release before its number is overwritten.
    processor.endGesture (gesture);
    gesture = processor.beginGesture (paintValue ? "Mute" : "Unmute");
    lastPaintStep = step;
    mutes.set ((size_t) step, paintValue);
    sendMutes();
}

void MuteLane::mouseDrag (const juce::MouseEvent& e)
{
    if (! painting)
        return;
    // Every step the pointer passed, so a quick stroke leaves none out.
    const auto step = columns::stepAt (e.position.x, roll.getWidth());
    // The walk includes both ends: from 3 to 7 it visits 3, 4, 5, 6, 7, and from 7 to 4 it counts
    // down. Without movement it visits one step and ends.
    const auto direction = step >= lastPaintStep ? 1 : -1;
    bool changed = false;
    for (int s = lastPaintStep;; s += direction)
    {
        if (mutes[(size_t) s] != paintValue)
        {
            mutes.set ((size_t) s, paintValue);
            changed = true;
        }
        if (s == step)
            break;
    }
    lastPaintStep = step;
    if (changed)
        sendMutes();
}

void MuteLane::mouseUp (const juce::MouseEvent&)
{
    if (! painting)
        return;
    painting = false;
    // The exchange clears the number, so the next press or the destructor does not end this
    // gesture a second time.
    processor.endGesture (std::exchange (gesture, 0), paintValue ? "Mute" : "Unmute");
}

//==============================================================================
// Drawing

void MuteLane::paint (juce::Graphics& g)
{
    g.fillAll (style::background);
    const auto h = (float) getHeight();
    g.setColour (style::text);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("M", juce::Rectangle<float> (10.0f, 0.0f, 24.0f, h), juce::Justification::centred);

    const auto w = columns::stepWidth (roll.getWidth());
    // Clipping comes after the lane's letter, which lies in the key column and would be cut away.
    g.reduceClipRegion (columns::keyColumn, 0, juce::jmax (roll.getWidth() - columns::keyColumn, 0), getHeight());
    if (playheadStep >= 0 && playheadStep < 16)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
        g.fillRect (keyColumn + (float) playheadStep * w, 0.0f, w, h);
    }

    const auto q = played (pattern);
    for (int i = 0; i < 16; ++i)
    {
        const auto x0 = keyColumn + (float) i * w;
        const juce::Rectangle<float> cell (x0 + 4.0f, 1.5f, juce::jmax (w - 8.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f));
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
        // Steps past the pattern's length are hatched over their cell, but the mouse handlers
        // still accept them.
        if (i >= pattern.stepCount)
            style::hatch (g, { x0 + 1.0f, 0.0f, juce::jmax (w - 1.0f, 0.0f), h });
    }
}
