// The randomiser behind the generator controls of the tools panel: the dials
// and lane amounts, the note weights and octave shares, randomize pattern,
// randomize notes, shuffle notes with its history, and evolve.
//
// Every pattern the randomiser shows is computed from its base (a pattern,
// settings and a seed) and the settings now, so moving a setting and moving
// it back shows the same pattern again. Seeds change only on a press or a
// re-base, never while a setting moves.

#include "ui/tools/ToolsPanel.h"

#include <utility>

using zarn::domain::Pattern;
using zarn::domain::Played;

namespace
{
// The step count is held to 1-16 before the loop, so a pattern with a count of 0 still has its
// first step looked at. Steps past the count are ignored even when they hold notes.
bool playsANote (const Pattern& p)
{
    const int n = juce::jlimit (1, 16, p.stepCount);
    const auto steps = zarn::domain::played (p);
    for (int i = 0; i < n; ++i)
        if (steps[(size_t) i].kind == Played::note)
            return true;
    return false;
}

} // namespace

// Reads the locks and octaves from the processor at the moment of the call, and works out the
// octave bands from `old`, not from the produced pattern. Callers that compare or store a result
// must do so after this merge, since the locks can change it. undoShuffle and backToBeforeEvolving
// skip it because they put back a whole earlier pattern.
ToolsPanel::Pattern ToolsPanel::keepSlotLocks (const Pattern& old, const Pattern& produced) const
{
    const auto extras = processor.currentExtras();
    const auto bands = zarn::domain::effectiveBands (old, extras.octaves, settings.scaleRoot);
    return zarn::domain::keepLocked (old, produced, extras.locks, bands, settings.scaleRoot);
}

juce::String ToolsPanel::dialsLabel() const
{
    return (randomMode || generatedMode) ? "Randomizer dials" : "Shape pattern";
}

// With both modes off, the next regenerate shapes basePattern, and since baseSettings now equals
// the current settings, later moves are measured from here. Setting lastProduced to the same
// pattern makes patternChanged take it as the randomiser's own and keep the shuffle history.
void ToolsPanel::rebase()
{
    randomMode = false;
    generatedMode = false;
    basePattern = processor.getPattern();
    baseSettings = randomPart();
    shapeSeed = freshSeed();
    lastProduced = basePattern;
    updateEnablement();
}

void ToolsPanel::patternChanged (const Pattern& shown)
{
    // Patterns are compared by value. The randomiser's own edits set lastProduced before they
    // reach the processor, so the change message finds them equal and the base survives. Anything
    // else replaces the base and ends the shuffle run.
    if (! lastProduced.has_value() || *lastProduced != shown)
    {
        shuffleHistory.clear();
        randomMode = false;
        generatedMode = false;
        basePattern = shown;
        baseSettings = randomPart();
        shapeSeed = freshSeed();
        lastProduced = shown;
    }

    // Tested apart from the randomiser: evolve sets evolveResult but not lastProduced, so its
    // result becomes a new base above while the evolve run goes on here.
    if (evolveResult.has_value() && *evolveResult != shown)
    {
        evolveStart.reset();
        evolveFrom.reset();
        evolveResult.reset();
    }

    if (shiftStart.has_value() && shiftResult.has_value() && *shiftResult != shown)
    {
        shiftStart.reset();
        shiftResult.reset();
    }

    updateEnablement();
}

// Recomputes from stored sources rather than from the last result, so small moves of a dial do not
// pile up. The mode chooses the source: the randomize template, the generated notes with shaping
// on top, or the plain base with shaping.
void ToolsPanel::regenerate (bool live)
{
    const auto random = randomPart();
    Pattern produced;

    if (randomMode)
    {
        produced = zarn::domain::randomise (randomTemplate, randomSeed, random, scale(), settings.weights);
    }
    else if (generatedMode)
    {
        const auto notes = useGenerate
                               ? zarn::domain::generateNotes (generatedBase, generatedSeed, scale(), settings.weights, generatedBands, settings.roots)
                               : zarn::domain::rerollNotes (generatedBase, generatedSeed, scale(), settings.weights, generatedBands, settings.roots);
        // The roots chance acts through the note generator, not the shaping.
        auto from = baseSettings;
        // Only this copy takes the current roots value. With both sides of the shaping equal in
        // roots, a turn of that knob is not applied twice, and baseSettings stays as it was
        // stored.
        from.roots = settings.roots;
        produced = zarn::domain::shapePattern (notes, shapeSeed, from, random, scale(), settings.weights);
    }
    else
    {
        produced = zarn::domain::shapePattern (basePattern, shapeSeed, baseSettings, random, scale(), settings.weights);
    }

    // The locks are merged against the pattern on screen now, not the stored base. lastProduced
    // has to be set before the processor is told, or patternChanged would take the result for a
    // foreign pattern and drop the base.
    const auto result = keepSlotLocks (processor.getPattern(), produced);
    lastProduced = result;

    if (live)
        processor.setPatternLive (dialGesture, result);
    else
        processor.applyEdit (result, dialsLabel());
    updateEnablement();
}

void ToolsPanel::randomMoved()
{
    if (updating)
        return;

    // The knob values are taken as they are, while the lane boxes count in percent: 25 in the
    // slides box becomes 0.25.
    settings.density = densityKnob.slider.getValue();
    settings.roots = rootsKnob.slider.getValue();
    settings.ties = tiesBox.getValue() / 100.0;
    settings.slides = slidesBox.getValue() / 100.0;
    settings.accents = accentsBox.getValue() / 100.0;
    applySettings();

    if (setOnlyHeld())
        rebase();
    else
        regenerate (gestureActive);
}

void ToolsPanel::gestureStart()
{
    gestureActive = true;
    beforeGesture = processor.getPattern();
    // Closes a gesture that is still open before a new id replaces it, since its id would
    // otherwise be lost.
    processor.endGesture (dialGesture);
    dialGesture = processor.beginGesture (dialsLabel());
}

void ToolsPanel::gestureEnd()
{
    gestureActive = false;
    // The exchange sets dialGesture to 0 while passing the old id on, so a late live write cannot
    // use a finished gesture. The label is worked out again here, from the mode in force at the
    // end of the turn.
    processor.endGesture (std::exchange (dialGesture, 0), dialsLabel());
}

//==============================================================================
// Note weights and octave shares

void ToolsPanel::boxGestureEnd (const juce::String& label)
{
    gestureActive = false;
    processor.endGesture (std::exchange (dialGesture, 0), label);
}

// Stores a percent value as a fraction, 40 as 0.4, for one degree or for every degree in the
// scale, then recomputes the pattern. `field` picks the array to write and, for the whole scale,
// the matching row of boxes.
void ToolsPanel::boxChanged (NumberBox& box, std::array<double, 12> zarn::EditorSettings::*field, int degree, int value, bool everyDegree)
{
    if (updating)
        return;

    auto& values = settings.*field;
    if (everyDegree)
    {
        // Degrees outside the scale keep their values.
        auto& boxes = field == &zarn::EditorSettings::weights ? weightBoxes : shareBoxes;
        for (int k = 0; k < 12; ++k)
        {
            // Bit k of the mask stands for degree k: a mask of 145 (1 + 16 + 128) lets degrees 0,
            // 4 and 7 through.
            if (((settings.scaleMask >> k) & 1) == 0)
                continue;
            values[(size_t) k] = value / 100.0;
            boxes[k]->setValue (value);
        }
    }
    else
    {
        values[(size_t) degree] = value / 100.0;
    }
    applySettings();

    // Live while the box is held or a controller moves it; a Ctrl press
    // reports its value before any drag opens a gesture, and what it changes
    // then is committed at once so that it can be undone.
    const bool live = (box.isMouseButtonDown() || box.isMidiTouched()) && gestureActive;
    if (setOnlyHeld())
        rebase();
    else
        regenerate (live);
}

//==============================================================================
// The keys

void ToolsPanel::randomizePattern()
{
    // The template is the pattern before the press, and stays so. Later dial moves run randomise
    // on it again with this same seed, so they vary this press instead of randomizing its result.
    randomSeed = freshSeed();
    randomTemplate = processor.getPattern();
    randomMode = true;
    generatedMode = false;

    const auto produced = zarn::domain::randomise (randomTemplate, randomSeed, randomPart(), scale(), settings.weights);
    const auto result = keepSlotLocks (processor.getPattern(), produced);
    lastProduced = result;
    processor.applyEdit (result, "Randomize");
    updateEnablement();
}

void ToolsPanel::generatePattern()
{
    rollNotes (processor.getPattern(), true);
}

void ToolsPanel::shuffleNotes()
{
    const auto before = processor.getPattern();
    // A pattern the randomiser did not make begins a new run, so undoShuffle cannot step back
    // across a hand edit.
    if (! lastProduced.has_value() || *lastProduced != before)
        shuffleHistory.clear();

    // Pushed before the notes are rolled, so undoShuffle can also return to a pattern without
    // notes. The 101st entry pushes the oldest one out.
    shuffleHistory.push_back (before);
    if (shuffleHistory.size() > shuffleHistoryLimit)
        shuffleHistory.erase (shuffleHistory.begin());

    // Without a played note there is nothing to reroll, so the press generates notes instead.
    if (! playsANote (before))
    {
        generatePattern();
        return;
    }

    rollNotes (before, false);
}

void ToolsPanel::rollNotes (const Pattern& before, bool generate)
{
    const auto bands = zarn::domain::effectiveBands (before, processor.currentExtras().octaves, settings.scaleRoot);

    auto result = before;
    std::uint64_t seed = 0;
    // Runs at least once and at most 24 times. The test looks at the result after the lock merge,
    // so a change that falls only on locked steps does not count. When no try differs, the last
    // one is still applied.
    for (int tries = 0; tries == 0 || (result == before && tries < noteTries); ++tries)
    {
        seed = freshSeed();
        const auto notes = generate ? zarn::domain::generateNotes (before, seed, scale(), settings.weights, bands, settings.roots)
                                    : zarn::domain::rerollNotes (before, seed, scale(), settings.weights, bands, settings.roots);
        result = keepSlotLocks (processor.getPattern(), notes);
    }

    // Stores what made this result (the pattern before, the last seed tried and the bands) so that
    // regenerate can make the same notes again. baseSettings is taken now, so shaping starts from
    // no difference.
    randomMode = false;
    generatedMode = true;
    useGenerate = generate;
    generatedBase = before;
    generatedSeed = seed;
    generatedBands = bands;
    baseSettings = randomPart();
    shapeSeed = freshSeed();
    lastProduced = result;

    processor.applyEdit (result, generate ? "Generate pattern" : "Shuffle notes");
    updateEnablement();
}

void ToolsPanel::undoShuffle()
{
    if (shuffleHistory.empty())
        return;

    // Copied out first, because pop_back destroys the entry.
    const auto previous = shuffleHistory.back();
    shuffleHistory.pop_back();

    // Marks the restored pattern as the randomiser's own, so patternChanged leaves the rest of the
    // history alone and the next call goes one shuffle further back.
    lastProduced = previous;
    randomMode = false;
    generatedMode = false;
    basePattern = previous;
    baseSettings = randomPart();

    processor.applyEdit (previous, "Undo shuffle");
    updateEnablement();
}

//==============================================================================
// Evolve

void ToolsPanel::evolve()
{
    const auto before = processor.getPattern();
    // evolveStart is set by the first press of a run only and is where backToBeforeEvolving
    // returns to. evolveFrom moves with each press and is what the evolve dial recomputes from.
    if (! evolveStart.has_value())
        evolveStart = before;
    evolveFrom = before;

    const auto once = [&]
    {
        evolveSeed = freshSeed();
        const auto evolved = zarn::domain::evolvePattern (before, evolveSeed, settings.evolve, settings.evolveKeepRoots, scale(), settings.weights);
        return keepSlotLocks (before, evolved);
    };

    auto result = once();
    // Up to eight more tries after the first, each with a fresh seed. At amount 0 an unchanged
    // pattern is accepted at once.
    for (int retries = 0; result == before && settings.evolve > 0.0 && retries < evolveRetries; ++retries)
        result = once();

    evolveResult = result;
    processor.applyEdit (result, "Evolve");
}

void ToolsPanel::evolveAmountMoved()
{
    if (updating)
        return;

    settings.evolve = evolveKnob.slider.getValue();
    applySettings();

    // The dial reworks the last press only while that press's result is still on screen. Otherwise
    // the new amount is just stored for the next press.
    if (! evolveFrom.has_value() || ! evolveResult.has_value() || processor.getPattern() != *evolveResult || setOnlyHeld())
        return;

    // The last press again, from the pattern it started from with its seed.
    const auto evolved = zarn::domain::evolvePattern (*evolveFrom, evolveSeed, settings.evolve, settings.evolveKeepRoots, scale(), settings.weights);
    // The locks are merged against the pattern the press started from, as evolve did, so the same
    // amount gives the same result again as long as the locks and other settings stay.
    const auto result = keepSlotLocks (*evolveFrom, evolved);
    evolveResult = result;

    if (evolveGesture)
        processor.setPatternLive (evolveGestureId, result);
    else
        processor.applyEdit (result, "Evolve amount");
}

void ToolsPanel::backToBeforeEvolving()
{
    if (! evolveStart.has_value())
        return;

    // Copied before the resets empty the optional. Clearing the run first makes the next evolve
    // press start a new one from the pattern shown then.
    const auto start = *evolveStart;
    evolveStart.reset();
    evolveFrom.reset();
    evolveResult.reset();
    processor.applyEdit (start, "Back to before evolving");
}

void ToolsPanel::keepRootsClicked()
{
    if (updating)
        return;
    // Only the setting changes. The pattern follows at the next evolve press or turn of the evolve
    // dial.
    settings.evolveKeepRoots = keepRootsLamp.getToggleState();
    applySettings();
}
