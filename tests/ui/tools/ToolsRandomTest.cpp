// The randomiser under real input: dials turned away and back, locked steps
// against every generator, one undo step per drag, the shuffle history, and
// evolve with its amount and the way back.

#include "ToolsHost.h"

#include "core/PatternText.h"

using namespace zarn::uitest;
using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Pattern;
using zarn::domain::Played;

namespace
{
using Randomiser = ToolsTest;

const char* const riff = "24 27a 31 . 36s - 24 29 31 . 34a 36 - 24 . 27";

void typeInto (Stage& stage, Knob& knob, const juce::String& text)
{
    auto& readout = readoutOf (knob);
    stage.doubleClick (readout, readout.getLocalBounds().toFloat().getCentre());
    ASSERT_TRUE (readout.isBeingEdited());
    readout.getCurrentTextEditor()->selectAll();
    stage.type (text);
    stage.pressReturn();
    ToolsTest::settle();
}

/** Presses on a control, moves away by (dx, dy), comes back to where it
    pressed and lets go: one gesture that ends where it began. */
void dragAwayAndBack (Stage& stage, const juce::Component& c, float dx, float dy)
{
    const auto centre = c.getLocalBounds().toFloat().getCentre();
    stage.drag (c, centre, centre.translated (dx, dy), 4, false);
    for (int i = 3; i >= 0; --i)
        stage.moveTo (c, centre.translated (dx * (float) i / 4.0f, dy * (float) i / 4.0f));
    stage.release();
    ToolsTest::settle();
}

/** What a step plays, without the note-memory index that a re-pack moves. */
juce::String heard (const Played& p)
{
    if (p.kind != Played::note)
        return p.kind == Played::tie ? "-" : ".";
    return juce::String (p.pitch) + (p.accent ? "a" : "") + (p.slide ? "s" : "");
}

/** The degree above C of the first note, not on C and not among the
    skipped steps, that the pattern plays. */
int firstNoteDegree (const Pattern& p, zarn::domain::StepSet skipped)
{
    const auto steps = zarn::domain::played (p);
    for (int k = 0; k < 16; ++k)
        if (steps[(size_t) k].kind == Played::note && ! zarn::domain::stepInSet (skipped, k) && steps[(size_t) k].pitch % 12 != 0)
            return steps[(size_t) k].pitch % 12;
    ADD_FAILURE() << "no such note in " << textOf (p);
    return 1;
}

/** One drag that takes a box from its value down to 0. */
void dragToZero (Stage& stage, NumberBox& box)
{
    const auto from = box.getLocalBounds().toFloat().getCentre();
    stage.drag (box, from, from.translated (0.0f, 2.0f * (float) box.getValue() + 10.0f), 10);
    ToolsTest::settle();
}

} // namespace

TEST_F (Randomiser, ADialTurnedAwayAndBackGivesTheIdenticalPattern)
{
    processor->applyEdit (patternFrom (riff), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    const auto mine = processor->getPattern();
    const auto undoBefore = processor->undoDescription();

    // Own mode: density down shapes the user's pattern; back up, it returns.
    // The drag ends where it began: no undo step.
    dragAwayAndBack (stage, panel.densityKnob.slider, 0.0f, 60.0f);
    EXPECT_EQ (processor->getPattern(), mine);
    EXPECT_EQ (processor->undoDescription(), undoBefore);

    typeInto (stage, panel.densityKnob, "40");
    EXPECT_NE (processor->getPattern(), mine);
    EXPECT_EQ (processor->undoDescription(), "Shape pattern");
    typeInto (stage, panel.densityKnob, "100");
    EXPECT_EQ (processor->getPattern(), mine);

    // Random mode: the die's pattern, reshaped by roots and a lane amount,
    // comes back when they come back.
    stage.click (panel.randomizeDie);
    settle();
    EXPECT_TRUE (panel.randomMode);
    EXPECT_EQ (processor->undoDescription(), "Randomize");
    const auto rolled = processor->getPattern();
    EXPECT_NE (rolled, mine);

    typeInto (stage, panel.rootsKnob, "90");
    EXPECT_NE (processor->getPattern(), rolled);
    EXPECT_EQ (processor->undoDescription(), "Randomizer dials");
    typeInto (stage, panel.rootsKnob, "12");
    EXPECT_EQ (processor->getPattern(), rolled);

    dragAwayAndBack (stage, panel.accentsBox, 0.0f, -40.0f);
    EXPECT_EQ (processor->getPattern(), rolled);
    EXPECT_EQ (panel.accentsBox.getValue(), 2);
    EXPECT_TRUE (panel.randomMode) << "settings moving keep the mode and the seed";
}

TEST_F (Randomiser, LockedStepsSurviveEveryGenerator)
{
    processor->applyEdit (patternFrom (riff), "Paint notes");
    zarn::domain::StepLocks locks;
    for (const int step : { 0, 1, 5, 10, 15 })
        locks.lockStep (step, true);
    processor->setStepLocks (0, locks);

    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    const auto original = zarn::domain::played (processor->getPattern());
    const auto degreeOfAnUnlockedNote = [&]
    { return firstNoteDegree (processor->getPattern(), locks.note); };

    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "randomize pattern", [&]
          { stage.click (panel.randomizeDie); } },
        { "density", [&]
          { typeInto (stage, panel.densityKnob, "60"); } },
        { "roots and a weight", [&]
          {
              // Roots off first, so that every note is the weights' choice.
              typeInto (stage, panel.rootsKnob, "0");
              dragToZero (stage, *panel.weightBoxes[(size_t) degreeOfAnUnlockedNote()]);
          } },
        { "randomize notes", [&]
          { stage.click (panel.generateDie); } },
        { "shuffle notes", [&]
          { stage.click (panel.shuffleKey); } },
        { "evolve", [&]
          {
              typeInto (stage, panel.evolveKnob, "100");
              stage.click (panel.evolveKey);
          } },
        // The lanes' dice, at full amounts so that every unlocked note moves.
        { "accents", [&]
          {
              panel.accentsBox.setValue (100);
              panel.accentsBox.onChange (100);
              panel.rerollFlags (2);
          } },
        { "slides", [&]
          {
              panel.slidesBox.setValue (100);
              panel.slidesBox.onChange (100);
              panel.rerollFlags (1);
          } },
        { "ties", [&]
          {
              panel.tiesBox.setValue (100);
              panel.tiesBox.onChange (100);
              panel.rerollFlags (0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = processor->getPattern();
        c.act();
        settle();

        EXPECT_NE (processor->getPattern(), before) << "the generator changed something";
        const auto now = zarn::domain::played (processor->getPattern());
        for (const int step : { 0, 1, 5, 10, 15 })
            EXPECT_EQ (heard (now[(size_t) step]), heard (original[(size_t) step])) << "step " << step + 1;
    }
}

TEST_F (Randomiser, EveryDragIsOneUndoStep)
{
    processor->applyEdit (patternFrom (riff), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host, { 40, 400 }); // room above for the lane amount's drag
    const auto mine = processor->getPattern();

    // A dial: many live steps, one undo step at the release.
    auto& knob = panel.densityKnob.slider;
    const auto centre = knob.getLocalBounds().toFloat().getCentre();
    stage.drag (knob, centre, centre.translated (0.0f, 190.0f), 8);
    settle();
    ASSERT_NE (processor->getPattern(), mine);
    EXPECT_EQ (processor->undoDescription(), "Shape pattern");
    processor->undo();
    EXPECT_EQ (processor->getPattern(), mine);
    EXPECT_EQ (processor->undoDescription(), "Paint notes");
    settle();
    typeInto (stage, panel.densityKnob, "100"); // an undo leaves the settings

    // A lane amount after a randomize: "Randomizer dials".
    stage.click (panel.randomizeDie);
    settle();
    const auto rolled = processor->getPattern();
    stage.drag (panel.slidesBox, { 20.0f, 11.0f }, { 20.0f, -150.0f }, 8);
    settle();

    ASSERT_NE (processor->getPattern(), rolled);
    EXPECT_EQ (processor->undoDescription(), "Randomizer dials");
    processor->undo();
    EXPECT_EQ (processor->getPattern(), rolled);
    EXPECT_EQ (processor->undoDescription(), "Randomize");
    settle();

    // The undo went back to a pattern the randomiser did not make: it shapes
    // that one now, where weights play no part (they are dimmed). A new roll,
    // then the weight of one of its notes down to 0: that note changes.
    EXPECT_FALSE (panel.randomMode);
    EXPECT_TRUE (panel.weightBoxes[0]->isEnabled());
    stage.click (panel.randomizeDie);
    settle();
    const auto again = processor->getPattern();
    auto& weight = *panel.weightBoxes[(size_t) firstNoteDegree (again, 0)];
    dragToZero (stage, weight);
    EXPECT_EQ (weight.getValue(), 0);
    ASSERT_NE (processor->getPattern(), again);
    EXPECT_EQ (processor->undoDescription(), "Note weights");
    processor->undo();
    EXPECT_EQ (processor->getPattern(), again);
}

TEST_F (Randomiser, CtrlOnAWeightSetsOnlyTheDegreesInTheScale)
{
    auto s = processor->getEditorSettings();
    s.scaleMask = 0x4A9; // minor pentatonic
    s.weights[1] = 0.5;
    processor->setEditorSettings (s);
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);

    EXPECT_FALSE (panel.weightBoxes[1]->isEnabled());
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.drag (*panel.weightBoxes[0], { 15.0f, 11.0f }, { 15.0f, 51.0f }, 6);
    stage.releaseKeys();
    settle();

    const auto weights = processor->getEditorSettings().weights;
    const int v = panel.weightBoxes[0]->getValue();
    EXPECT_LT (v, 100);
    for (int k = 0; k < 12; ++k)
        EXPECT_DOUBLE_EQ (weights[(size_t) k], ((0x4A9 >> k) & 1) != 0 ? v / 100.0 : (k == 1 ? 0.5 : 1.0)) << k;

    // A Ctrl press alone sets the group to the pressed box's value at once:
    // on a random line whose weights differ, that reshapes it, as a step of
    // its own.
    stage.click (panel.randomizeDie);
    settle();
    dragToZero (stage, *panel.weightBoxes[7]);
    const auto before = processor->getPattern();
    stage.holdKeys (juce::ModifierKeys::commandModifier);
    stage.click (*panel.weightBoxes[0]);
    stage.releaseKeys();
    settle();
    EXPECT_EQ (panel.weightBoxes[7]->getValue(), v);
    if (processor->getPattern() != before)
    {
        EXPECT_EQ (processor->undoDescription(), "Randomizer dials");
        processor->undo();
        EXPECT_EQ (processor->getPattern(), before);
    }
}

TEST_F (Randomiser, ShufflesStepBackOneByOneToTheNotesBeforeTheFirst)
{
    processor->applyEdit (patternFrom (riff), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);

    std::vector<Pattern> seen { processor->getPattern() };
    for (int i = 0; i < 5; ++i)
    {
        stage.click (panel.shuffleKey);
        settle();
        EXPECT_EQ (processor->undoDescription(), "Shuffle notes");
        seen.push_back (processor->getPattern());
    }
    EXPECT_EQ (panel.shuffleHistory.size(), 5u);

    // The rhythm, accents and slides stay; only the notes change.
    const auto first = zarn::domain::played (seen[0]);
    const auto last = zarn::domain::played (seen.back());
    for (size_t k = 0; k < 16; ++k)
    {
        EXPECT_EQ (last[k].kind, first[k].kind);
        EXPECT_EQ (last[k].accent, first[k].accent);
    }

    stage.holdKeys (juce::ModifierKeys::altModifier);
    for (int i = 4; i >= 0; --i)
    {
        stage.click (panel.shuffleKey);
        settle();
        EXPECT_EQ (processor->getPattern(), seen[(size_t) i]);
        EXPECT_EQ (processor->undoDescription(), "Undo shuffle");
    }
    const auto undoCount = processor->undoDescription();
    stage.click (panel.shuffleKey);
    settle();
    stage.releaseKeys();
    EXPECT_EQ (processor->getPattern(), seen[0]) << "a sixth Alt-click does nothing";
    EXPECT_TRUE (panel.shuffleHistory.empty());

    // A long run keeps the newest 100 earlier patterns.
    std::vector<Pattern> run { processor->getPattern() };
    for (int i = 0; i < 101; ++i)
    {
        panel.shuffleKey.onShuffle();
        settle();
        run.push_back (processor->getPattern());
    }
    ASSERT_EQ (panel.shuffleHistory.size(), 100u);
    EXPECT_EQ (panel.shuffleHistory.front(), run[1]);
    EXPECT_EQ (panel.shuffleHistory.back(), run[100]);

    // A hand edit ends the run.
    processor->applyEdit (patternFrom ("24 . 31"), "Paint notes");
    settle();
    EXPECT_TRUE (panel.shuffleHistory.empty());

    // Shuffle on rests only makes notes, and the rests can be stepped back to.
    processor->applyEdit (patternFrom (""), "Clear");
    settle();
    const auto rests = processor->getPattern();
    stage.click (panel.shuffleKey);
    settle();
    EXPECT_EQ (processor->undoDescription(), "Generate pattern");
    EXPECT_TRUE (panel.generatedMode);
    ASSERT_EQ (panel.shuffleHistory.size(), 1u);
    EXPECT_EQ (panel.shuffleHistory[0], rests);
}

TEST_F (Randomiser, EvolveAmountRedoesTheLastPressWithItsSeedAndAltClickGoesBack)
{
    processor->applyEdit (patternFrom (riff), "Paint notes");
    ToolsHost host (*processor);
    auto& panel = host.panel;
    Stage stage (host);
    const auto start = processor->getPattern();

    typeInto (stage, panel.evolveKnob, "30");
    stage.click (panel.evolveKey);
    settle();
    EXPECT_EQ (processor->undoDescription(), "Evolve");
    const auto afterFirst = processor->getPattern();
    stage.click (panel.evolveKey);
    settle();
    ASSERT_TRUE (panel.evolveFrom.has_value());
    EXPECT_EQ (*panel.evolveFrom, afterFirst);
    EXPECT_EQ (*panel.evolveStart, start);
    const auto seed = panel.evolveSeed;

    // Turned after a press, the amount redoes that press from its start
    // with its seed. The seed is the panel's own draw, and at some seeds
    // two amounts give the same pattern: the amount turned to is one whose
    // pattern differs from the press's, so that the redo shows.
    const auto afterSecond = processor->getPattern();
    const auto settings = processor->getEditorSettings();
    const auto evolvedAt = [&] (int percent)
    { return zarn::domain::evolvePattern (afterFirst, seed, percent / 100.0, settings.evolveKeepRoots, { settings.scaleRoot, settings.scaleMask }, settings.weights); };
    int amount = 100;
    for (const int percent : { 100, 80, 60, 45, 15 })
        if (evolvedAt (percent) != afterSecond)
        {
            amount = percent;
            break;
        }
    const auto expected = evolvedAt (amount);
    ASSERT_NE (expected, afterSecond) << "seed " << seed;
    typeInto (stage, panel.evolveKnob, juce::String (amount));
    EXPECT_EQ (processor->getPattern(), expected);
    EXPECT_EQ (processor->undoDescription(), "Evolve amount");
    EXPECT_EQ (panel.evolveSeed, seed);

    // Alt-click: back to before the first press.
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (panel.evolveKey);
    stage.releaseKeys();
    settle();
    EXPECT_EQ (processor->getPattern(), start);
    EXPECT_EQ (processor->undoDescription(), "Back to before evolving");
    EXPECT_FALSE (panel.evolveStart.has_value());

    // At 0 a press changes nothing and records nothing, but starts a run.
    typeInto (stage, panel.evolveKnob, "0");
    stage.click (panel.evolveKey);
    settle();
    EXPECT_EQ (processor->getPattern(), start);
    EXPECT_EQ (processor->undoDescription(), "Back to before evolving");
    EXPECT_TRUE (panel.evolveStart.has_value());
}

TEST_F (Randomiser, AltClicksOnTheDiceRunThePagesClearAndReset)
{
    ToolsHost host (*processor);
    Stage stage (host);
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (host.panel.randomizeDie);
    stage.click (host.panel.generateDie);
    stage.releaseKeys();
    EXPECT_EQ (host.resets, 1);
    EXPECT_EQ (host.clears, 1);

    // Without the page's hooks an Alt-click does nothing.
    host.panel.onResetPattern = nullptr;
    const auto before = processor->getPattern();
    stage.holdKeys (juce::ModifierKeys::altModifier);
    stage.click (host.panel.randomizeDie);
    stage.releaseKeys();
    settle();
    EXPECT_EQ (processor->getPattern(), before);
    EXPECT_FALSE (processor->canUndo());
}
