// The MIDI-learn layer of the main window under real clicks: a right-click on
// a learnable control opens its learn menu, every other click reaches the
// control; learning end to end from the host's MIDI; the menu's items for a
// control with and without a binding, while learning, and with items of its
// own; forgetting; and the orange outline that follows the learn.

#include "PresetsFixture.h"

#include "ui/kit/Knob.h"
#include "ui/kit/LampButton.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"
#include "ui/presets/MidiLearnCatcher.h"

namespace
{
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;

bool isLearnOrange (juce::Colour c)
{
    return std::abs (c.getRed() - 0xff) < 24 && std::abs (c.getGreen() - 0x8a) < 24 && std::abs (c.getBlue() - 0x24) < 24;
}

class MidiLearnCatcherTest : public PresetsWindowTest
{
protected:
    void SetUp() override
    {
        PresetsWindowTest::SetUp();
        // Mapping edits stay with this instance without a question.
        processor->setMappingShareChoice (KelvaneAudioProcessor::MappingShare::thisOnly);

        // Beside the panels' own controls: a knob with items of its own, a
        // lamp with its own right-click, a plain lamp, and a hidden knob of
        // the cutoff's target.
        auto& page = addBench();
        drive.setBounds (0, 0, 70, 100);
        setTarget (drive, "param:fxDrive", "drive");
        page.addAndMakeVisible (drive);

        flyoutLamp.setBounds (100, 40, 80, 22);
        setTarget (flyoutLamp, "param:midiOut", "midi out");
        flyoutLamp.onAltClick = [this]
        { ++altClicks; };
        page.addAndMakeVisible (flyoutLamp);

        plainLamp.setBounds (200, 40, 80, 22);
        setTarget (plainLamp, "param:kickOn", "kick");
        page.addAndMakeVisible (plainLamp);

        hiddenCutoff.setBounds (300, 0, 70, 100);
        setTarget (hiddenCutoff, "param:cutoff", "cutoff");
        page.addChildComponent (hiddenCutoff);
    }

    void TearDown() override
    {
        removeBench();
        PresetsWindowTest::TearDown();
    }

    Knob& cutoff() { return window->synthPanel.cutoffKnob; }
    MidiLearnCatcher& catcher() { return window->learnCatcher; }

    /** Whether the learn menu shows (false when none comes). */
    bool menuShown() const
    {
        return Stage::runUntil ([]
                                { return ! zarn::uitest::menuWindows().empty(); });
    }

    Knob drive { "drive", zarn::ui::style::knobRed, "min", "max" };
    Knob hiddenCutoff { "cutoff", zarn::ui::style::knobRed, "min", "max" };
    LampButton flyoutLamp { "midi out" };
    LampButton plainLamp { "kick" };
    int altClicks = 0;
};

/** The learn part of a learn menu: from its "MIDI: " header on. */
juce::StringArray learnPart (const juce::StringArray& lines)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("[MIDI: "))
            return juce::StringArray (lines.begin() + i, lines.size() - i);
    return {};
}

TEST_F (MidiLearnCatcherTest, LearnsAKnobFromTheHostsMidiEndToEnd)
{
    processor->prepareToPlay (48000.0, 256);
    const auto cutoffBefore = plain ("cutoff");

    stage->click (cutoff(), { 35.0f, 50.0f }, 3);
    ASSERT_TRUE (menuShown());
    const auto menu = catcher().menuFor (cutoff());
    EXPECT_EQ (learnPart (outline (menu)), (juce::StringArray { "[MIDI: cutoff]", "Learn (move a control on your controller)", "Forget this mapping~", "-", "[Every mapping]", "MIDI map..." }));
    Stage::saveScreenshot (*zarn::uitest::menuWindows().back(), "presets-learn-menu");
    clickMenuItem (menu, "Learn (move a control on your controller)");
    EXPECT_EQ (processor->getLearnTarget(), "param:cutoff");
    EXPECT_EQ (processor->getLearnName(), "cutoff");
    EXPECT_FLOAT_EQ (plain ("cutoff"), cutoffBefore); // the right-click did not turn it

    // The orange outline is drawn around the showing knob only.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return catcher().shownTarget == "param:cutoff"; }));
    auto image = Stage::render (*window);
    const auto knob = window->getLocalArea (&cutoff(), cutoff().getLocalBounds());
    const auto hidden = window->getLocalArea (&hiddenCutoff, hiddenCutoff.getLocalBounds());
    EXPECT_TRUE (isLearnOrange (image.getPixelAt (knob.getX() - 2, knob.getCentreY())));
    EXPECT_FALSE (isLearnOrange (image.getPixelAt (hidden.getX() - 2, hidden.getCentreY())));
    Stage::saveScreenshot (*window, "presets-learn-catcher");

    // B0 4A 40 in the host's MIDI of one block; the pump binds it.
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer incoming;
    const juce::uint8 bytes[] { 0xb0, 0x4a, 0x40 };
    incoming.addEvent (bytes, 3, 0);
    processor->processBlock (audio, incoming);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return ! processor->getMidiMap().bindings.empty(); }));
    const zarn::MidiBinding learnt { 1, 74, "param:cutoff", "cutoff", {}, {} };
    EXPECT_EQ (processor->getMidiMap().bindings, std::vector<zarn::MidiBinding> { learnt });
    EXPECT_EQ (processor->getLearnTarget(), "");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return catcher().shownTarget.isEmpty(); }));
    image = Stage::render (*window);
    EXPECT_FALSE (isLearnOrange (image.getPixelAt (knob.getX() - 2, knob.getCentreY())));

    // The menu now names the binding and offers to learn again or forget.
    EXPECT_EQ (learnPart (outline (catcher().menuFor (cutoff()))),
               (juce::StringArray { "[MIDI: cutoff (CC 74 ch 1)]", "Learn again (move a control on your controller)", "Forget this mapping", "-", "[Every mapping]", "MIDI map..." }));
}

TEST_F (MidiLearnCatcherTest, OnlyAPopupClickOnALearnableControlIsCaught)
{
    // A left drag reaches the knob.
    const auto before = plain ("cutoff");
    stage->drag (cutoff(), { 35.0f, 50.0f }, { 35.0f, 20.0f });
    EXPECT_NE (plain ("cutoff"), before);
    EXPECT_TRUE (zarn::uitest::menuWindows().empty());

    // A right-click on bare ground opens nothing; on a lamp with its own
    // right-click that runs; on a plain lamp the learn menu opens.
    stage->click (bench, { 500.0f, 50.0f }, 3);
    Stage::settle();
    EXPECT_TRUE (zarn::uitest::menuWindows().empty());

    stage->click (flyoutLamp, { 10.0f, 11.0f }, 3);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return altClicks == 1; }));
    Stage::settle();
    EXPECT_EQ (altClicks, 1);
    EXPECT_TRUE (zarn::uitest::menuWindows().empty());

    stage->click (plainLamp, { 10.0f, 11.0f }, 3);
    ASSERT_TRUE (menuShown());
    EXPECT_FALSE (plainLamp.getToggleState());
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().empty(); }));

    // A part of a control finds the nearest component with a target; a
    // hidden one is none.
    EXPECT_EQ (catcher().controlAt (catcher().getLocalPoint (&cutoff().slider, juce::Point<int> (10, 10))), &cutoff());
    drive.setVisible (false);
    EXPECT_EQ (catcher().controlAt (catcher().getLocalPoint (&bench, juce::Point<int> (30, 50))), nullptr);
}

TEST_F (MidiLearnCatcherTest, MenuFollowsTheLearnCarriesTheControlsOwnItemsAndForgets)
{
    int chosen = -1;
    drive.onAddMenuItems = [] (juce::PopupMenu& menu, int firstId)
    { menu.addItem (firstId, "Filter and distortion (303 mode)..."); };
    drive.onMenuItemChosen = [&chosen] (int index)
    { chosen = index; };

    processor->startMidiLearn ("param:fxDrive", "drive");
    EXPECT_EQ (outline (catcher().menuFor (drive)),
               (juce::StringArray { "[drive]", "Filter and distortion (303 mode)...", "-", "[MIDI: drive]", "Stop learning", "Forget this mapping~", "-", "[Every mapping]", "MIDI map..." }));
    drive.onAddMenuItems = nullptr; // no items of its own: no header for them
    EXPECT_EQ (outline (catcher().menuFor (drive))[0], "[MIDI: drive]");
    drive.onAddMenuItems = [] (juce::PopupMenu& menu, int firstId)
    { menu.addItem (firstId, "Filter and distortion (303 mode)..."); };

    // While another target learns, this one offers to learn, which moves it.
    EXPECT_TRUE (outline (catcher().menuFor (plainLamp)).contains ("Learn (move a control on your controller)"));
    stage->click (plainLamp, { 10.0f, 11.0f }, 3);
    clickMenuItem (catcher().menuFor (plainLamp), "Learn (move a control on your controller)");
    EXPECT_EQ (processor->getLearnTarget(), "param:kickOn");

    stage->click (drive, { 35.0f, 50.0f }, 3);
    clickMenuItem (catcher().menuFor (drive), "Filter and distortion (303 mode)...");
    EXPECT_EQ (chosen, 0);

    catcher().menuAnswer (MidiLearnCatcher::stopId, &plainLamp, "param:kickOn", "kick");
    EXPECT_EQ (processor->getLearnTarget(), "");

    // Forgetting removes every binding of the target as one user edit; a
    // target without bindings sends nothing.
    zarn::MidiMap map;
    map.bindings = { { 0, 74, "param:fxDrive", "drive", {}, {} }, { 2, 20, "param:kickOn", "kick", {}, {} } };
    processor->setMidiMap (map, false);
    const auto edits = processor->mappingEditCount;
    catcher().menuAnswer (MidiLearnCatcher::forgetId, &drive, "param:fxDrive", "drive");
    EXPECT_EQ (processor->getMidiMap().bindings.size(), 1u);
    EXPECT_EQ (processor->mappingEditCount, edits + 1);
    catcher().menuAnswer (MidiLearnCatcher::forgetId, &drive, "param:fxDrive", "drive");
    EXPECT_EQ (processor->mappingEditCount, edits + 1);

    // "MIDI map..." opens the window's MIDI map.
    stage->click (drive, { 35.0f, 50.0f }, 3);
    clickMenuItem (catcher().menuFor (drive), "MIDI map...");
    EXPECT_NE (window->midiMapOverlay, nullptr);
}

} // namespace
