// The effects panel: where everything goes at its own size and on the card,
// its controls and parameters following each other, the 303 distortion lamp,
// the all-effects lamp, reset and the loaded preset's name.

#include "SoundFixture.h"

#include "engine/ParamIds.h"
#include "engine/presets/FactoryPresets.h"
#include "ui/sound/EffectsPanel.h"

namespace id = zarn::params::id;
using zarn::uitest::automate;
using zarn::uitest::HostGestures;
using zarn::uitest::plainValue;
using zarn::uitest::Stage;

using EffectsPanelTest = zarn::uitest::PanelTest<EffectsPanel>;
using Rect = juce::Rectangle<int>;

namespace
{
const juce::Point<float> onLamp (10.0f, 11.0f);

// Looks at direct children in child order; a knob nested inside another component is not found,
// and children of other types fail the cast and are skipped.
std::vector<Knob*> knobsOf (juce::Component& c)
{
    std::vector<Knob*> knobs;
    for (auto* child : c.getChildren())
        if (auto* knob = dynamic_cast<Knob*> (child))
            knobs.push_back (knob);
    return knobs;
}
} // namespace

// The top bar is packed from the right: at 892 the close key starts at 892 - 16 - 28 = 848, reset
// at 848 - 8 - 64 = 776, and so on to the label at 424. The body is 366 + 16 + 478 = 860 wide and
// centred, so it starts at (892 - 860) / 2 = 16, or at (1096 - 860) / 2 = 118 on the card.
TEST_F (EffectsPanelTest, LaysOutTheTopBarAndACentredBodyAtItsOwnSizeAndOnTheCard)
{
    struct Case
    {
        int w;
        Rect close, reset, presets, label, dist, delay, eq, type;
        int driveX;
    };
    const Case cases[] = {
        { 892, { 848, 9, 28, 26 }, { 776, 9, 64, 26 }, { 692, 9, 76, 26 }, { 424, 9, 260, 26 }, { 16, 44, 366, 122 }, { 398, 44, 478, 122 }, { 16, 174, 860, 122 }, { 19, 117, 150, 26 }, 172 },
        { 1096, { 1052, 9, 28, 26 }, { 980, 9, 64, 26 }, { 896, 9, 76, 26 }, { 628, 9, 260, 26 }, { 118, 44, 366, 122 }, { 500, 44, 478, 122 }, { 118, 174, 860, 122 }, { 121, 117, 150, 26 }, 274 },
    };
    // Read before the first setSize below, which would replace the size the panel came with.
    EXPECT_EQ (panel->getWidth(), 892);
    EXPECT_EQ (panel->getHeight(), 306);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        panel->setSize (c.w, 306);
        EXPECT_EQ (panel->closeKey.getBounds(), c.close);
        EXPECT_EQ (panel->resetKey.getBounds(), c.reset);
        EXPECT_EQ (panel->presetsKey.getBounds(), c.presets);
        EXPECT_EQ (panel->presetLabel.getBounds(), c.label);
        EXPECT_EQ (panel->distArea, c.dist);
        EXPECT_EQ (panel->delayArea, c.delay);
        EXPECT_EQ (panel->eqArea, c.eq);
        EXPECT_EQ (panel->distType.getBounds(), c.type);
        EXPECT_EQ (panel->title.getBounds(), Rect (12, 9, 134, 26));
        // The drive knob starts three pixels right of the type box: 19 + 150 + 3 = 172. Three
        // knobs of 70 then end at 382, the right edge of the distortion area (16 + 366), and their
        // foot at 64 + 102 = 166 is the area's foot.
        const int knobX[] = { c.driveX, c.driveX + 70, c.driveX + 140 };
        const Knob* dist[] = { &panel->drive, &panel->tone, &panel->distMix };
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (dist[i]->getBounds(), Rect (knobX[i], 64, 70, 102));
        // The 303 lamp sits at the right end of the distortion heading.
        EXPECT_EQ (panel->mode303.getRight(), c.dist.getRight() - 6);
        EXPECT_EQ (panel->mode303.getY(), 42);
    }

    // A narrower panel shrinks the delay first; the distortion keeps 366.
    panel->setSize (700, 306);
    EXPECT_EQ (panel->distArea.getWidth(), 366);
    EXPECT_EQ (panel->delayArea.getWidth(), 700 - 16 - 366 - 16);
}

TEST_F (EffectsPanelTest, HoldsSeventeenKnobsEighteenTypesAndItsKeys)
{
    EXPECT_EQ (knobsOf (*panel).size(), 17u);
    // Item indexes start at 0, so the eighteenth is 17, the same number that selects "harmonic"
    // through the type parameter in the automation test below.
    ASSERT_EQ (panel->distType.getNumItems(), 18);
    EXPECT_EQ (panel->distType.getItemText (0), "soft clip");
    EXPECT_EQ (panel->distType.getItemText (17), "harmonic");
    EXPECT_EQ (panel->presetsKey.getButtonText(), "presets");
    EXPECT_EQ (panel->resetKey.getButtonText(), "reset");
    EXPECT_EQ (panel->closeKey.getButtonText(), "x");
    EXPECT_EQ (panel->title.getText(), "effects");

    // Nothing on the panel takes the keyboard focus: Escape is the overlay's.
    for (auto* c : panel->getChildren())
        EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName() << " " << typeid (*c).name();
    // A property that was not set reads as an empty string, so these checks also fail when a
    // control has lost its tag.
    EXPECT_EQ (panel->lowPass.getProperties()["midiTarget"].toString(), "param:fxDelayTone");
    EXPECT_EQ (panel->fxOn.getProperties()["midiName"].toString(), "effects on (bypass)");
}

TEST_F (EffectsPanelTest, ControlsMoveTheirParametersAndFollowAutomation)
{
    show (892, 306);

    const auto feedback = plainValue (*processor, id::fxDelayFeedback);
    const auto centre = panel->feedback.slider.getLocalBounds().toFloat().getCentre();
    // Screen y grows downwards, so -30 drags up, which must raise the value above the one read
    // before the drag.
    stage->drag (panel->feedback.slider, centre, centre.translated (0.0f, -30.0f));
    EXPECT_GT (plainValue (*processor, id::fxDelayFeedback), feedback);

    // Clicks are checked at once, without runUntil, so a lamp has to write its parameter within
    // the click. Both switches are expected to start off: one click must give 1.
    stage->click (panel->distOn, onLamp);
    EXPECT_EQ (plainValue (*processor, id::fxDistOn), 1.0f);
    stage->click (panel->pingPong, onLamp);
    EXPECT_EQ (plainValue (*processor, id::fxDelayPingPong), 1.0f);

    automate (*processor, id::fxDistType, 17.0f);
    automate (*processor, id::eqOn, 1.0f);
    automate (*processor, id::eqMidGain, -6.0f);
    // Automation may reach the controls later, so the three changes are awaited together; the
    // slider's value + 6.0 is near 0 once it shows -6.
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return panel->distType.getText() == "harmonic" && panel->eqLamp.getToggleState()
                                           && std::abs (panel->midGain.slider.getValue() + 6.0) < 0.01; }));

    // Drive, tone and mix return to their defaults on a double-click.
    const std::pair<Knob*, const char*> dist[] = { { &panel->drive, id::fxDrive }, { &panel->tone, id::fxDistTone }, { &panel->distMix, id::fxDistMix } };
    const float defaults[] = { 0.5f, 0.6f, 1.0f };
    for (int i = 0; i < 3; ++i)
    {
        // 0.1 differs from the three defaults, so the double-click has something to undo. The wait
        // below makes sure the slider already shows 0.1 when it is clicked.
        automate (*processor, dist[i].second, 0.1f);
        ASSERT_TRUE (Stage::runUntil ([&]
                                      { return std::abs (dist[i].first->slider.getValue() - 0.1) < 0.001; }));
        stage->doubleClick (dist[i].first->slider, dist[i].first->slider.getLocalBounds().toFloat().getCentre());
        EXPECT_NEAR (plainValue (*processor, dist[i].second), defaults[i], 0.001f) << dist[i].second;
    }
}

TEST_F (EffectsPanelTest, The303LampFollowsTheModelAndGreysPreFilter)
{
    processor->setDistortion303 (false);
    show (892, 306);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return ! panel->mode303.getToggleState() && panel->distPre.isEnabled(); }));

    stage->click (panel->mode303, onLamp);
    // One click must change the model, the lamp and the pre-filter switch together, as nothing
    // waits here; distPre is disabled while the 303 distortion is on.
    EXPECT_TRUE (processor->soundModel->distortion303.load());
    EXPECT_TRUE (panel->mode303.getToggleState());
    EXPECT_FALSE (panel->distPre.isEnabled());
    Stage::saveScreenshot (*panel, "effects-panel-303", 2.0f);

    // Switched elsewhere (the sound-model page, a preset): shown within a
    // quarter second.
    processor->setDistortion303 (false);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! panel->mode303.getToggleState() && panel->distPre.isEnabled(); },
                                  400));

    // A click reads the live state, not the lamp: with the model switched on
    // behind the panel's back, the click switches it off.
    processor->setDistortion303 (true);
    stage->click (panel->mode303, onLamp);
    // With the model on and the lamp possibly still dark, flipping the lamp's state would ask for
    // "on" and change nothing; negating the model's state gives "off".
    EXPECT_FALSE (processor->soundModel->distortion303.load());
    EXPECT_FALSE (panel->mode303.getToggleState());
}

// The lamp is the inverse of its parameter: lit means fxBypass is 0, dark means it is 1.
TEST_F (EffectsPanelTest, OnLampBypassesEverythingAndResetKeepsTheBypass)
{
    show (892, 306);
    HostGestures gestures (*processor, id::fxBypass);
    ASSERT_TRUE (panel->fxOn.getToggleState());

    stage->click (panel->fxOn, onLamp);
    EXPECT_EQ (plainValue (*processor, id::fxBypass), 1.0f);
    EXPECT_FALSE (panel->fxOn.getToggleState());
    EXPECT_EQ (gestures.begins, 1);
    automate (*processor, id::fxBypass, 0.0f);
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return panel->fxOn.getToggleState(); }));
    // Bypass is left at 1 so that a reset which cleared it would fail the check after the reset
    // click.
    stage->click (panel->fxOn, onLamp);

    // Drive, delay and the 303 model are moved off the state that reset must restore; otherwise
    // the checks after it could pass with no reset at all.
    automate (*processor, id::fxDrive, 0.9f);
    automate (*processor, id::fxDelayOn, 1.0f);
    processor->setDistortion303 (true);
    stage->click (panel->resetKey);
    EXPECT_NEAR (plainValue (*processor, id::fxDrive), 0.5f, 0.001f);
    EXPECT_EQ (plainValue (*processor, id::fxDelayOn), 0.0f);
    EXPECT_EQ (plainValue (*processor, id::fxBypass), 1.0f);
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return ! panel->mode303.getToggleState(); }));
}

TEST_F (EffectsPanelTest, ShowsTheLoadedEffectsOrEverythingPresetMarkedWhenChanged)
{
    using zarn::presets::Kind;
    show (892, 306);

    // back() needs a non-empty list. The auto makes a copy, so the preset stays valid even if the
    // list was a temporary.
    const auto effects = zarn::presets::factoryPresets (Kind::effects).back();
    processor->loadPreset (effects);
    ASSERT_TRUE (Stage::runUntil ([&]
                                  { return panel->presetLabel.getText() == effects.name; }));

    const auto centre = panel->time.slider.getLocalBounds().toFloat().getCentre();
    stage->drag (panel->time.slider, centre, centre.translated (0.0f, -40.0f));
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return panel->presetLabel.getText() == effects.name + " *"; }));

    const auto synth = zarn::presets::factoryPresets (Kind::synth).back();
    processor->loadPreset (synth);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return panel->presetLabel.getText().isEmpty(); }));

    // The label is empty at this point, so the wait cannot end on an old text; the exact match
    // also rules out a leftover " *".
    const auto everything = zarn::presets::factoryPresets (Kind::all).back();
    processor->loadPreset (everything);
    EXPECT_TRUE (Stage::runUntil ([&]
                                  { return panel->presetLabel.getText() == everything.name; }));
}
