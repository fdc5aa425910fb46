// The page's commands: undo and redo (the hidden keys), clear, reset, reset
// one part, unlock, unlock every slot, and the actions behind the page's own
// controls and its children's hooks. Each reads the processor's state when it
// runs and writes only through the processor's operations; a change of the
// current slot is one undo step with a label that names the action.

#include "ui/pattern/PatternEditor.h"

#include "core/domain/Generators.h"
#include "processor/PluginProcessor.h"
#include "ui/kit/AskedIn.h"
#include "ui/kit/PanelDialog.h"

#include <cmath>

using namespace zarn::domain;

namespace
{
/** Extras with every band unset, no locks and no mutes. */
EditExtras blankExtras()
{
    return {};
}

// True only for a step locked in note, accent, slide, tie and octave together; a step with four of
// the five does not count as a whole step.
bool lockedInAllFive (const StepLocks& l, int step)
{
    return stepInSet (l.note, step) && stepInSet (l.accent, step) && stepInSet (l.slide, step) && stepInSet (l.tie, step)
           && stepInSet (l.octave, step);
}

} // namespace

//==============================================================================
// Clear, reset and unlock

// A clear or a reset empties the slot and ends its wait for a root: one
// action, one undo step, that a restore comes before or after.

void PatternEditor::clear()
{
    processor.changeCurrentSlotAsOneStep ("Clear",
                                          [this]
                                          {
                                              // Starts from the slot's own extras, so the octave
                                              // bands survive; only locks and mutes are emptied
                                              // below.
                                              auto extras = processor.currentExtras();
                                              extras.locks = {};
                                              extras.mutes = 0;
                                              processor.applyEdit (clearPattern (processor.getPattern()), extras, "Clear");
                                              processor.setScaleUnset (processor.getCurrentSlot(), false);
                                          });
}

void PatternEditor::resetAll()
{
    processor.changeCurrentSlotAsOneStep ("Reset",
                                          [this]
                                          {
                                              auto reset = clearPattern (processor.getPattern());
                                              // The cleared pattern still carries the old step
                                              // count and triplet, which is why both are set here
                                              // and not in clear().
                                              reset.stepCount = 16;
                                              reset.triplet = false;
                                              // Blank extras also drop the octave bands, which
                                              // clear() keeps.
                                              processor.applyEdit (reset, blankExtras(), "Reset");
                                              processor.setScaleUnset (processor.getCurrentSlot(), false);
                                          });
}

void PatternEditor::resetPart (Part part)
{
    // The lanes and the octave grid work from what they show.
    refresh();
    // Both are copies, taken after the refresh. The lane and octave branches below do not use
    // them, because those children make their own edits.
    const auto P = processor.getPattern();
    const auto E = processor.currentExtras();

    switch (part)
    {
        case Part::notes:
            processor.applyEdit (clearPattern (P), E, "Reset notes");
            break;
        case Part::accents:
            accentLane.clearLane();
            break;
        case Part::slides:
            slideLane.clearLane();
            break;
        case Part::ties:
            tieLane.clearLane();
            break;
        case Part::mutes:
            unlock (Unlock::mutes);
            break;
        case Part::octaves:
        {
            const auto lowest = octaveGrid.lowestBand();
            // Band 2 is the home row, held within the five bands from the lowest one shown. With a
            // lowest band of -1 the range is -1 to 3, with 0 it is 0 to 4, and both give 2.
            octaveGrid.setAllSteps (juce::jlimit (lowest, lowest + 4, 2), "Octaves to the home row");
            break;
        }
        case Part::locks:
        {
            auto unlocked = E;
            unlocked.locks = {};
            // With nothing locked no edit is sent, so the command adds no undo step that changes
            // nothing.
            if (unlocked != processor.currentExtras())
                processor.applyEdit (P, unlocked, "Reset locks");
            break;
        }
        case Part::stepCountAndTriplet:
        {
            auto straight = P;
            straight.stepCount = 16;
            straight.triplet = false;
            if (straight == P)
                break;
            processor.applyEdit (straight, "Reset step count and triplet");
            break;
        }
        default:
            break;
    }
}

// Clears the chosen part in a copy of the extras, then sends the copy with the pattern as it
// stands, so notes are never touched. Resetting the mutes and unlocking all slots also end up
// here.
void PatternEditor::unlock (Unlock kind)
{
    auto extras = processor.currentExtras();
    // A reference into the copy: what the cases clear through it is what gets compared and applied
    // at the end.
    auto& l = extras.locks;
    juce::String label;
    switch (kind)
    {
        case Unlock::notes:
            l.note = 0;
            label = "Unlock notes";
            break;
        case Unlock::octaves:
            l.octave = 0;
            label = "Unlock octaves";
            break;
        case Unlock::accents:
            l.accent = 0;
            label = "Unlock accents";
            break;
        case Unlock::slides:
            l.slide = 0;
            label = "Unlock slides";
            break;
        case Unlock::ties:
            l.tie = 0;
            label = "Unlock ties";
            break;
        case Unlock::wholeSteps:
            // Partly locked steps keep their locks: a step locked only in note and accent stays as
            // it is, while one locked in all five is released.
            for (int s = 0; s < 16; ++s)
                if (lockedInAllFive (l, s))
                    l.lockStep (s, false);
            label = "Unlock whole steps";
            break;
        case Unlock::mutes:
            extras.mutes = 0;
            label = "Unmute all steps";
            break;
        case Unlock::everything:
            l = {};
            extras.mutes = 0;
            label = "Unlock and unmute everything";
            break;
        default:
            // Leaves before the edit, so a label is always set by the time one is applied.
            return;
    }

    if (extras == processor.currentExtras())
        return;
    processor.applyEdit (processor.getPattern(), extras, label);
}

void PatternEditor::unlockAllSlots()
{
    PanelDialog::show (this,
                       "Unlock and unmute every slot?",
                       "Every lock and every mute in all 64 slots goes. In the slot you are editing this can be undone; in the others it cannot.",
                       { "Unlock all 64", "Cancel" },
                       [safe = juce::Component::SafePointer<PatternEditor> (this), asked = zarn::ui::AskedIn (processor)] (int answer)
                       {
                           // Answer 0 is the first key, "Unlock all 64"; any other answer changes
                           // nothing. The page may be gone by the time the answer comes, hence the
                           // safe pointer.
                           if (answer != 0 || safe == nullptr)
                               return;
                           // Every slot in one action of the session asked about.
                           auto& page = *safe;
                           asked.answer (&page,
                                         "Nothing unlocked",
                                         [&page]
                                         {
                                             const auto current = page.processor.getCurrentSlot();
                                             for (int slot = 0; slot < 64; ++slot)
                                             {
                                                 // The current slot is left to unlock() below, which
                                                 // goes through applyEdit and so can be undone. The
                                                 // other slots are written directly, as the question
                                                 // warned.
                                                 if (slot == current)
                                                     continue;
                                                 page.processor.setStepLocks (slot, {});
                                                 page.processor.setStepMutes (slot, StepSet { 0 });
                                             }
                                             page.unlock (Unlock::everything);
                                         });
                       });
}

//==============================================================================
// The page's own controls and its children's hooks

void PatternEditor::setStepCount()
{
    const auto n = (int) stepsSlider.getValue();
    const auto before = processor.getPattern();
    // Zero or less is ignored, not raised to 1, and a slider that merely shows the present count
    // sends no edit.
    if (n <= 0 || n == before.stepCount)
        return;
    auto changed = before;
    changed.stepCount = juce::jlimit (1, 16, n);
    processor.applyEdit (changed, "Set step count to " + juce::String (n));
}

void PatternEditor::toggleTriplet()
{
    const auto before = processor.getPattern();
    auto changed = before;
    // Flips the processor's value and not the lamp's, so a lamp that is out of step cannot turn
    // the command round.
    changed.triplet = ! before.triplet;
    processor.applyEdit (changed, before.triplet ? "Triplet off" : "Triplet on");
}

void PatternEditor::setClockOut()
{
    // Unlike the triplet, this takes the lamp's own state, so the lamp must already have toggled
    // when it runs.
    processor.setClockOut (clockOutLamp.getToggleState());
}

void PatternEditor::showMidiFlyout()
{
    unitStrip.showFlyout (UnitStrip::Flyout::midi);
}

void PatternEditor::toggleOctaveBand (int band)
{
    if (band < -1 || band > 4)
        return;
    auto settings = toolsPanel.settings;
    // Bands -1 to 4 sit in bits 0 to 5. Toggling band 2 flips bit 3: 0x3f becomes 0x37.
    settings.randomOctaves = (std::uint8_t) (settings.randomOctaves ^ (1u << (band + 1)));
    if ((settings.randomOctaves & 0x3f) == 0)
        return; // one band always stays allowed

    processor.setEditorSettings (settings);
    // The panel takes back what the processor now holds before it rebases or regenerates, so both
    // work from the new bands.
    toolsPanel.showSettings (processor.getEditorSettings());

    if (toolsPanel.setOnlyHeld())
    {
        // Set only: the pattern stays and becomes the randomiser's base.
        toolsPanel.rebase();
        toolsPanel.updateEnablement();
    }
    else
    {
        toolsPanel.regenerate (false);
    }
}

// Moves each playable note to a random allowed octave, keeping its note name. It tries up to 24
// seeds and applies the first result that differs from the pattern; if none does, nothing is
// edited.
void PatternEditor::randomizeOctaves()
{
    const auto P = processor.getPattern();
    const auto root = juce::jlimit (0, 11, toolsPanel.settings.scaleRoot);
    const auto allowed = toolsPanel.settings.randomOctaves;
    const auto n = std::max (1, std::min (P.stepCount, 16));

    std::optional<Pattern> result;
    for (int attempt = 0; attempt < 24 && ! result.has_value(); ++attempt)
    {
        const auto seed = (u64) juce::Random::getSystemRandom().nextInt64();
        // Each attempt starts again from the untouched pattern, so a failed one leaves nothing
        // behind.
        auto q = played (P);
        for (int i = 0; i < n; ++i)
        {
            auto& r = q[(size_t) i];
            const auto p = r.pitch & 0x7f;
            if (r.kind != Played::note || p > 48)
                continue;
            // The distance above the root, 0 to 11. The floored modulo matters below the root:
            // pitch 1 with root 2 gives 11, where % would give -1.
            const auto c = floorMod (p - root, 12);
            std::vector<int> candidates;
            // Keeps the allowed bands whose pitch lands within 0 to 48. With root 2 and c 11 the
            // pitches are 1, 13, 25, 37, 49 and 61, so only bands -1 to 2 can qualify.
            for (int k = -1; k <= 4; ++k)
                if (((allowed >> (k + 1)) & 1u) != 0 && root + c + 12 * k >= 0 && root + c + 12 * k <= 48)
                    candidates.push_back (k);
            // No allowed band can hold this note, so it keeps its pitch.
            if (candidates.empty())
                continue;
            const auto m = (int) candidates.size();
            const auto u = hashUnit (seed, (u64) (16 * i + salts::octave));
            // Scales the hash to an index: 4 candidates and 0.6 give floor(2.4) = 2, the third
            // one. The min keeps the index in range should the product reach m.
            const auto j = std::min ((int) std::floor (m * u), m - 1);
            r.pitch = (u8) (root + c + 12 * candidates[(size_t) j]);
        }

        const auto N = packPlayed (P, q);
        const auto C = processor.getPattern();
        const auto slot = juce::jlimit (0, 63, processor.getCurrentSlot());
        const auto kept = keepLocked (C, N, processor.getStepLocks (slot), effectiveBands (C, processor.getStepOctaves (slot), root), root);
        // The test comes after the locks are applied, so an attempt that changed only locked steps
        // counts as no change and another seed is tried.
        if (kept != P)
            result = kept;
    }
    if (! result.has_value())
        return;
    processor.applyEdit (*result, "Randomize octaves");
}

void PatternEditor::toggleFold()
{
    // Folding is an editor setting, so it goes through setEditorSettings and makes no pattern
    // edit.
    auto settings = processor.getEditorSettings();
    settings.foldScale = ! settings.foldScale;
    processor.setEditorSettings (settings);
}

void PatternEditor::clearWithOctaves()
{
    processor.changeCurrentSlotAsOneStep ("Clear, octaves too",
                                          [this]
                                          {
                                              // Between clear() and resetAll(): the bands go along
                                              // with locks and mutes, but the step count and
                                              // triplet stay.
                                              processor.applyEdit (clearPattern (processor.getPattern()), blankExtras(), "Clear, octaves too");
                                              processor.setScaleUnset (processor.getCurrentSlot(), false);
                                          });
}
