// A randomized campaign around the slot rule: thousands of actions mixing
// edit gestures (begun, moved, released, cut short), slot changes from every
// source, undo and redo, one-shot edits, patterns from outside and the
// memory grid's operations. After every action no slot has changed without
// an undo step of its own (or a gesture still open on it) and each slot is
// what its history's newest step says; at the end,
// undoing each slot to its start gives back its first state, every field,
// and redoing gives back the end state.
//
// The seed is printed; KELVANE_SLOT_SEED repeats a run and
// KELVANE_SLOT_ACTIONS sets its length (3000 by default).

#include "core/PatternText.h"
#include "harness/Stage.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/SimulatedMidi.h"
#include "support/SlotTestAccess.h"
#include "ui/unit/MemoryGrid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <tuple>

namespace
{
using zarn::domain::Pattern;

/** The slots the campaign works on: few, so their histories grow long. */
constexpr int slotsInPlay = 6;

std::uint64_t seedFromEnvironment()
{
    if (const char* text = std::getenv ("KELVANE_SLOT_SEED"))
        return (std::uint64_t) std::strtoull (text, nullptr, 10);
    return (std::uint64_t) juce::Time::currentTimeMillis();
}

int actionsFromEnvironment()
{
    if (const char* text = std::getenv ("KELVANE_SLOT_ACTIONS"))
        return std::max (1, std::atoi (text));
    return 3000;
}

/** What tells that a slot's history moved: both stacks' sizes and their
    newest steps, whole (an undo after a gesture can leave the sizes as they
    were, with another step on the redo stack). */
auto historySignature (KelvaneAudioProcessor& p, int slot)
{
    const auto& h = SlotTestAccess::history (p, slot);
    const zarn::SlotHistory::Step none;
    return std::tuple (h.undo.size(), h.redo.size(), h.undo.empty() ? none : h.undo.back(), h.redo.empty() ? none : h.redo.back());
}

class Campaign
{
public:
    explicit Campaign (std::uint64_t seed) : random (seed) {}

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); }
    bool chance (int percent) { return pick (100) < percent; }

    Pattern anyPattern()
    {
        Pattern p;
        for (auto& s : p.steps)
        {
            s.rest = chance (40);
            s.pitch = (std::uint8_t) (12 + pick (37));
            s.accent = chance (20);
            s.slide = chance (15);
            s.tie = ! s.rest && chance (15);
        }
        p.stepCount = (std::uint8_t) (chance (80) ? 16 : 1 + pick (16));
        p.triplet = chance (10);
        return p;
    }

    zarn::domain::Bands anyBands()
    {
        auto b = zarn::domain::unsetBands();
        for (auto& band : b)
            if (chance (60))
                band = (std::int8_t) (pick (5) - 1);
        return b;
    }

    zarn::domain::StepLocks anyLocks()
    {
        zarn::domain::StepLocks l;
        l.note = (zarn::domain::StepSet) pick (65536);
        l.accent = (zarn::domain::StepSet) pick (65536);
        return l;
    }

    std::mt19937_64 random;
};
} // namespace

TEST (SlotCampaign, NoSlotChangesWithoutItsOwnStepAndUndoReachesEveryFirstState)
{
    const auto seed = seedFromEnvironment();
    const auto actions = actionsFromEnvironment();
    std::cout << "KELVANE_SLOT_SEED=" << seed << " (" << actions << " actions)\n";

    zarn::folders::support().deleteRecursively();
    auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
    auto p = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
    MemoryGrid grid (*p);
    Campaign c (seed);

    // A start with something in most slots, then empty histories.
    for (int s = 0; s < slotsInPlay - 1; ++s)
    {
        p->setSlotPattern (s, c.anyPattern(), "start");
        p->setStepOctaves (s, c.anyBands());
        p->setStepMutes (s, (zarn::domain::StepSet) c.pick (65536));
        if (c.chance (50))
            p->setSlotSource (s, c.chance (50) ? zarn::SessionState::Origin::unit : zarn::SessionState::Origin::file);
        if (c.chance (50))
            p->noteDumpSourceFor (s, { 0, (std::uint8_t) s, 1, 2, 3, 4 });
        if (c.chance (50))
            p->setSlotScale (s, zarn::domain::Scale { c.pick (12), 0x0AB5 });
    }
    SlotTestAccess::clearHistories (*p);
    SlotTestAccess::setHistoryLimit (*p, 1000000);

    std::array<zarn::SlotValue, slotsInPlay> first, seen;
    std::array<decltype (historySignature (*p, 0)), slotsInPlay> signatures;
    for (int s = 0; s < slotsInPlay; ++s)
    {
        first[(size_t) s] = seen[(size_t) s] = p->getSlot (s);
        signatures[(size_t) s] = historySignature (*p, s);
    }

    const char* labels[] { "Move note", "Paint notes", "Resize note", "Draw note", "Accent on", "Mute", "Octave", "Shape pattern" };
    KelvaneAudioProcessor::GestureId gesture = 0;
    int gestureSlot = -1;
    std::array<int, 14> counts {};

    for (int i = 0; i < actions; ++i)
    {
        const int action = c.pick ((int) counts.size());
        ++counts[(size_t) action];
        const int slot = c.pick (slotsInPlay);
        switch (action)
        {
            case 0: // a gesture begins
            case 1:
                if (gesture == 0)
                {
                    gesture = p->beginGesture (labels[c.pick (8)]);
                    gestureSlot = p->getCurrentSlot();
                }
                break;
            case 2: // a step of it
            case 3:
            {
                const bool open = p->isGestureOpen (gesture);
                bool written;
                switch (c.pick (4))
                {
                    case 0:
                        written = p->setMutesLive (gesture, (zarn::domain::StepSet) c.pick (65536));
                        break;
                    case 1:
                        written = p->setOctavesLive (gesture, c.anyBands());
                        break;
                    case 2:
                        written = p->setLocksLive (gesture, c.anyLocks());
                        break;
                    default:
                        written = p->setPatternLive (gesture, c.anyPattern());
                        break;
                }
                ASSERT_EQ (written, open) << "seed " << seed << ", action " << i;
                break;
            }
            case 4: // released, or cut short by a closing page
                if (c.chance (70))
                    p->endGesture (gesture, "Released");
                else
                    p->endGesture (gesture);
                gesture = 0;
                break;
            case 5: // the slot changes
                switch (c.pick (4))
                {
                    case 0:
                        p->selectSlot (slot);
                        break;
                    case 1:
                        p->requestSlot (slot);
                        break;
                    case 2:
                        if (slot != p->getCurrentSlot())
                            SlotTestAccess::switchAtPatternEnd (*p, slot);
                        break;
                    default:
                        SlotTestAccess::requestFromNotes (*p, slot);
                        break;
                }
                break;
            case 6:
                p->undo();
                break;
            case 7:
                p->redo();
                break;
            case 8: // a one-shot edit of the current slot
                if (c.chance (50))
                    p->applyEdit (c.anyPattern(), "Randomize");
                else
                    p->applyEdit (c.anyPattern(), { c.anyBands(), c.anyLocks(), (zarn::domain::StepSet) c.pick (65536) }, "Move notes");
                break;
            case 9: // a pattern from outside, into any slot
                p->changeSlotAsOneStep (slot,
                                        "Read from unit",
                                        [&]
                                        {
                                            const auto pattern = c.anyPattern();
                                            p->noteArrivedWithoutScale (slot, pattern);
                                            p->setSlotPattern (slot, pattern, "Read from unit");
                                            p->noteDumpSourceFor (slot, { 0, (std::uint8_t) slot, 0, 0, 0, (std::uint8_t) c.pick (128) });
                                            p->setSlotSource (slot, zarn::SessionState::Origin::unit);
                                        });
                break;
            case 10:
                grid.copySlot (slot);
                if (c.chance (50))
                    grid.pasteInto (c.pick (slotsInPlay));
                break;
            case 11:
                if (c.chance (50))
                    grid.cutSlot (slot);
                else
                    grid.clearSlot (slot);
                break;
            case 12:
            case 13:
                grid.dropOnto (slot, c.pick (slotsInPlay), (MemoryGrid::Drop) c.pick (3));
                break;
        }

        // No slot changed without a step of its own, unless a gesture is
        // still open on it (its end records the step).
        for (int s = 0; s < slotsInPlay; ++s)
        {
            const auto now = p->getSlot (s);
            const auto signature = historySignature (*p, s);
            const bool stepped = signature != signatures[(size_t) s];
            const bool underGesture = p->isGestureOpen (gesture) && gestureSlot == s;
            if (now != seen[(size_t) s] && ! stepped && ! underGesture)
            {
                FAIL() << "slot " << s << " changed with no undo step of its own; seed " << seed << ", action " << i << " (kind " << action << ")";
            }
            // And the slot is exactly what its history says it is: the
            // newest undo step's after-state, else the next redo step's
            // before-state, else its first state.
            if (! underGesture)
            {
                const auto& h = SlotTestAccess::history (*p, s);
                const auto& told = ! h.undo.empty() ? h.undo.back().after : ! h.redo.empty() ? h.redo.back().before : first[(size_t) s];
                if (now != told)
                {
                    FAIL() << "slot " << s << " differs from what its history holds; seed " << seed << ", action " << i << " (kind " << action << ")";
                }
            }
            seen[(size_t) s] = now;
            signatures[(size_t) s] = signature;
        }
    }

    p->endAllGestures();
    std::array<zarn::SlotValue, slotsInPlay> last;
    for (int s = 0; s < slotsInPlay; ++s)
        last[(size_t) s] = p->getSlot (s);

    for (int s = 0; s < slotsInPlay; ++s)
    {
        SCOPED_TRACE ("slot " + std::to_string (s) + ", seed " + std::to_string (seed));
        p->selectSlot (s);
        int steps = 0;
        while (p->canUndo())
        {
            p->undo();
            ++steps;
        }
        EXPECT_EQ (p->getSlot (s), first[(size_t) s]) << "after " << steps << " undo steps";
        // As many redo steps as were undone: steps undone during the
        // campaign and never redone lie beyond the end state.
        for (int k = 0; k < steps; ++k)
            p->redo();
        EXPECT_EQ (p->getSlot (s), last[(size_t) s]) << "after " << steps << " redo steps";
    }

    std::cout << "actions by kind:";
    for (auto n : counts)
        std::cout << ' ' << n;
    std::cout << '\n';

    p.reset();
    zarn::folders::support().deleteRecursively();
}
