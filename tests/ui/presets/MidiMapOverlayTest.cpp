// The MIDI map page over the main window under real clicks and keys: learning
// on a click, forgetting on a right-click, the smallest of nested targets,
// nothing under its bar, Escape, no key reaching the window under it (its
// Ctrl shortcuts neither), the badges and the input line.

#include "PresetsFixture.h"

#include "ui/kit/MidiLearn.h"
#include "ui/presets/MidiMapOverlay.h"

namespace
{
using zarn::MidiBinding;
using zarn::uitest::mapOf;
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;

class MidiMapOverlayTest : public PresetsWindowTest
{
protected:
    void SetUp() override
    {
        PresetsWindowTest::SetUp();
        processor->setMappingShareChoice (KelvaneAudioProcessor::MappingShare::thisOnly);

        // Beside the panels' own controls: a section with a target holding a
        // smaller one, a single control, and one that reaches from under the
        // bar below it.
        auto& page = addBench();
        section.setBounds (0, 0, 200, 100);
        setTarget (section, "ui:fx.section", "section");
        page.addAndMakeVisible (section);
        knob.setBounds (30, 20, 60, 60);
        setTarget (knob, "param:benchKnob", "bench knob");
        section.addAndMakeVisible (knob);
        lamp.setBounds (300, 40, 80, 22);
        setTarget (lamp, "param:benchLamp", "bench lamp");
        page.addAndMakeVisible (lamp);
        tall.setBounds (20, 30, 30, 40);
        setTarget (tall, "param:decay", "decay");
        window->addAndMakeVisible (tall);

        window->showMidiMap();
        ASSERT_NE (overlay(), nullptr);
        Stage::settle();
    }

    void TearDown() override
    {
        removeBench();
        if (auto* parent = tall.getParentComponent())
            parent->removeChildComponent (&tall);
        PresetsWindowTest::TearDown();
    }

    MidiMapOverlay* overlay() const { return window->midiMapOverlay.get(); }

    juce::Component section, knob, lamp, tall;
};

TEST_F (MidiMapOverlayTest, ClickLearnsRightClickForgetsAndEscapeStopsThenLeaves)
{
    EXPECT_TRUE (overlay()->hasKeyboardFocus (true));
    auto* first = overlay();
    window->showMidiMap(); // a second opening does nothing
    EXPECT_EQ (overlay(), first);

    stage->click (knob, { 30.0f, 30.0f });
    EXPECT_EQ (processor->getLearnTarget(), "param:benchKnob"); // the smallest target under the pointer
    EXPECT_EQ (processor->getLearnName(), "bench knob");
    stage->click (knob, { 30.0f, 30.0f });
    EXPECT_EQ (processor->getLearnTarget(), "");
    stage->click (section, { 10.0f, 10.0f });
    EXPECT_EQ (processor->getLearnTarget(), "ui:fx.section");
    stage->click (lamp, { 10.0f, 10.0f });
    EXPECT_EQ (processor->getLearnTarget(), "param:benchLamp"); // moved

    // Right-click: every binding of the target goes, and any learn stops.
    processor->setMidiMap (mapOf ({ { 0, 74, "param:benchKnob", "bench knob", {}, {} }, { 0, 20, "param:benchLamp", "bench lamp", {}, {} } }), false);
    auto edits = processor->mappingEditCount;
    stage->click (knob, { 30.0f, 30.0f }, 3);
    EXPECT_EQ (processor->getMidiMap(), mapOf ({ { 0, 20, "param:benchLamp", "bench lamp", {}, {} } }));
    EXPECT_EQ (processor->mappingEditCount, edits + 1);
    EXPECT_EQ (processor->getLearnTarget(), "");
    processor->startMidiLearn ("param:benchLamp", "bench lamp");
    stage->click (section, { 10.0f, 10.0f }, 3); // unmapped: stops the learn only
    EXPECT_EQ (processor->mappingEditCount, edits + 1);
    EXPECT_EQ (processor->getLearnTarget(), "");

    // Every key rests while the map lies over the window, the window's Ctrl
    // shortcuts too: nothing under it changes.
    auto p = processor->getPattern();
    p.steps[3].pitch = 40;
    processor->applyEdit (p, "Move note");
    stage->type ("x");
    stage->holdKeys (juce::ModifierKeys::ctrlModifier);
    stage->type ("z");
    stage->releaseKeys();
    EXPECT_EQ (processor->getPattern().steps[3].pitch, 40);

    // Escape: first the learn, then the mode; Shift+Escape does nothing.
    stage->click (lamp, { 10.0f, 10.0f });
    stage->holdKeys (juce::ModifierKeys::shiftModifier);
    stage->pressEscape();
    stage->releaseKeys();
    EXPECT_EQ (processor->getLearnTarget(), "param:benchLamp");
    stage->pressEscape();
    EXPECT_EQ (processor->getLearnTarget(), "");
    Stage::settle();
    ASSERT_NE (overlay(), nullptr);

    edits = processor->mappingEditCount;
    processor->setMidiMap ({}, true);
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return overlay() == nullptr; }));
    // The window took up the edit made while the page was open.
    EXPECT_EQ (window->mappingWatch.seenMappingEdits, edits + 1);
}

TEST_F (MidiMapOverlayTest, TargetsLeaveOutWhatIsUnderTheBarAndHiddenControls)
{
    juce::StringArray shown;
    for (const auto& t : overlay()->targets())
        shown.add (t.target);
    EXPECT_TRUE (shown.contains ("param:decay")); // reaches below the bar
    EXPECT_TRUE (shown.contains ("param:benchKnob"));
    EXPECT_FALSE (shown.contains ("ui:pattern.undo")); // the preset bar lies under it
    EXPECT_FALSE (shown.contains ("ui:presets.next"));
    EXPECT_LT (shown.indexOf ("ui:fx.section"), shown.indexOf ("param:benchKnob"));

    lamp.setVisible (false);
    for (const auto& t : overlay()->targets())
        EXPECT_NE (t.target, "param:benchLamp");

    const auto inKnob = overlay()->getLocalPoint (&knob, juce::Point<int> (5, 5));
    ASSERT_TRUE (overlay()->targetAt (inKnob).has_value());
    EXPECT_EQ (overlay()->targetAt (inKnob)->target, "param:benchKnob");
    EXPECT_EQ (overlay()->targetAt (overlay()->getLocalPoint (&knob, juce::Point<int> (60, 60))).value().target, "ui:fx.section");
    EXPECT_FALSE (overlay()->targetAt ({ 5, 5 }).has_value());
}

TEST_F (MidiMapOverlayTest, BadgesNameTheControllerChannelAndDevice)
{
    const std::vector<std::pair<MidiBinding, juce::String>> cases {
        { { 0, 74, "param:cutoff", "", {}, {} }, "CC 74" },
        { { 2, 74, "param:cutoff", "", "id-1", "MyController" }, "CC 74 ch2 @ MyControl." },
        { { 16, 1, "param:cutoff", "", "id-1", "TenLetters" }, "CC 1 ch16 @ TenLetters" },
        { { 0, 7, "param:cutoff", "", "usb:3", "" }, "CC 7 @ usb:3" },
        { { 0, 7, "param:cutoff", "", "x", "  Padded name   " }, "CC 7 @ Padded na." },
    };
    for (const auto& [binding, label] : cases)
        EXPECT_EQ (MidiMapOverlay::bindingLabel (binding), label);

    processor->setMidiMap (mapOf ({ { 1, 74, "param:benchKnob", "bench knob", {}, {} }, { 0, 71, "param:resonance", "resonance", {}, {} } }), false);
    processor->startMidiLearn ("param:benchLamp", "bench lamp");
    // The mapped knob's outline turns the bright blue; the bar is dark.
    const auto knobArea = window->getLocalArea (&knob, knob.getLocalBounds());
    const auto edge = [&]
    { return Stage::render (*window).getPixelAt (knobArea.getX() - 2, knobArea.getCentreY()); };
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return edge().getBlue() > edge().getRed() + 40; }))
        << edge().toDisplayString (true);
    const auto image = Stage::render (*window);
    EXPECT_LT (image.getPixelAt (650, 40).getBrightness(), 0.2f);
    Stage::saveScreenshot (*window, "presets-midi-map");
}

TEST_F (MidiMapOverlayTest, InputLineTellsTheControllerInputOtherDevicesAndTheLastCc)
{
    const auto none = "Controller input: none (midi > Controller / remote > port); CCs from the DAW still count.";
    EXPECT_EQ (overlay()->inputLine.getText(), juce::String (none) + "   No CC received yet.");

    processor->handleControlChange (0, 1, 74, 64, false);
    const auto at = processor->getLastControlChange().time;
    EXPECT_EQ (MidiMapOverlay::inputLineText (*processor, at + 1999),
               juce::String (none) + "   Last CC: DAW track, channel 1, CC 74 = 64 (now)");
    EXPECT_EQ (MidiMapOverlay::inputLineText (*processor, at + 65400),
               juce::String (none) + "   Last CC: DAW track, channel 1, CC 74 = 64 (65 s ago)");
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return overlay()->inputLine.getText().endsWith ("= 64 (now)"); }));

    // A controller input, connected or not, and another device a mapping
    // listens to.
    const auto knobs = midi->addInput ("Knobs", "knobs");
    EXPECT_EQ (processor->chooseControllerInput (knobs, false), "");
    processor->setMidiMap (mapOf ({ { 0, 1, "param:cutoff", "", "pads", "Pads" }, { 0, 2, "param:decay", "", "knobs", "Knobs" } }), false);
    auto line = MidiMapOverlay::inputLineText (*processor, at);
    EXPECT_TRUE (line.startsWith ("Controller input: Knobs (connected).  Also: Pads (NOT connected).   Last CC: ")) << line;
    midi->addInput ("Pads", "pads");
    processor->refreshControllerPorts();
    midi->unplug ("knobs");
    processor->chooseControllerInput ({}, false);
    {
        const juce::ScopedLock sl (processor->sessionLock);
        processor->session.controllerInputIdentifier = "knobs";
        processor->session.controllerInputName = "Knobs";
    }
    line = MidiMapOverlay::inputLineText (*processor, at);
    EXPECT_TRUE (line.startsWith ("Controller input: Knobs (NOT connected).  Also: Pads.   Last CC: ")) << line;
}

} // namespace
