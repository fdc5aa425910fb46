// The window's overlays under real clicks and keys: one sound overlay at a
// time, the dim above it with the spotlight on the control that opened it,
// Escape handing the keyboard back so Space and Ctrl+Z work at once, and the
// MIDI map above everything.

#include "WindowFixture.h"

#include "harness/Pixels.h"
#include "ui/kit/Style.h"

using zarn::uitest::MainWindowTest;
using zarn::uitest::Stage;
using Transport = KelvaneAudioProcessor::PatternTransport;

namespace
{
juce::Rectangle<int> lampSpot (KelvaneAudioProcessorEditor& w, LampButton& lamp)
{
    return w.getLocalArea (&lamp, lamp.clickableArea()).expanded (5, 3);
}

/** Puts a recognisable edit into the current slot (one undo step). */
zarn::domain::Pattern editOnce (KelvaneAudioProcessor& p)
{
    auto pattern = p.getPattern();
    pattern.steps[0].accent = ! pattern.steps[0].accent;
    p.applyEdit (pattern, "Accent on");
    return pattern;
}
} // namespace

TEST_F (MainWindowTest, OverlayOpensUnderTheDimWithTheSpotlightOnItsLampAndEscapeGivesTheKeysBack)
{
    stage->click (window->monitorStrip.fxLamp, { 12.0f, 11.0f });
    ASSERT_NE (window->effectsOverlay, nullptr);
    EXPECT_EQ (window->effectsOverlay->getBounds(), juce::Rectangle<int> (0, 258, 1120, 646));
    EXPECT_TRUE (window->effectsOverlay->hasKeyboardFocus (true));

    ASSERT_TRUE (window->topDim.isVisible());
    EXPECT_EQ (window->topDim.getBounds(), juce::Rectangle<int> (0, 0, 1120, 258));
    EXPECT_EQ (window->topDim.spot, lampSpot (*window, window->monitorStrip.fxLamp));
    EXPECT_GT (window->getIndexOfChildComponent (&window->topDim), window->getIndexOfChildComponent (window->effectsOverlay.get()));
    bool clicks = true, childClicks = true;
    window->topDim.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    // Dark everywhere above the overlay but in the spotlight.
    const auto image = Stage::render (*window);
    const auto spot = window->topDim.spot;
    EXPECT_LT (image.getPixelAt (600, 30).getBrightness(), 0.4f);
    EXPECT_GT (image.getPixelAt (spot.getX() + 6, spot.getBottom() - 4).getBrightness(), 0.6f);
    Stage::saveScreenshot (*window, "window-effects-open");

    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->effectsOverlay == nullptr; }));
    EXPECT_FALSE (window->topDim.isVisible());
    EXPECT_TRUE (window->hasKeyboardFocus (false));

    // Space plays and stops at once; Ctrl+Z undoes and Shift+Ctrl+Z redoes.
    stage->type (" ");
    EXPECT_EQ (processor->patternTransport.load(), Transport::play);
    stage->type (" ");
    EXPECT_EQ (processor->patternTransport.load(), Transport::stop);

    const auto before = processor->getPattern();
    const auto edited = editOnce (*processor);
    stage->holdKeys (juce::ModifierKeys::commandModifier);
    stage->type ("z");
    stage->releaseKeys();
    EXPECT_EQ (processor->getPattern(), before);
    stage->holdKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    stage->type ("z");
    stage->releaseKeys();
    EXPECT_EQ (processor->getPattern(), edited);
}

TEST_F (MainWindowTest, OneSoundOverlayAtATime)
{
    auto& strip = window->monitorStrip;
    const juce::Point<float> onLamp (12.0f, 11.0f);

    stage->click (strip.pedalsLamp, onLamp);
    ASSERT_NE (window->pedalboardOverlay, nullptr);
    EXPECT_EQ (window->topDim.spot, lampSpot (*window, strip.pedalsLamp));
    Stage::saveScreenshot (*window, "window-pedalboard-open");

    stage->click (strip.fxLamp, onLamp);
    EXPECT_EQ (window->pedalboardOverlay, nullptr);
    ASSERT_NE (window->effectsOverlay, nullptr);
    EXPECT_EQ (window->topDim.spot, lampSpot (*window, strip.fxLamp));

    // The options menu's sound-model page closes the effects; the synth
    // panel's options lamp lights and the spotlight frames its filter
    // section, 4 px taller at the top.
    chooseOption ("Filter and distortion (303 mode, what the knobs cover)...");
    EXPECT_EQ (window->effectsOverlay, nullptr);
    ASSERT_NE (window->soundModelOverlay, nullptr);
    EXPECT_TRUE (window->synthPanel.optionsLamp.getToggleState());
    EXPECT_TRUE (window->synthPanel.soundModelOpen);
    const auto filter = window->synthPanel.sections[1];
    ASSERT_EQ (filter.name, "filter");
    EXPECT_EQ (window->topDim.spot, window->getLocalArea (&window->synthPanel, filter.bounds.withTop (-4)));
    Stage::saveScreenshot (*window, "window-sound-model-open");

    // A click on the bare surface of the dimmed filter section (its title
    // band; the knobs take their own presses) reaches the panel and closes
    // the page; the fx lamp opens and closes the effects.
    stage->click (window->synthPanel, { (float) filter.bounds.getX() + 12.0f, 8.0f });
    EXPECT_EQ (window->soundModelOverlay, nullptr);
    EXPECT_FALSE (window->synthPanel.optionsLamp.getToggleState());
    EXPECT_FALSE (window->topDim.isVisible());

    stage->click (strip.fxLamp, onLamp);
    stage->click (strip.fxLamp, onLamp);
    EXPECT_EQ (window->effectsOverlay, nullptr);
    EXPECT_FALSE (window->topDim.isVisible());
}

TEST_F (MainWindowTest, ResizingKeepsTheOverlayBelowThePageTopAndTheSpotlightOnItsLamp)
{
    window->showPedalboard();
    window->setSize (1600, 980);
    EXPECT_EQ (window->pedalboardOverlay->getBounds(), juce::Rectangle<int> (0, window->patternEditor.getY() + 84, 1600, 980 - 258));
    EXPECT_EQ (window->topDim.getBounds(), juce::Rectangle<int> (0, 0, 1600, 258));
    EXPECT_EQ (window->topDim.spot, lampSpot (*window, window->monitorStrip.pedalsLamp));
}

TEST_F (MainWindowTest, ClosingAnOverlayThatDidNotHoldTheFocusLeavesItWhereItIs)
{
    juce::TextEditor field;
    window->patternEditor.addAndMakeVisible (field);
    field.setBounds (10, 10, 200, 24);

    window->showEffects();
    field.grabKeyboardFocus();
    window->hideEffects();
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    window->patternEditor.removeChildComponent (&field);
}

TEST_F (MainWindowTest, SpaceIsTheHostsInAPlugInAndTogglesFromPauseInTheApplication)
{
    processor->setPatternTransport (Transport::pause);
    stage->type (" ");
    EXPECT_EQ (processor->patternTransport.load(), Transport::play);

    open (KelvaneAudioProcessor::Deliverable::plugin, juce::AudioProcessor::wrapperType_LV2);
    processor->setPatternTransport (Transport::stop);
    EXPECT_FALSE (window->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    stage->type (" ");
    EXPECT_EQ (processor->patternTransport.load(), Transport::stop);

    // Nothing opens the sound overlays in the plug-in.
    window->showSoundModel();
    window->showEffects();
    window->showPedalboard();
    EXPECT_EQ (window->soundModelOverlay, nullptr);
    EXPECT_EQ (window->effectsOverlay, nullptr);
    EXPECT_EQ (window->pedalboardOverlay, nullptr);
}

TEST_F (MainWindowTest, MidiMapLiesAboveEverythingAndItsDoneKeyLeavesIt)
{
    window->showEffects();
    window->showMidiMap();
    window->showMidiMap();
    ASSERT_NE (window->midiMapOverlay, nullptr);
    EXPECT_EQ (window->midiMapOverlay->getBounds(), window->getLocalBounds());
    Stage::saveScreenshot (*window, "window-midi-map");
    const auto mapIndex = window->getIndexOfChildComponent (window->midiMapOverlay.get());
    for (auto* below : std::initializer_list<juce::Component*> { &window->optionsKey, &window->learnCatcher, window->effectsOverlay.get(), &window->topDim })
        EXPECT_GT (mapIndex, window->getIndexOfChildComponent (below));

    // An overlay raised later still stays under the map.
    window->showPedalboard();
    EXPECT_GT (window->getIndexOfChildComponent (window->midiMapOverlay.get()), window->getIndexOfChildComponent (&window->topDim));

    stage->click (window->midiMapOverlay->doneKey);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->midiMapOverlay == nullptr; }));
    EXPECT_NE (window->pedalboardOverlay, nullptr);

    // The pattern page's and the learn layer's MIDI map commands open it.
    window->patternEditor.onShowMidiMap();
    EXPECT_NE (window->midiMapOverlay, nullptr);
}

// In the application the window lies inside the standalone window's content:
// once a dialog, the About panel or the MIDI map has gone, the keys still
// reach the window, so Space plays and Ctrl+Z undoes without a click first.
TEST (WindowKeys, SpaceAndCtrlZWorkAtOnceAfterADialogTheAboutPanelOrTheMidiMapCloses)
{
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    zarn::uitest::settingsFile().deleteFile();
    auto processor = zarn::uitest::makeProcessor (std::make_shared<zarn::sim::SimulatedMidi>());
    juce::Component holder;
    holder.setSize (1120, 904);
    KelvaneAudioProcessorEditor window (*processor);
    holder.addAndMakeVisible (window);
    Stage stage (holder);
    stage.type ({});
    Stage::runUntil ([&window]
                     { return window.hasKeyboardFocus (true); });

    const std::vector<std::pair<juce::String, std::function<void()>>> closers {
        { "dialog", [&]
          {
              PanelDialog::show (&window.patternEditor, "Question", "Go on?", { "Yes", "No" }, {});
              Stage::settle();
              stage.pressEscape();
          } },
        { "about", [&]
          {
              window.showAbout();
              Stage::settle();
              stage.pressEscape();
          } },
        { "midi map", [&]
          {
              window.showMidiMap();
              Stage::settle();
              stage.click (window.midiMapOverlay->doneKey);
          } },
    };
    for (const auto& [name, openAndClose] : closers)
    {
        SCOPED_TRACE (name);
        openAndClose();
        ASSERT_TRUE (Stage::runUntil ([&window]
                                      { return zarn::uitest::dialogsOn (window).empty() && window.aboutPanel == nullptr && window.midiMapOverlay == nullptr; }));
        Stage::settle();

        stage.type (" ");
        EXPECT_EQ (processor->patternTransport.load(), Transport::play);
        stage.type (" ");
        EXPECT_EQ (processor->patternTransport.load(), Transport::stop);

        const auto before = processor->getPattern();
        editOnce (*processor);
        stage.holdKeys (juce::ModifierKeys::commandModifier);
        stage.type ("z");
        stage.releaseKeys();
        EXPECT_EQ (processor->getPattern(), before);
    }
}
