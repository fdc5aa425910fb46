// The shift keys of the tools panel (rotate, transpose, revert to the start
// of the run) and the lane dice's reroll of ties, slides or accents. Neither
// touches the randomiser: the change message that follows re-bases it.

#include "ui/tools/ToolsPanel.h"

#include "ui/tools/PlayedEdits.h"

void ToolsPanel::applyShift (int kind, int direction)
{
    const auto before = processor.getPattern();

    // A run goes on while the pattern is still what its last shift made.
    if (! shiftStart.has_value() || ! shiftResult.has_value() || *shiftResult != before)
        shiftStart = before;

    const int n = juce::jlimit (1, 16, before.stepCount);
    const auto steps = zarn::domain::played (before);
    std::optional<zarn::domain::PlayedSteps> moved;
    juce::String label;

    if (kind == 0)
    {
        moved = zarn::tools::rotate (steps, n, direction);
        label = direction > 0 ? "Shift right" : "Shift left";
    }
    else if (settings.byDegree)
    {
        moved = zarn::tools::transposeByDegree (steps, n, direction, scale());
        label = direction > 0 ? "Transpose up a degree" : "Transpose down a degree";
    }
    else
    {
        moved = zarn::tools::transposeBySemitone (steps, n, direction);
        label = direction > 0 ? "Transpose up" : "Transpose down";
    }

    const auto result = moved.has_value() ? zarn::domain::packPlayed (before, *moved) : before;
    shiftResult = result;
    processor.applyEdit (result, label);
    updateEnablement();
}

void ToolsPanel::revertShifts()
{
    if (! shiftStart.has_value())
        return;
    shiftResult = shiftStart;
    processor.applyEdit (*shiftStart, "Reset shifts");
    updateEnablement();
}

void ToolsPanel::rerollFlags (int flag)
{
    const double chance = flag == 0 ? settings.ties : (flag == 1 ? settings.slides : settings.accents);
    const auto before = processor.getPattern();
    const int n = juce::jlimit (1, 16, before.stepCount);

    auto result = before;
    for (int tries = 0; result == before && tries < flagTries; ++tries)
    {
        const auto placed = zarn::tools::placeFlag (zarn::domain::played (before), n, flag, chance, freshSeed());
        result = keepSlotLocks (processor.getPattern(), zarn::domain::packPlayed (before, placed));
    }

    const juce::String label = flag == 0 ? "Randomize ties" : (flag == 1 ? "Randomize slides" : "Randomize accents");
    processor.applyEdit (result, label);
}
