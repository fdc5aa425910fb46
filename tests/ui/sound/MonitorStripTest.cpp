// The monitor strip: its layout, its switches and kick knobs following their
// parameters both ways, and the fx and pedals lamps as the doors to the
// effects and pedalboard overlays and as their in/out switches.

#include "SoundFixture.h"

#include "engine/ParamIds.h"
#include "ui/sound/MonitorStrip.h"

namespace id = zarn::params::id;
using zarn::uitest::automate;
using zarn::uitest::HostGestures;
using zarn::uitest::MainWindowTest;
using zarn::uitest::plainValue;
using zarn::uitest::Stage;

using MonitorStripTest = zarn::uitest::PanelTest<MonitorStrip>;
using Rect = juce::Rectangle<int>;

namespace
{
// Lamps are 22 high and at least 40 wide in the layout below, so this point falls inside them at
// half height.
const juce::Point<float> onLamp (10.0f, 11.0f);
}

// The six widths belong to synth, pedals, fx, kick, 808 and 909. The widest lamp sets its column:
// 62 + 2 * 4 = 70, and the kick section starts 14 further on, at 92. The knobs start at 96 + 50 +
// 8 = 154 and halve the remaining 126. Three rows of 22 with gaps of 4 take 74, centred below y
// 20: 20 + (92 - 74) / 2 = 29, and in a strip 80 high 20 + (60 - 74) / 2 = 13.
TEST (MonitorStripLayout, TwoColumnsOfLampsThenTheKickKnobsSharingTheRest)
{
    const auto l = MonitorStrip::layoutFor (280, 112, { 56, 62, 40, 50, 46, 46 });
    // Asserted, since the lines below index both sections.
    ASSERT_EQ (l.sections.size(), 2u);
    EXPECT_EQ (l.sections[0].name, "synth");
    EXPECT_EQ (l.sections[0].bounds, Rect (8, 0, 70, 112));
    EXPECT_EQ (l.sections[1].name, "kick");
    EXPECT_EQ (l.sections[1].bounds, Rect (92, 0, 188, 112));

    const std::pair<Rect, Rect> controls[] = {
        { l.synth, { 12, 29, 56, 22 } },
        { l.pedals, { 12, 55, 62, 22 } },
        { l.fx, { 12, 81, 40, 22 } },
        { l.kick, { 96, 29, 50, 22 } },
        { l.k808, { 96, 55, 46, 22 } },
        { l.k909, { 96, 81, 46, 22 } },
        { l.decay, { 154, 20, 63, 92 } },
        { l.level, { 217, 20, 63, 92 } },
    };
    for (const auto& [actual, expected] : controls)
        EXPECT_EQ (actual, expected);

    // A low strip starts its first row above the title band's foot; nothing
    // is clamped.
    EXPECT_EQ (MonitorStrip::layoutFor (280, 80, { 56, 62, 40, 50, 46, 46 }).synth.getY(), 13);
}

TEST_F (MonitorStripTest, SwitchesAndKickKnobsFollowTheirParametersBothWays)
{
    show (280, 112);
    juce::StringArray captions;
    for (auto* lamp : { &panel->synthLamp, &panel->pedalsLamp, &panel->fxLamp, &panel->kickLamp, &panel->lamp808, &panel->lamp909 })
        captions.add (lamp->getButtonText());
    EXPECT_EQ (captions.joinIntoString (","), "synth,pedals,fx,kick,808,909");

    // The switches are compared with their own start values, so the test does not depend on
    // whether they start on or off.
    const auto preview = plainValue (*processor, id::previewOn);
    stage->click (panel->synthLamp, onLamp);
    EXPECT_NE (plainValue (*processor, id::previewOn), preview);
    const auto kick = plainValue (*processor, id::kickOn);
    stage->click (panel->kickLamp, onLamp);
    EXPECT_NE (plainValue (*processor, id::kickOn), kick);
    EXPECT_EQ (panel->kickLamp.getToggleState(), plainValue (*processor, id::kickOn) > 0.5f);

    // 808 and 909 show the one style parameter; a click on the lit one is
    // still a gesture.
    automate (*processor, id::kickStyle, 1.0f);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return panel->lamp909.getToggleState() && ! panel->lamp808.getToggleState(); }));
    // Counting starts after the automated change, so the one gesture below comes from the click.
    // The value stays 1, so the parameter alone could not tell a working lamp from a dead one.
    HostGestures gestures (*processor, id::kickStyle);
    stage->click (panel->lamp909, onLamp);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (plainValue (*processor, id::kickStyle), 1.0f);
    stage->click (panel->lamp808, onLamp);
    EXPECT_EQ (plainValue (*processor, id::kickStyle), 0.0f);
    EXPECT_TRUE (panel->lamp808.getToggleState() && ! panel->lamp909.getToggleState());

    // The decay knob returns to 500 ms on a double-click; the level follows
    // automation.
    automate (*processor, id::kickDecay, 1200.0f);
    // The wait cannot pass on the default of 500, so the double-click is known to start from the
    // automated 1200.
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return panel->decayKnob.slider.getValue() > 1000.0; }));
    stage->doubleClick (panel->decayKnob.slider, panel->decayKnob.slider.getLocalBounds().toFloat().getCentre());
    EXPECT_NEAR (plainValue (*processor, id::kickDecay), 500.0f, 0.01f);

    automate (*processor, id::kickLevel, -20.0f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return std::abs (panel->levelKnob.slider.getValue() + 20.0) < 0.01; }));
    Stage::saveScreenshot (*panel, "monitor-strip", 2.0f);
}

TEST (MonitorStripInThePlugIn, HasNoPedalsLamp)
{
    // Held for the whole test and declared first, so this hold is released after the strip and the
    // processor are gone.
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    auto processor = zarn::uitest::makeProcessor (std::make_shared<zarn::sim::SimulatedMidi>(),
                                                  KelvaneAudioProcessor::Deliverable::plugin,
                                                  juce::AudioProcessor::wrapperType_LV2);
    MonitorStrip strip (*processor);
    strip.setSize (280, 112);
    // isVisible reads the component's own flag, so the strip needs no window or parent for this
    // check.
    EXPECT_FALSE (strip.pedalsLamp.isVisible());
    EXPECT_TRUE (strip.fxLamp.isVisible());
}

TEST_F (MainWindowTest, FxLampOpensAndClosesTheEffectsAndItsAlternateClickSwitchesThemInOrOut)
{
    auto& fx = window->monitorStrip.fxLamp;
    EXPECT_TRUE (fx.getToggleState()) << "effects in";

    // The overlay must exist as soon as the click returns; this path is checked without runUntil.
    stage->click (fx, onLamp);
    ASSERT_NE (window->effectsOverlay, nullptr);

    // A right-click switches the effects out and leaves the overlay open; an
    // Alt-click puts them back.
    stage->click (fx, onLamp, 3);
    EXPECT_EQ (plainValue (*processor, id::fxBypass), 1.0f);
    EXPECT_FALSE (fx.getToggleState());
    // The strip's lamp and the panel's lamp both show fxBypass inverted, so both must go dark when
    // it becomes 1.
    EXPECT_FALSE (window->effectsOverlay->panel.fxOn.getToggleState());
    EXPECT_NE (window->effectsOverlay, nullptr);

    stage->holdKeys (juce::ModifierKeys::altModifier);
    stage->click (fx, onLamp);
    // Without the release the next click would still count as an alternate click and would not
    // close the overlay.
    stage->releaseKeys();
    EXPECT_EQ (plainValue (*processor, id::fxBypass), 0.0f);
    EXPECT_TRUE (fx.getToggleState());
    EXPECT_NE (window->effectsOverlay, nullptr);

    stage->click (fx, onLamp);
    EXPECT_EQ (window->effectsOverlay, nullptr);

    // With the overlay closed the alternate click opens nothing.
    stage->click (fx, onLamp, 3);
    EXPECT_EQ (window->effectsOverlay, nullptr);
    // The parameter still moves from 0 to 1, which shows that the click was handled although
    // nothing opened.
    EXPECT_EQ (plainValue (*processor, id::fxBypass), 1.0f);
}

TEST_F (MainWindowTest, PedalsLampSwitchesTheBoardAndTakesTurnsWithTheEffects)
{
    auto& strip = window->monitorStrip;
    ASSERT_TRUE (strip.pedalsLamp.isVisible());
    EXPECT_FALSE (strip.pedalsLamp.getToggleState());

    // The alternate click switches stompOn to 1 and must not open the pedalboard; both are checked
    // straight after the click.
    stage->click (strip.pedalsLamp, onLamp, 3);
    EXPECT_EQ (plainValue (*processor, "stompOn"), 1.0f);
    EXPECT_TRUE (strip.pedalsLamp.getToggleState());
    EXPECT_EQ (window->pedalboardOverlay, nullptr);
    automate (*processor, "stompOn", 0.0f);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return ! strip.pedalsLamp.getToggleState(); }));

    stage->click (strip.fxLamp, onLamp);
    // The two overlays exclude each other: opening one closes the other within the same click,
    // tested here in both directions.
    stage->click (strip.pedalsLamp, onLamp);
    EXPECT_EQ (window->effectsOverlay, nullptr);
    ASSERT_NE (window->pedalboardOverlay, nullptr);
    stage->click (strip.fxLamp, onLamp);
    EXPECT_EQ (window->pedalboardOverlay, nullptr);
    EXPECT_NE (window->effectsOverlay, nullptr);
}
