// Every learnable control of the main window, page by page, as the learn
// layer and the MIDI map find them: each page's controls carry their targets,
// a right-click at a control's middle finds that very control, the MIDI map
// offers every showing one that reaches below its bar, and a click at its
// middle picks it. With the effects card open its controls join the list.

#include "PresetsFixture.h"

#include "ui/kit/MidiLearn.h"

#include <set>

namespace
{
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;

class LearnTargets : public PresetsWindowTest
{
protected:
    /** The showing learnable controls of the window, by target. */
    std::multimap<juce::String, juce::Component*> showingControls()
    {
        juce::Array<juce::Component*> all;
        zarn::ui::midi::collect (*window, all);
        std::multimap<juce::String, juce::Component*> showing;
        for (auto* c : all)
            if (c->isShowing())
                showing.emplace (c->getProperties()[zarn::ui::midi::targetProperty].toString(), c);
        return showing;
    }

    static std::set<juce::String> targetsOf (const std::multimap<juce::String, juce::Component*>& controls)
    {
        std::set<juce::String> out;
        for (const auto& [target, c] : controls)
            out.insert (target);
        return out;
    }

    /** The controls the learn layer finds at their own middles. */
    void expectTheCatcherFindsEach (const std::multimap<juce::String, juce::Component*>& controls)
    {
        auto& catcher = window->learnCatcher;
        for (const auto& [target, c] : controls)
        {
            const auto middle = catcher.getLocalPoint (c, c->getLocalBounds().getCentre());
            EXPECT_EQ (catcher.controlAt (middle), c) << target;
        }
    }
};

/** The targets each page shows, by page. */
std::set<juce::String> expectedOfThePages()
{
    const char* pages[] = {
        // synth panel
        "param:waveform=0 param:waveform=1 param:oscRetrigger param:outInvert param:glide param:cutoff "
        "param:resonance param:envAmount param:decay param:accent param:level",
        // monitor strip
        "param:previewOn ui:fx.open param:kickOn param:kickStyle=0 param:kickStyle=1 param:kickDecay param:kickLevel",
        // preset bar
        "ui:presets.previous ui:presets.next ui:pattern.undo ui:pattern.redo",
        // unit strip
        "ui:unit.td3.pattern ui:unit.td3.bank ui:unit.tb03.pattern ui:unit.tb03.bank",
        // octave grid and lanes (the tools panel's amount boxes stand in the lanes)
        "ui:octaves.randomize ui:octaves.up ui:octaves.down ui:tools.reroll.accents ui:tools.reroll.slides "
        "ui:tools.reroll.ties ui:tools.accents ui:tools.slides ui:tools.ties",
        // tools panel
        "ui:tools.scale ui:tools.root ui:tools.fold ui:tools.global ui:tools.snap ui:tools.transpose ui:tools.shiftLeft "
        "ui:tools.shiftRight ui:tools.shiftDown ui:tools.shiftUp ui:tools.revert ui:tools.byDegree ui:tools.randomize "
        "ui:tools.randomizeNotes ui:tools.generate ui:tools.density ui:tools.roots ui:tools.evolve ui:tools.evolveAmount "
        "ui:tools.evolveKeepRoots",
    };
    std::set<juce::String> expected;
    for (const auto* page : pages)
        for (const auto& target : juce::StringArray::fromTokens (page, " ", {}))
            expected.insert (target);
    for (int k = 0; k < 12; ++k)
        for (const auto* twelve : { "ui:tools.note", "ui:tools.weight", "ui:tools.octaveShare" })
            expected.insert (twelve + juce::String (k));
    return expected;
}

} // namespace

TEST_F (LearnTargets, EveryControlOfThePagesIsFoundByTheLearnLayerAndTheMidiMap)
{
    const auto showing = showingControls();
    const auto shown = targetsOf (showing);
    for (const auto& target : expectedOfThePages())
        EXPECT_EQ (shown.count (target), 1u) << target;

    // The keys that are never shown are still there for mapped controllers.
    juce::Array<juce::Component*> all;
    zarn::ui::midi::collect (*window, all);
    std::set<juce::String> hidden;
    for (auto* c : all)
        if (! c->isShowing())
            hidden.insert (c->getProperties()[zarn::ui::midi::targetProperty].toString());
    for (const auto* target : { "ui:unit.read", "ui:unit.send", "ui:lanes.reset.accents", "ui:lanes.reset.slides", "ui:lanes.reset.ties" })
        EXPECT_EQ (hidden.count (target), 1u) << target;

    expectTheCatcherFindsEach (showing);

    // The MIDI map offers every showing control that reaches below its bar,
    // and a click at a control's middle picks that control.
    window->showMidiMap();
    ASSERT_NE (window->midiMapOverlay, nullptr);
    auto& map = *window->midiMapOverlay;
    std::set<juce::String> offered;
    for (const auto& t : map.targets())
    {
        offered.insert (t.target);
        const auto picked = map.targetAt (t.bounds.getCentre());
        ASSERT_TRUE (picked.has_value()) << t.target;
        EXPECT_EQ (picked->target, t.target) << "at the middle of " << t.name;
    }
    for (const auto& [target, c] : showing)
    {
        const auto bottom = map.getLocalArea (c, c->getLocalBounds()).getBottom();
        EXPECT_EQ (offered.count (target) == 1, bottom > map.bar.getBottom()) << target;
    }
    Stage::saveScreenshot (*window, "presets-midi-map-targets");
    map.close();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return window->midiMapOverlay == nullptr; }));
}

TEST_F (LearnTargets, TheEffectsCardsControlsJoinWhileItIsOpen)
{
    window->showEffects();
    ASSERT_NE (window->effectsOverlay, nullptr);
    std::set<juce::String> effects;
    for (const auto& id : juce::StringArray::fromTokens ("fxDrive fxDistTone fxDistMix fxDelayTime fxDelayFeedback fxDelayMix "
                                                         "fxDelayHighPass fxDelayTone eqLowCut eqLowShelfFreq eqLowShelfGain eqMidFreq "
                                                         "eqMidGain eqMidQ eqHighShelfFreq eqHighShelfGain eqHighCut eqOn fxDistOn fxDelayOn "
                                                         "fxDelayPingPong fxDistPre fxDistType fxBypass",
                                                         " ",
                                                         {}))
        effects.insert ("param:" + id);

    std::multimap<juce::String, juce::Component*> onTheCard;
    for (const auto& [target, c] : showingControls())
        if (window->effectsOverlay->isParentOf (c))
            onTheCard.emplace (target, c);
    EXPECT_EQ (targetsOf (onTheCard), effects);
    expectTheCatcherFindsEach (onTheCard);

    window->showMidiMap();
    ASSERT_NE (window->midiMapOverlay, nullptr);
    std::set<juce::String> offered;
    for (const auto& t : window->midiMapOverlay->targets())
        offered.insert (t.target);
    for (const auto& target : effects)
        EXPECT_EQ (offered.count (target), 1u) << target;
    window->midiMapOverlay->close();
    EXPECT_TRUE (Stage::runUntil ([this]
                                  { return window->midiMapOverlay == nullptr; }));
}
