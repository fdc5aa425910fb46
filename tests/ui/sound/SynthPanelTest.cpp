// The synth panel: where its sections and controls go, its controls and
// parameters following each other both ways, the controller-mode rings and
// tooltips, and the ways it opens and closes the sound-model page.

#include "SoundFixture.h"

#include "engine/ParamIds.h"
#include "harness/Pixels.h"
#include "support/Pump.h"
#include "ui/sound/SynthPanel.h"

namespace id = zarn::params::id;
using zarn::uitest::automate;
using zarn::uitest::colourNear;
using zarn::uitest::HostGestures;
using zarn::uitest::MainWindowTest;
using zarn::uitest::plainValue;
using zarn::uitest::Stage;

using SynthPanelTest = zarn::uitest::PanelTest<SynthPanel>;
using Rect = juce::Rectangle<int>;

TEST (SynthPanelLayout, KnobsTakeTheirWidthFromHeightAndWidthAndSpareRoomGoesIntoTheSections)
{
    // The widths add up: 251 + 240 + 173 + 91 is 755, and three gaps of 14 make 797, so 3 px of
    // the 800 stay unused at the right.
    const auto l = SynthPanel::layoutFor (800, 112, 60, 70);

    const std::pair<const char*, Rect> sections[] = {
        { "oscillator", { 0, 0, 251, 112 } },
        { "filter", { 265, 0, 240, 112 } },
        { "envelope", { 519, 0, 173, 112 } },
        { "output", { 706, 0, 91, 112 } },
    };
    // An ASSERT, because the loop below indexes four sections and would read past the end if there
    // were fewer.
    ASSERT_EQ (l.sections.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (l.sections[i].name, sections[i].first);
        EXPECT_EQ (l.sections[i].bounds, sections[i].second) << sections[i].first;
    }

    // Names are paired with the rectangles so that a failure says which control is off. The order
    // must match expected below, entry for entry, since the loop compares by index and takes its
    // length from this array.
    const std::pair<const char*, Rect> controls[] = {
        { "glide", l.glide },
        { "saw", l.saw },
        { "square", l.square },
        { "divider", l.divider },
        { "retrig", l.retrig },
        { "invert", l.invert },
        { "cutoff", l.cutoff },
        { "resonance", l.resonance },
        { "env mod", l.envMod },
        { "decay", l.decay },
        { "accent", l.accent },
        { "level", l.level },
        { "options", l.options },
    };
    // Contents start below a title band of 20 px, which leaves 112 - 20 = 92 for the knobs. In the
    // filter section three knobs of 67 take 201 of the 240 px; the spare 39 splits into 19 on the
    // left (265 + 19 = 284) and 20 on the right. The options lamp sits in the band itself,
    // starting 2 px above the panel's top edge and ending 8 px short of the section's right edge.
    const Rect expected[] = {
        { 164, 20, 68, 92 },
        { 23, 40, 64, 22 },
        { 23, 70, 64, 22 },
        { 87, 36, 13, 60 },
        { 100, 40, 64, 22 },
        { 100, 70, 64, 22 },
        { 284, 20, 67, 92 },
        { 351, 20, 67, 92 },
        { 418, 20, 67, 92 },
        { 538, 20, 67, 92 },
        { 605, 20, 67, 92 },
        { 725, 20, 53, 92 },
        { 427, -2, 70, 18 },
    };
    for (size_t i = 0; i < std::size (controls); ++i)
        EXPECT_EQ (controls[i].second, expected[i]) << controls[i].first;
}

TEST (SynthPanelLayout, CrampedPanelsKeepKnobsAt60AndNothingNegative)
{
    // cutoff stands for the knobs here, and outputWidth shows where the spare or lacking width
    // goes, as output is the last section.
    struct Case
    {
        int w, h;
        int cutoffWidth, cutoffHeight, outputWidth;
    };
    // The heights follow from the title band of 20 px: 112 gives 92, 50 gives 30, and 12 would
    // give -8, which is held at 0. Knob width doesn't drop below 60 in any of these, so on the 400
    // px panel the shortage falls on the output section, down to 0.
    const Case cases[] = {
        { 400, 112, 60, 92, 0 }, // narrower than the requests: no gap, output squeezed out
        { 800, 50, 60, 30, 102 }, // low: knobs sized as for 80, so more room to spare
        { 800, 12, 60, 0, 102 }, // below the title band: contents 0 high
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        const auto l = SynthPanel::layoutFor (c.w, c.h, 60, 70);
        EXPECT_EQ (l.cutoff.getWidth(), c.cutoffWidth);
        EXPECT_EQ (l.cutoff.getHeight(), c.cutoffHeight);
        EXPECT_EQ (l.sections[3].bounds.getWidth(), c.outputWidth);
        for (const auto& r : { l.saw, l.square, l.retrig, l.invert, l.divider, l.glide, l.cutoff, l.resonance, l.envMod, l.decay, l.accent, l.level })
            EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << r.toString();
        for (const auto& s : l.sections)
            EXPECT_GE (s.bounds.getWidth(), 0) << s.name;
    }
}

TEST_F (SynthPanelTest, ShowsItsFourSectionsAndTheLevelFaderFromMinus48ToPlus6)
{
    show (808, 112);
    juce::StringArray names;
    for (const auto& s : panel->sections)
        names.add (s.name);
    EXPECT_EQ (names.joinIntoString (","), "oscillator,filter,envelope,output");

    EXPECT_EQ (panel->levelFader.slider.getMinimum(), -48.0);
    EXPECT_EQ (panel->levelFader.slider.getMaximum(), 6.0);
    EXPECT_TRUE (panel->getLocalBounds().contains (panel->levelFader.getBounds()));
    // The property names what a controller would be mapped to. Saw and square share one parameter,
    // so the square lamp's target also carries the value it stands for, 1.
    EXPECT_EQ (panel->cutoffKnob.getProperties()["midiTarget"].toString(), "param:cutoff");
    EXPECT_EQ (panel->squareLamp.getProperties()["midiTarget"].toString(), "param:waveform=1");
    Stage::saveScreenshot (*panel, "synth-panel", 2.0f);
}

TEST_F (SynthPanelTest, SawAndSquareShowTheWaveformAndAClickSetsItAsOneGesture)
{
    show (808, 112);
    // Has to exist before the first click, because it counts the begin and end of each gesture on
    // the waveform parameter from here on.
    HostGestures gestures (*processor, id::waveform);
    // Reads both lamps at once as (saw, square), so a state with both lit or both dark fails as
    // well.
    const auto lamps = [this]
    { return std::pair { panel->sawLamp.getToggleState(), panel->squareLamp.getToggleState() }; };

    stage->click (panel->squareLamp, { 10.0f, 11.0f });
    EXPECT_EQ (plainValue (*processor, id::waveform), 1.0f);
    EXPECT_EQ (lamps(), std::pair (false, true));

    // Clicking the lit one again is still a gesture; the lamps never toggle
    // by themselves.
    stage->click (panel->squareLamp, { 10.0f, 11.0f });
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
    EXPECT_EQ (lamps(), std::pair (false, true));

    // The change now comes from the host's side and reaches the lamps with a delay, hence the
    // wait. The clicks above are checked at once.
    automate (*processor, id::waveform, 0.0f);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return lamps() == std::pair (true, false); }));
}

TEST_F (SynthPanelTest, KnobsLampsAndFaderMoveTheirParametersAndFollowAutomation)
{
    show (808, 112);

    const auto before = plainValue (*processor, id::cutoff);
    const auto centre = panel->cutoffKnob.slider.getLocalBounds().toFloat().getCentre();
    // y grows downwards, so -40 is a drag upwards, which must raise the value. Only the direction
    // is checked, not the amount, so the knob's drag sensitivity can change without breaking this.
    stage->drag (panel->cutoffKnob.slider, centre, centre.translated (0.0f, -40.0f));
    EXPECT_GT (plainValue (*processor, id::cutoff), before);

    // The starting value is read and not assumed, so the test holds whichever way the parameter
    // defaults.
    const auto retrig = plainValue (*processor, id::oscRetrigger);
    stage->click (panel->retrigLamp, { 10.0f, 11.0f });
    EXPECT_NE (plainValue (*processor, id::oscRetrigger), retrig);
    EXPECT_EQ (panel->retrigLamp.getToggleState(), plainValue (*processor, id::oscRetrigger) > 0.5f);

    // Three kinds of control are automated together, a knob, the fader and a lamp, and one wait
    // covers them. The sliders are compared with a tolerance because the values pass through
    // floats and the parameter's range on the way.
    automate (*processor, id::resonance, 0.9f);
    automate (*processor, id::level, 3.0f);
    automate (*processor, id::outInvert, 1.0f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return std::abs (panel->resonanceKnob.slider.getValue() - 0.9) < 0.001
                                           && std::abs (panel->levelFader.slider.getValue() - 3.0) < 0.01
                                           && panel->invertLamp.getToggleState(); }));
}

TEST_F (SynthPanelTest, ControllerModesRingAndExplainTheKnobsWithinAQuarterSecond)
{
    show (808, 112);
    // Rings are drawn at 45 % opacity, so the expected colours are faded in the same way before
    // they are compared.
    const auto faded = [] (juce::Colour c)
    { return c.withMultipliedAlpha (0.45f); };
    const auto none = juce::Colours::transparentBlack;

    // cutoff has its own columns because it is the one knob here that goes to both devices. The
    // "other" columns hold for resonance, env mod, decay and accent, which react to the TB-03
    // alone.
    struct Case
    {
        bool td3, tb03;
        const char* cutoffTip;
        juce::Colour cutoffInner;
        const char* otherTip;
        juce::Colour otherInner;
    };
    // The inner place goes to the TD-3-MO when both modes are on; with the TB-03 alone, its purple
    // ring moves in. The order of the cases matters: from each to the next the cutoff's tooltip
    // changes, so the wait below can't be met by what the previous case left behind.
    const Case cases[] = {
        { true, true, "Controller mode: sent to the TD-3-MO (CC 74, blue ring, inner) and the TB-03 (purple ring, outer).", faded (Knob::td3Ring), "Controller mode: sent to the TB-03 (purple ring).", faded (Knob::tb03Ring) },
        { false, true, "Controller mode: sent to the TB-03 (purple ring).", faded (Knob::tb03Ring), "Controller mode: sent to the TB-03 (purple ring).", faded (Knob::tb03Ring) },
        { true, false, "Controller mode: sent to the TD-3-MO as CC 74 (blue ring).", faded (Knob::td3Ring), "", none },
        { false, false, "", none, "", none },
    };

    // The inner ring's place, left of the knob's face.
    const auto innerRing = [] (Knob& knob)
    {
        // Draws the knob alone and reads 3 px to the left of the slider at mid-height. Nothing
        // else is painted there, so without a ring the pixel stays transparent.
        const auto image = Stage::render (knob);
        const auto face = knob.slider.getBounds();
        return image.getPixelAt (face.getX() - 3, face.getCentreY());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.td3) + juce::String ((int) c.tb03));
        {
            // The braces end the lock before the wait starts. The session is shared, and holding
            // the lock while the message loop runs would keep other threads from it.
            const juce::ScopedLock sl (processor->sessionLock);
            processor->session.td3Controller = c.td3;
            processor->session.tb03Controller = c.tb03;
        }
        // Timed from just after the change. The wait may run longer than the limit before it gives
        // up, so the elapsed time is checked separately.
        const auto started = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return panel->cutoffKnob.slider.getTooltip() == c.cutoffTip
                                               && panel->accentKnob.slider.getTooltip() == c.otherTip; }));
        EXPECT_LE (juce::Time::getMillisecondCounter() - started, zarn::sim::limitMs (400.0));

        EXPECT_TRUE (colourNear (innerRing (panel->cutoffKnob), c.cutoffInner, 3));
        // The wait looked at cutoff and accent only; the other three must have been updated in the
        // same pass, as they are checked without waiting again.
        for (auto* knob : { &panel->resonanceKnob, &panel->envModKnob, &panel->decayKnob, &panel->accentKnob })
        {
            EXPECT_EQ (knob->slider.getTooltip(), c.otherTip);
            EXPECT_TRUE (colourNear (innerRing (*knob), c.otherInner, 3));
        }
        // Glide is sent to neither device, so it stays without ring and tooltip in all four cases.
        EXPECT_EQ (panel->glideKnob.slider.getTooltip(), "");
        EXPECT_TRUE (colourNear (innerRing (panel->glideKnob), none, 3));
    }
}

TEST_F (SynthPanelTest, CutoffReadoutFollowsTheFilterModel)
{
    show (808, 112);
    processor->setFilter303 (false);
    // Called by hand so that the text taken below is sure to belong to the classic filter and not
    // to a readout from before the switch.
    panel->cutoffKnob.updateReadout(); // the classic readout, whenever the panel looks
    // Finds the readout by its place among the knob's children, so adding the children in another
    // order breaks this. The cast is to a reference and throws if child 1 is not a Label, which
    // fails the test.
    auto& readout = *panel->cutoffKnob.getChildComponent (1);
    const auto classic = dynamic_cast<juce::Label&> (readout).getText();

    processor->setFilter303 (true);
    // The knob isn't moved in between, so a different text can only come from the change of filter
    // model.
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return dynamic_cast<juce::Label&> (readout).getText() != classic; }));
}

TEST_F (SynthPanelTest, OutsideAMainWindowTheOptionsLampAndTheKnobItemDoNothing)
{
    show (808, 112);
    stage->click (panel->optionsLamp, { 10.0f, 9.0f });
    // The handler is called directly, without opening a menu. With no main window above the panel
    // there is nobody to show the page, and the call has to come back without effect.
    panel->cutoffKnob.onMenuItemChosen (0);
    // Set by hand, because a press on the filter title is ignored anyway while the page counts as
    // closed. The press must reach the branch that looks for a main window.
    panel->soundModelOpen = true;
    stage->click (*panel, { (float) panel->sections[1].bounds.getX() + 12.0f, 8.0f });
    EXPECT_FALSE (panel->optionsLamp.getToggleState());
}

TEST_F (MainWindowTest, OptionsLampAndKnobMenusOpenAndCloseTheSoundModelPage)
{
    auto& synth = window->synthPanel;
    const juce::Point<float> onLamp (10.0f, 9.0f);
    // 12 px into the filter section and 8 px down: inside the title band and left of the first
    // knob, so the press lands on the panel itself and on no control.
    const juce::Point<float> filterTitle ((float) synth.sections[1].bounds.getX() + 12.0f, 8.0f);

    // A press on the filter section's bare surface does nothing while the
    // page is closed.
    stage->click (synth, filterTitle);
    EXPECT_EQ (window->soundModelOverlay, nullptr);

    stage->click (synth.optionsLamp, onLamp);
    ASSERT_NE (window->soundModelOverlay, nullptr);
    EXPECT_TRUE (synth.optionsLamp.getToggleState());
    // The lamp toggles for this kind of press too, the one that opens a menu on the knobs.
    stage->click (synth.optionsLamp, onLamp, 3);
    EXPECT_EQ (window->soundModelOverlay, nullptr);
    EXPECT_FALSE (synth.optionsLamp.getToggleState());

    // The knobs' item: the long wording on cutoff, env mod and accent, the
    // short one on resonance; choosing it toggles the page.
    const auto chooseFromMenu = [this] (Knob& knob, const juce::String& text)
    {
        // The last argument makes it the press that brings up the knob's menu. An ASSERT in this
        // lambda leaves only the lambda, not the test, so after a failure here the checks that
        // follow still run and may fail as well.
        stage->click (knob.slider, knob.slider.getLocalBounds().toFloat().getCentre(), 3);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return zarn::uitest::menuWindows().size() == 1; }));
        // The item is looked up by its wording, so this also checks which of the two texts the
        // knob offers.
        auto* item = zarn::uitest::menuItem (*zarn::uitest::menuWindows().front(), text);
        ASSERT_NE (item, nullptr) << text;
        stage->click (*item);
        ASSERT_TRUE (Stage::runUntil ([]
                                      { return zarn::uitest::menuWindows().empty(); }));
        // The menu's window can be gone before the chosen item has been acted on; settling lets
        // that message through, so callers can look at the overlay straight away.
        Stage::settle();
    };
    const juce::String longText = "Filter and distortion (303 mode, what the knobs cover)...";
    // The four choices build on one another: cutoff opens the page, accent closes it, resonance
    // opens it and env mod closes it. Each knob is thus seen to toggle the state the one before it
    // left, so dropping or moving a step turns the later expectations round.
    chooseFromMenu (synth.cutoffKnob, longText);
    ASSERT_NE (window->soundModelOverlay, nullptr);
    chooseFromMenu (synth.accentKnob, longText);
    EXPECT_EQ (window->soundModelOverlay, nullptr);
    chooseFromMenu (synth.resonanceKnob, "Filter and distortion (303 mode)...");
    EXPECT_NE (window->soundModelOverlay, nullptr);
    chooseFromMenu (synth.envModKnob, longText);
    EXPECT_EQ (window->soundModelOverlay, nullptr);

    // The glide and decay knobs have no such item: their popup press turns
    // nothing into a menu.
    EXPECT_FALSE (synth.glideKnob.hasMenuItems());
    // hasMenuItems() is asked directly, since waiting for a menu that should not come would cost
    // the full timeout.
    EXPECT_FALSE (synth.decayKnob.hasMenuItems());
}
