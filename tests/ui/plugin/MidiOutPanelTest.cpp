// The plug-in's MIDI output panel, on its own and in the plug-in's main
// window: its layout, its controls bound to "midiOut", "midiOutChannel" and
// "incomingMidi" both ways, and its MIDI-learn targets.

#include "ui/plugin/MidiOutPanel.h"
#include "engine/ParamIds.h"
#include "sound/SoundFixture.h"
#include "ui/kit/MidiLearn.h"
#include "ui/kit/Style.h"

using zarn::uitest::HostGestures;
using zarn::uitest::MainWindowTest;
using zarn::uitest::plainValue;
using zarn::uitest::Stage;
namespace id = zarn::params::id;
using Rect = juce::Rectangle<int>;

namespace
{
juce::String targetOf (const juce::Component& c)
{
    return c.getProperties()[zarn::ui::midi::targetProperty].toString();
}

/** The controls of the window that carry this MIDI-learn target. */
std::vector<juce::Component*> carrying (juce::Component& window, const juce::String& target)
{
    juce::Array<juce::Component*> all;
    zarn::ui::midi::collect (window, all);
    std::vector<juce::Component*> found;
    for (auto* c : all)
        if (targetOf (*c) == target)
            found.push_back (c);
    return found;
}

class PlugInWindow : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    }

    MidiOutPanel& panel() { return *window->midiOutPanel; }
};

/** A panel of its own, at the size the plug-in's window gives it. */
class LonePanel : public ::testing::Test
{
protected:
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    std::unique_ptr<KelvaneAudioProcessor> processor = zarn::uitest::makeProcessor (std::make_shared<zarn::sim::SimulatedMidi>(),
                                                                                    KelvaneAudioProcessor::Deliverable::plugin,
                                                                                    juce::AudioProcessor::wrapperType_LV2);
    MidiOutPanel panel { *processor };
};
} // namespace

TEST_F (PlugInWindow, ThePanelLaysOutItsThreeSectionsAndShowsTheNewInstancesSettings)
{
    auto& p = panel();
    ASSERT_EQ (p.getBounds(), Rect (12, 52, 1096, 112));
    EXPECT_EQ (p.sendPattern.getBounds().getPosition(), juce::Point<int> (6, 26));
    EXPECT_EQ (p.sendPattern.getHeight(), 22);
    EXPECT_EQ (p.channelLabel.getBounds(), Rect (6, 58, 64, 26));
    EXPECT_EQ (p.channelBox.getBounds(), Rect (76, 58, 70, 26));
    EXPECT_EQ (p.incomingBox.getBounds(), Rect (269, 35, 220, 26));
    EXPECT_EQ (p.incomingHelp.getBounds(), Rect (536, 30, 552, 78));
    ASSERT_EQ (p.sections.size(), 3u);
    EXPECT_EQ (p.sections[0].title, "midi out");
    EXPECT_EQ (p.sections[1].title, "incoming notes");
    EXPECT_EQ (p.sections[2].title, "kelvane midi");

    // The dividers fall in the middle of the 14-pixel gaps, at x 237 and 521.
    const auto image = Stage::render (panel());
    for (const int x : { 237, 521 })
        EXPECT_EQ (image.getPixelAt (x, 60).getARGB(), zarn::ui::style::engrave.getARGB()) << x;

    // A new plug-in instance: sending, channel 1, transposing.
    EXPECT_TRUE (p.sendPattern.getToggleState());
    EXPECT_EQ (p.channelBox.getText(), "1");
    EXPECT_EQ (p.incomingBox.getText(), "transpose the pattern");
    EXPECT_EQ (p.incomingHelp.getText(), MidiOutPanel::transposeHelp);
    EXPECT_TRUE (p.channelBox.getTooltip().contains ("always goes out on channel 1"));

    Stage::saveScreenshot (panel(), "midi-output-panel", 2.0f);

    // A wider window widens the third section only.
    window->setSize (2400, 904);
    EXPECT_EQ (p.sections[0].area, Rect (0, 0, 230, 112));
    EXPECT_EQ (p.sections[1].area, Rect (244, 0, 270, 112));
    EXPECT_EQ (p.sections[2].area, Rect (528, 0, 2376 - 528, 112));
}

TEST_F (PlugInWindow, PickingAnIncomingModeWritesItAsOneGestureAndAValueOfTheApplicationShowsAsPassThrough)
{
    auto& p = panel();
    HostGestures gestures (*processor, id::incomingMidi);

    // Through the box's own menu, as the user picks.
    stage->click (p.incomingBox);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().size() == 1; }));
    auto* item = zarn::uitest::menuItem (*zarn::uitest::menuWindows().front(), "pass through");
    ASSERT_NE (item, nullptr);
    stage->click (*item);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return plainValue (*processor, id::incomingMidi) == 2.0f; }));
    EXPECT_EQ (p.incomingHelp.getText(), MidiOutPanel::passThroughHelp);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);

    p.incomingBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (*processor, id::incomingMidi), 1.0f);
    EXPECT_EQ (p.incomingHelp.getText(), MidiOutPanel::transposeHelp);

    // 0, the application's preview-synth mode, passes notes on here: it shows
    // as "pass through" and stays 0 until the user picks the other item.
    zarn::uitest::automate (*processor, id::incomingMidi, 0.0f);
    ASSERT_TRUE (Stage::runUntil ([&p]
                                  { return p.incomingBox.getSelectedId() == 3; }));
    EXPECT_EQ (p.incomingHelp.getText(), MidiOutPanel::passThroughHelp);
    p.incomingBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (*processor, id::incomingMidi), 0.0f);

    // 3, notes choosing the pattern (the MIDI flyout sets it), has no item:
    // the box shows its text for no selection, and the help says what the
    // mode does.
    zarn::uitest::automate (*processor, id::incomingMidi, 3.0f);
    ASSERT_TRUE (Stage::runUntil ([&p]
                                  { return p.incomingHelp.getText() == MidiOutPanel::choosePatternHelp; }));
    EXPECT_EQ (p.incomingBox.getSelectedId(), 0);
    EXPECT_EQ (p.incomingBox.getTextWhenNothingSelected(), "notes choose the pattern");

    // A mapped controller moves the box by the window's rule for boxes: the
    // lower half of its range transposes, the upper half passes through.
    window->midiControl ("ui:midiout.incoming", 0.2f, false);
    EXPECT_EQ (plainValue (*processor, id::incomingMidi), 1.0f);
    window->midiControl ("ui:midiout.incoming", 0.9f, false);
    EXPECT_EQ (plainValue (*processor, id::incomingMidi), 2.0f);
}

TEST_F (PlugInWindow, TheLampAndTheChannelBoxFollowTheirParametersBothWays)
{
    auto& p = panel();
    stage->click (p.sendPattern, { 8.0f, 11.0f });
    EXPECT_EQ (plainValue (*processor, id::midiOut), 0.0f);

    p.channelBox.setSelectedId (17, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (*processor, id::midiOutChannel), 16.0f); // omni
    p.channelBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plainValue (*processor, id::midiOutChannel), 0.0f);

    zarn::uitest::automate (*processor, id::midiOut, 1.0f);
    zarn::uitest::automate (*processor, id::midiOutChannel, 4.0f);
    EXPECT_TRUE (Stage::runUntil ([&p]
                                  { return p.sendPattern.getToggleState() && p.channelBox.getText() == "5"; }));

    // Closing and opening the window again shows the same.
    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    EXPECT_EQ (panel().channelBox.getText(), "1"); // a new instance
}

TEST_F (PlugInWindow, OnlyThePanelsLampCarriesTheMidiOutputsLearnTarget)
{
    const auto& p = panel();
    EXPECT_EQ (carrying (*window, "param:midiOut"), (std::vector<juce::Component*> { const_cast<LampButton*> (&p.sendPattern) }));
    EXPECT_EQ (targetOf (p.channelBox), "param:midiOutChannel");
    EXPECT_EQ (targetOf (p.incomingBox), "ui:midiout.incoming");
    EXPECT_EQ (p.incomingBox.getProperties()[zarn::ui::midi::nameProperty].toString(), "incoming notes");
    EXPECT_EQ (targetOf (window->patternEditor.midiOutLamp), "");

    // In the application the pattern page's lamp carries it.
    open();
    EXPECT_EQ (carrying (*window, "param:midiOut"), (std::vector<juce::Component*> { &window->patternEditor.midiOutLamp }));
}

TEST_F (LonePanel, ANarrowOrLowPanelKeepsTheBoxesSizeAndShrinksTheRest)
{
    panel.setSize (200, 112);
    EXPECT_EQ (panel.sections[0].area, Rect (0, 0, 200, 112));
    EXPECT_EQ (panel.incomingBox.getBounds().getWidth(), 220);
    EXPECT_EQ (panel.incomingBox.getBounds().getHeight(), 26);
    EXPECT_EQ (panel.incomingHelp.getWidth(), 0);

    panel.setSize (1096, 20);
    EXPECT_EQ (panel.sendPattern.getHeight(), 0);
    EXPECT_EQ (panel.channelLabel.getHeight(), 0);
    EXPECT_EQ (panel.channelBox.getHeight(), 0);
    EXPECT_EQ (panel.incomingHelp.getHeight(), 0);
}
