// Lamp keys under real input, and the MIDI-learn targets of a component tree.

#include "ui/kit/LampButton.h"
#include "harness/Stage.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/PanelLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using zarn::uitest::Stage;

namespace
{
class LampKey : public ::testing::Test
{
protected:
    // Held as a fixture member, so the shared look and feel is there before the test body creates
    // a lamp and outlasts the components of that body.
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
};

/** A page behind a lamp: it notes the clicks that fall through. */
class Page final : public juce::Component
{
public:
    explicit Page (const juce::String& caption)
        : lamp (caption)
    {
        addAndMakeVisible (lamp);
        // The lamp is given more width than a short caption needs, which leaves room beside the
        // caption for clicks that should reach the page.
        lamp.setBounds (10, 10, 120, 28);
        setSize (160, 50);
    }

    // JUCE sends a press to the front component whose hit test accepts it, so this counts only
    // presses that the lamp let through.
    void mouseDown (const juce::MouseEvent&) override { ++pagePresses; }

    LampButton lamp;
    int pagePresses = 0;
};

} // namespace

TEST_F (LampKey, AlternateActionTakesRightAndAltClicksWithoutTogglingTheLamp)
{
    Page page ("sync");
    auto alternates = 0;
    page.lamp.onAltClick = [&alternates]
    { ++alternates; };
    Stage stage (page);
    const juce::Point<float> onCap (25.0f, 14.0f);

    stage.click (page.lamp, onCap, 3);
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (page.lamp, onCap);
    stage.releaseKeys();
    // One from the right click and one from the Alt click; the lamp is still off, so neither of
    // them toggled it.
    EXPECT_EQ (alternates, 2);
    EXPECT_FALSE (page.lamp.getToggleState());

    // A drag that began as an alternate press does nothing more.
    stage.moveTo (page.lamp, onCap);
    // Press, move and release are sent one by one: the count may rise by one only, and the release
    // must not toggle the lamp.
    stage.press (3);
    stage.moveBy (4, 0);
    stage.release (3);
    EXPECT_EQ (alternates, 3);
    EXPECT_FALSE (page.lamp.getToggleState());

    stage.click (page.lamp, onCap);
    EXPECT_TRUE (page.lamp.getToggleState());
    EXPECT_EQ (alternates, 3);

    // Ctrl is the command key here, not the popup-menu key: a plain click.
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    // The plain click before left the lamp on, so finding it off afterwards proves that this click
    // toggled it too.
    stage.click (page.lamp, onCap);
    stage.releaseKeys();
    EXPECT_FALSE (page.lamp.getToggleState());
    EXPECT_EQ (alternates, 3);
}

// With no onAltClick set, the right, Alt and command clicks take the lamp on, off and on again.
// The alternating states would expose a click that was ignored or counted twice.
TEST_F (LampKey, WithoutAlternateActionEveryClickToggles)
{
    Page page ("sync");
    Stage stage (page);
    const juce::Point<float> onCap (25.0f, 14.0f);

    stage.click (page.lamp, onCap, 3);
    EXPECT_TRUE (page.lamp.getToggleState());
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (page.lamp, onCap);
    stage.releaseKeys();
    EXPECT_FALSE (page.lamp.getToggleState());
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.click (page.lamp, onCap);
    stage.releaseKeys();
    EXPECT_TRUE (page.lamp.getToggleState());

    // A lamp key never takes the keyboard focus.
    EXPECT_FALSE (page.lamp.hasKeyboardFocus (true));
}

TEST_F (LampKey, ClicksBesideAShortCaptionFallThrough)
{
    Page page ("fx");
    const juce::Font bold (13.0f, juce::Font::bold);
    // The expected width is the caption's width in the 13 px bold font, rounded up, plus a fixed
    // 46 px. Changing the lamp's font or its padding means changing this sum as well.
    const auto width = (int) std::ceil (bold.getStringWidthFloat ("fx")) + 46;
    EXPECT_EQ (page.lamp.inlineWidth(), width);
    EXPECT_EQ (page.lamp.clickableArea(), juce::Rectangle<int> (0, 0, width, 28));

    Stage stage (page);
    // x = 110 is inside the lamp's 120 px bounds but beyond its clickable width, so the page gets
    // the press and the lamp stays off.
    stage.click (page.lamp, { 110.0f, 14.0f });
    EXPECT_FALSE (page.lamp.getToggleState());
    EXPECT_EQ (page.pagePresses, 1);
    // Two pixels inside the right end of the clickable area: the lamp takes this one and the
    // page's count stays at 1.
    stage.click (page.lamp, { (float) width - 2.0f, 14.0f });
    EXPECT_TRUE (page.lamp.getToggleState());
    EXPECT_EQ (page.pagePresses, 1);

    // Two lines: the wider line sets the width, at the smaller size.
    LampButton twoLines ("fx\nsend");
    const juce::Font small (11.5f, juce::Font::bold);
    EXPECT_EQ (twoLines.inlineWidth(), (int) std::ceil (small.getStringWidthFloat ("send")) + 46);
}

TEST (MidiTargets, CollectsTargetsParentFirstInChildOrder)
{
    juce::Component page, panel, key, knob, unnamed, emptyTarget, inner;
    // addChildComponent() leaves the children invisible, so the test also shows that collecting
    // does not depend on visibility.
    for (auto* c : { &panel, &unnamed, &emptyTarget })
        page.addChildComponent (c);
    panel.addChildComponent (key);
    panel.addChildComponent (knob);
    emptyTarget.addChildComponent (inner);

    namespace midi = zarn::ui::midi;
    panel.getProperties().set (midi::targetProperty, "ui:tools.reroll.accents");
    key.getProperties().set (midi::targetProperty, "param:waveform=0");
    knob.getProperties().set (midi::targetProperty, "param:waveform=1");
    knob.getProperties().set (midi::nameProperty, "square");
    emptyTarget.getProperties().set (midi::targetProperty, "");
    inner.getProperties().set (midi::targetProperty, "ui:pattern.undo");

    juce::Array<juce::Component*> found;
    midi::collect (page, found);
    // unnamed and emptyTarget are left out, yet inner is found: skipping a component does not skip
    // its children. The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ (found, (juce::Array<juce::Component*> { &panel, &key, &knob, &inner }));
}
