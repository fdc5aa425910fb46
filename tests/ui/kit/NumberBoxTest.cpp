// The number box under real input: drags, the wheel, typing, the Alt reset,
// the Ctrl (Cmd) group gesture and mapped controllers, with the gesture
// callbacks an owner sees.

#include "ui/kit/NumberBox.h"
#include "harness/Pixels.h"
#include "harness/Stage.h"
#include "support/Pump.h"
#include "support/Seed.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/TypedValue.h"

#include <gtest/gtest.h>

using zarn::uitest::Stage;

namespace
{
/** A page holding one box, as the tools panel does: it takes the focus when
    clicked and notes the wheel moves that reach it. */
class Page final : public juce::Component
{
public:
    explicit Page (int defaultValue)
        : box (defaultValue)
    {
        setWantsKeyboardFocus (true);
        addAndMakeVisible (box);
        box.setBounds (40, 40, 44, 22);
        setSize (200, 120);

        box.onChange = [this] (int v)
        { calls.add ("change " + juce::String (v)); };
        box.onGestureStart = [this]
        { calls.add ("start"); };
        box.onGestureEnd = [this]
        { calls.add ("end"); };
    }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelsOnPage; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::lightgrey); }

    /** Where a drag starts: the box's centre. */
    juce::Point<float> centre() const { return box.getLocalBounds().toFloat().getCentre(); }

    NumberBox box;
    juce::StringArray calls;
    int wheelsOnPage = 0;
};

class NumberBoxInput : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
};

} // namespace

TEST_F (NumberBoxInput, DragUpRaisesTwoPixelsAStepOrEightWithShift)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys keys;
        int dy, expected;
    };
    const Case cases[] = {
        { "10 px up", {}, -10, 55 },
        { "10 px down", {}, 10, 45 },
        { "Shift: 10 / 8 rounds to 1", juce::ModifierKeys::shiftModifier, -10, 51 },
        { "Shift+Alt: coarse again", juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, -10, 55 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Page page (50);
        Stage stage (page);
        stage.holdKeys (c.keys);
        stage.drag (page.box, page.centre(), page.centre().translated (0.0f, (float) c.dy));
        stage.releaseKeys();
        EXPECT_EQ (page.box.getValue(), c.expected);
    }
}

TEST_F (NumberBoxInput, DragIsOneGestureMeasuredFromThePress)
{
    Page page (98);
    Stage stage (page);

    // A press without a move opens no gesture.
    stage.click (page.box);
    EXPECT_TRUE (page.calls.isEmpty());

    // Up 20 px stops at 100; 2 px below the press point gives 97, counted
    // from the value at the press, not from the clamped one.
    stage.drag (page.box, page.centre(), page.centre().translated (0.0f, -20.0f), 10, false);
    EXPECT_EQ (page.box.getValue(), 100);
    stage.moveTo (page.box, page.centre().translated (0.0f, 2.0f));
    EXPECT_EQ (page.box.getValue(), 97);
    stage.release();

    EXPECT_EQ (page.calls.joinIntoString (", "), "start, change 99, change 100, change 97, end");
}

TEST_F (NumberBoxInput, WheelKeepsTheFractionOfAStep)
{
    Page page (50);
    Stage stage (page);

    // One notch is worth 1.37 steps here: three notches make 4 steps, not 3.
    stage.wheel (page.box, page.centre(), 3);
    EXPECT_EQ (page.box.getValue(), 54);
    EXPECT_EQ (page.calls.joinIntoString (", "), "change 51, change 52, change 54");
    stage.wheel (page.box, page.centre(), -3);
    EXPECT_EQ (page.box.getValue(), 50);
    EXPECT_EQ (page.wheelsOnPage, 0);

    // Over a disabled box the wheel scrolls the page around it.
    page.box.setEnabled (false);
    stage.wheel (page.box, page.centre(), 2);
    EXPECT_EQ (page.box.getValue(), 50);
    EXPECT_EQ (page.wheelsOnPage, 2);
}

TEST_F (NumberBoxInput, TypedNumberIsClampedAndAnythingElseKeepsTheValue)
{
    Page page (50);
    Stage stage (page);
    const auto typeInto = [&] (const juce::String& text, bool commit)
    {
        stage.doubleClick (page.box, page.centre());
        stage.type (text);
        if (commit)
            stage.pressReturn();
        else
            stage.pressEscape();
    };

    typeInto ("150", true);
    EXPECT_EQ (page.box.getValue(), 100);
    typeInto ("7", false);
    EXPECT_EQ (page.box.getValue(), 100);
    typeInto ("ab", true); // no number: the value stays
    EXPECT_EQ (page.box.getValue(), 100);
    typeInto ("35", true);
    EXPECT_EQ (page.box.getValue(), 35);

    // Emptied and confirmed, or left by a click elsewhere: unchanged.
    stage.doubleClick (page.box, page.centre());
    stage.type ("9");
    stage.click (page, { 150.0f, 100.0f });
    EXPECT_EQ (page.box.getValue(), 35);

    EXPECT_EQ (page.calls.joinIntoString (", "), "change 100, change 35");
}

TEST_F (NumberBoxInput, AnyTypedTextReadsAsInEveryValueBox)
{
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_BOX_TYPING_SEED", 20260507u));
    const std::string alphabet = "0123456789..--e ka";
    Page page (50);
    Stage stage (page);

    for (int n = 0; n < 25; ++n)
    {
        std::string text;
        for (int i = random.nextInt (7); --i >= 0;)
            text += alphabet[(size_t) random.nextInt ((int) alphabet.size())];
        const bool commit = random.nextInt (4) != 0;
        SCOPED_TRACE ("\"" + text + "\"" + (commit ? " Return" : " Escape"));

        // The box's leading number, whole (halves away from zero) in 0-100;
        // nothing typed keeps the shown value, no number changes nothing.
        const auto before = page.box.getValue();
        const auto number = zarn::ui::typed::leadingNumber (text);
        const auto expected = commit && ! text.empty() && number.has_value() ? (int) std::lround (juce::jlimit (0.0, 100.0, *number)) : before;

        stage.doubleClick (page.box, page.centre());
        stage.type (text);
        commit ? stage.pressReturn() : stage.pressEscape();
        ASSERT_EQ (page.box.getValue(), expected);
    }
}

TEST_F (NumberBoxInput, AltClickReturnsToTheDefault)
{
    Page page (20);
    Stage stage (page);
    EXPECT_EQ (page.box.getValue(), 20);

    stage.drag (page.box, page.centre(), page.centre().translated (0.0f, -40.0f));
    EXPECT_EQ (page.box.getValue(), 40);
    page.calls.clear();

    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (page.box);
    EXPECT_EQ (page.box.getValue(), 20);
    stage.click (page.box); // already at its default: nothing
    stage.releaseKeys();
    EXPECT_EQ (page.calls.joinIntoString (", "), "change 20");
}

TEST_F (NumberBoxInput, CtrlGestureReportsToTheGroup)
{
    Page page (20);
    juce::StringArray group;
    page.box.onCmdChange = [&group] (int v)
    { group.add (juce::String (v)); };
    page.box.setValue (30);
    Stage stage (page);

    // A Ctrl press hands the group this box's value at once, then the drag.
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.moveTo (page.box, page.centre());
    stage.press();
    EXPECT_EQ (group.joinIntoString (" "), "30");
    stage.moveTo (page.box, page.centre().translated (0.0f, -2.0f));
    stage.moveTo (page.box, page.centre().translated (0.0f, -4.0f));
    stage.release();
    EXPECT_EQ (group.joinIntoString (" "), "30 31 32");

    // Ctrl+Alt: the group goes to the default, even from the default.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (page.box);
    stage.click (page.box);
    stage.releaseKeys();
    EXPECT_EQ (group.joinIntoString (" "), "30 31 32 20 20");

    // Without Ctrl the box reports to its owner alone.
    EXPECT_EQ (page.calls.joinIntoString (", "), "start, end");
    stage.drag (page.box, page.centre(), page.centre().translated (0.0f, -2.0f));
    EXPECT_EQ (group.size(), 5);
    EXPECT_EQ (page.calls.joinIntoString (", "), "start, end, start, change 21, end");
}

TEST_F (NumberBoxInput, ControllerMovesFormOneTouch)
{
    Page page (20);
    auto afterMidi = 0;
    page.box.afterMidiControl = [&afterMidi]
    { ++afterMidi; };

    double endMs = 0.0;
    page.box.onGestureEnd = [&page, &endMs]
    {
        page.calls.add ("end");
        endMs = juce::Time::getMillisecondCounterHiRes();
    };

    // Two messages 300 ms apart: one touch. A busy machine may hold the test
    // back past the touch's end between them; then the first touch may end
    // there.
    const auto firstSent = juce::Time::getMillisecondCounterHiRes();
    page.box.midiControl (0.5f, false);
    zarn::sim::pumpFor (300);
    const auto secondSent = juce::Time::getMillisecondCounterHiRes();
    page.box.midiControl (0.705f, true);
    const auto calls = page.calls.joinIntoString (", ");
    if (secondSent - firstSent < 400.0)
    {
        EXPECT_EQ (calls, "start, change 50, change 70");
    }
    else
    {
        EXPECT_TRUE (calls == "start, change 50, change 70" || calls == "start, change 50, end, start, change 70") << calls;
    }
    EXPECT_EQ (afterMidi, 2);

    // The touch ends 400 ms after the last message, not after the first.
    // The framework's timers count from their thread's previous tick, up to
    // about 100 ms before the timer was started again: the end may come that
    // much early, never 400 ms after the first message (100 ms after the
    // second).
    ASSERT_TRUE (Stage::runUntil ([&page]
                                  { return page.calls[page.calls.size() - 1] == "end"; }));
    EXPECT_GE (endMs - secondSent, 200.0);
    EXPECT_LT (endMs - secondSent, zarn::sim::limitMs (600.0));
    page.box.onGestureEnd = [&page]
    { page.calls.add ("end"); };

    // A disabled box ignores controllers and the mouse, and shows "-".
    page.calls.clear();
    page.box.setEnabled (false);
    page.box.midiControl (1.0f, true);
    Stage stage (page);
    stage.drag (page.box, page.centre(), page.centre().translated (0.0f, -10.0f));
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (page.box);
    stage.releaseKeys();
    EXPECT_EQ (page.box.getValue(), 70);
    EXPECT_TRUE (page.calls.isEmpty());
    EXPECT_EQ (afterMidi, 2);
}
