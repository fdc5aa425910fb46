// A randomized campaign around the slot rules: thousands of actions mixing
// edit gestures (begun, moved, released, cut short), slot changes from every
// source, undo and redo, one-shot edits, patterns from outside, the memory
// grid's operations, and the writes that make no undo step of their own (a
// lock clicked, a band set by an octave key, the page settling the bands its
// notes are heard in, a source marked), and now and then a saved state
// restored by the host or loaded by the user.
//
// After every action no slot has changed without an undo step of its own,
// a gesture still open on it, or the write without a step that the action
// made; an undo followed by a redo (and a redo followed by an undo) gives
// back the slot as it was, every field; after a restore every slot is what
// the state saved, every field, with no dump bytes, .seq header, undo step
// or open gesture of the session it replaced. At the end, each slot undone
// to its start (the start of the campaign, or the last restore) holds its
// first state in every field that only steps changed, and redone to its end
// it passes again every point the undo passed, every field, and ends as it
// was.
//
// The seed is printed; KELVANE_SLOT_SEED repeats a run and
// KELVANE_SLOT_ACTIONS sets its length (3000 by default).

#include "core/PatternText.h"
#include "harness/Stage.h"
#include "processor/PluginProcessor.h"
#include "state/AppFolders.h"
#include "support/Seed.h"
#include "support/SimulatedMidi.h"
#include "support/SlotTestAccess.h"
#include "support/SlotText.h"
#include "ui/unit/MemoryGrid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace
{
using kelvane::test::sameSlot;
using zarn::SlotFields;
using zarn::SlotValue;
using zarn::domain::Pattern;

/** The slots the campaign works on: few, so their histories grow long. */
constexpr int slotsInPlay = 6;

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

/** Whether a and b hold the same in every field but those of `skipped`. */
bool agreeBeside (const SlotValue& a, const SlotValue& b, SlotFields skipped)
{
    return ((unsigned) zarn::differingFields (a, b) & ~(unsigned) skipped) == 0;
}

class Campaign
{
public:
    explicit Campaign (unsigned seed) : random (seed) {}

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

    std::mt19937 random;
};

/** A write that makes no undo step of its own, as the pages make them: the
    field it sets, and the slot as it must be afterwards. */
struct PlainWrite
{
    int slot = -1;
    SlotFields field = SlotFields::none;
    SlotValue expected;
};

PlainWrite writeWithoutAStep (KelvaneAudioProcessor& p, Campaign& c)
{
    // The pages make them on the current slot; the processor takes any.
    const int slot = c.chance (80) ? p.getCurrentSlot() : c.pick (slotsInPlay);
    PlainWrite w { slot, SlotFields::none, p.getSlot (slot) };
    auto& v = w.expected;
    const int step = c.pick (16);

    switch (c.pick (4))
    {
        case 0: // a lock clicked (Alt+click on a note, a lock menu)
        {
            auto locks = v.locks;
            auto& set = c.chance (50) ? locks.note : locks.octave;
            set = (zarn::domain::StepSet) (set ^ (1u << step));
            v.locks = locks;
            w.field = SlotFields::locks;
            p.setStepLocks (slot, locks);
            break;
        }
        case 1: // an octave key on a rest, or the keys that move a band
        {
            auto bands = v.octaves;
            bands[(size_t) step] = (std::int8_t) (c.pick (5) - 1);
            v.octaves = bands;
            w.field = SlotFields::octaves;
            p.setStepOctaves (slot, bands);
            break;
        }
        case 2: // the page settles the bands its notes are heard in
        {
            auto bands = c.anyBands();
            v.octaves = bands;
            w.field = SlotFields::octaves;
            p.setHeardOctaves (slot, bands);
            break;
        }
        default: // a source marked: written to the unit, saved to a file, forgotten
        {
            const auto origin = (zarn::SessionState::Origin) c.pick (3);
            if (origin == zarn::SessionState::Origin::none)
                v.source.reset();
            else
                v.source = zarn::SessionState::SlotSource { origin, zarn::domain::withMutesAsRests (v.pattern, v.mutes) };
            w.field = SlotFields::source;
            p.setSlotSource (slot, origin);
            break;
        }
    }
    return w;
}

void runCampaign (unsigned seed, int actions)
{
    SCOPED_TRACE ("KELVANE_SLOT_SEED=" + std::to_string (seed));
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

    // Per slot: its first state (at the start, or after a restore), the
    // state last seen, its history's signature, and the fields written
    // without a step since its first state.
    std::array<SlotValue, slotsInPlay> first, seen;
    std::array<decltype (historySignature (*p, 0)), slotsInPlay> signatures;
    std::array<SlotFields, slotsInPlay> plainlyWritten {};
    const auto startFromHere = [&]
    {
        for (int s = 0; s < slotsInPlay; ++s)
        {
            first[(size_t) s] = seen[(size_t) s] = p->getSlot (s);
            signatures[(size_t) s] = historySignature (*p, s);
            plainlyWritten[(size_t) s] = SlotFields::none;
        }
    };
    startFromHere();

    int restores = 0, walks = 0;

    // Each slot undone to its start and redone to its end (at the end of the
    // campaign, and before a restore empties the histories).
    const auto walkEveryHistory = [&]
    {
        p->endAllGestures();
        std::array<SlotValue, slotsInPlay> last;
        for (int s = 0; s < slotsInPlay; ++s)
            last[(size_t) s] = p->getSlot (s);

        for (int s = 0; s < slotsInPlay; ++s)
        {
            SCOPED_TRACE ("slot " + std::to_string (s));
            p->selectSlot (s);

            // Undone to its start: every point on the way, newest first.
            std::vector<SlotValue> points { p->getSlot (s) };
            while (p->canUndo())
            {
                p->undo();
                points.push_back (p->getSlot (s));
            }
            const auto steps = points.size() - 1;
            EXPECT_TRUE (agreeBeside (points.back(), first[(size_t) s], plainlyWritten[(size_t) s]))
                << "after " << steps << " undo steps, in a field only steps changed: " << sameSlot (points.back(), first[(size_t) s]).message();

            // Redone to its end: the same points backwards, every field.
            for (std::size_t k = 1; k <= steps; ++k)
            {
                p->redo();
                ASSERT_TRUE (sameSlot (p->getSlot (s), points[steps - k])) << "redo " << k << " of " << steps;
            }
            EXPECT_TRUE (sameSlot (p->getSlot (s), last[(size_t) s])) << "after " << steps << " redo steps";
        }
        ++walks;
    };

    // States saved along the way, with what each says of the slots: all that
    // the slots held then but the dump bytes and the .seq header, which a
    // session does not keep.
    struct Saved
    {
        juce::MemoryBlock blob;
        int current = 0;
        std::array<SlotValue, slotsInPlay> slots;
    };
    std::vector<Saved> saves;

    const char* labels[] { "Move note", "Paint notes", "Resize note", "Draw note", "Accent on", "Mute", "Octave", "Shape pattern" };
    KelvaneAudioProcessor::GestureId gesture = 0;
    int gestureSlot = -1;
    std::array<int, 17> counts {};

    for (int i = 0; i < actions; ++i)
    {
        // Now and then the host saves, and now and then a host restores a
        // saved state or the user loads one ("Load a saved state...").
        if (c.chance (2))
        {
            Saved saved;
            p->getStateInformation (saved.blob);
            saved.current = p->getCurrentSlot();
            for (int s = 0; s < slotsInPlay; ++s)
            {
                saved.slots[(size_t) s] = p->getSlot (s);
                saved.slots[(size_t) s].dumpExtras.reset();
                saved.slots[(size_t) s].seqHeader.reset();
            }
            saves.push_back (std::move (saved));
        }
        if (! saves.empty() && c.chance (1))
        {
            walkEveryHistory();
            if (::testing::Test::HasFailure())
                return;
            // A gesture under way when the session is replaced.
            gesture = c.chance (50) ? p->beginGesture ("Paint notes") : 0;
            p->setPatternLive (gesture, c.anyPattern());
            ++restores;
            const auto& saved = saves[(size_t) c.pick ((int) saves.size())];
            if (c.chance (50))
                p->setStateInformation (saved.blob.getData(), (int) saved.blob.getSize());
            else
                ASSERT_TRUE (p->loadSavedState (saved.blob.getData(), (int) saved.blob.getSize()).isEmpty());

            ASSERT_EQ (p->getCurrentSlot(), saved.current);
            for (int s = 0; s < slotsInPlay; ++s)
            {
                ASSERT_TRUE (sameSlot (p->getSlot (s), saved.slots[(size_t) s])) << "slot " << s << " after restore " << restores << ", action " << i;
                ASSERT_TRUE (SlotTestAccess::history (*p, s).undo.empty() && SlotTestAccess::history (*p, s).redo.empty());
            }
            ASSERT_FALSE (p->isGestureOpen (gesture)) << "a gesture of the session replaced ends without a step";
            ASSERT_FALSE (p->setPatternLive (gesture, c.anyPattern())) << "and writes nothing more";
            gesture = 0;
            startFromHere();
            continue;
        }

        const int action = c.pick ((int) counts.size());
        ++counts[(size_t) action];
        const int slot = c.pick (slotsInPlay);
        std::optional<PlainWrite> plain;
        const auto where = [&]
        { return "action " + std::to_string (i) + " (kind " + std::to_string (action) + ")"; };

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
                ASSERT_EQ (written, open) << where();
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
            case 6: // undo, at times redone at once
            case 7: // redo, at times undone at once
            {
                const bool backwards = action == 6;
                const bool gestureWasOpen = p->isGestureOpen (gesture);
                const int c0 = p->getCurrentSlot();
                const auto before = p->getSlot (c0);
                const auto done = backwards ? p->undo() : p->redo();
                // A redo that ends a gesture first finds the redo stack
                // emptied by the gesture's step: nothing to take back.
                if (done.isNotEmpty() && c.chance (40) && (backwards || ! gestureWasOpen))
                {
                    ASSERT_FALSE ((backwards ? p->redo() : p->undo()).isEmpty()) << where();
                    ASSERT_TRUE (sameSlot (p->getSlot (c0), before)) << "after " << (backwards ? "undo and redo" : "redo and undo") << "; " << where();
                }
                break;
            }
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
                grid.dropOnto (slot, c.pick (slotsInPlay), (MemoryGrid::Drop) c.pick (3));
                break;
            default: // 13-16: a write that makes no step
                plain = writeWithoutAStep (*p, c);
                plainlyWritten[(size_t) plain->slot] = plainlyWritten[(size_t) plain->slot] | plain->field;
                break;
        }

        // No slot changed without a step of its own, unless a gesture is
        // still open on it (its end records the step) or the action wrote it
        // without a step, and then to exactly what it wrote.
        for (int s = 0; s < slotsInPlay; ++s)
        {
            const auto now = p->getSlot (s);
            const auto signature = historySignature (*p, s);
            const bool stepped = signature != signatures[(size_t) s];
            const bool underGesture = p->isGestureOpen (gesture) && gestureSlot == s;

            if (plain.has_value() && plain->slot == s)
            {
                ASSERT_TRUE (sameSlot (now, plain->expected)) << "a write without a step of slot " << s << "; " << where();
                // A gesture open on the slot ends first, with its own step;
                // the write itself makes none.
                if (stepped)
                {
                    ASSERT_EQ (std::get<0> (signature), std::get<0> (signatures[(size_t) s]) + 1) << where();
                }
            }
            else if (now != seen[(size_t) s] && ! stepped && ! underGesture)
            {
                FAIL() << "slot " << s << " changed with no undo step of its own; " << where();
            }
            seen[(size_t) s] = now;
            signatures[(size_t) s] = signature;
        }
    }

    walkEveryHistory();
    std::cout << "actions by kind:";
    for (auto n : counts)
        std::cout << ' ' << n;
    std::cout << ", restores " << restores << ", walks through every history " << walks << '\n';

    p.reset();
    zarn::folders::support().deleteRecursively();
}
} // namespace

TEST (SlotCampaign, NoSlotChangesWithoutItsOwnStepAndUndoAndRedoGiveBackEveryField)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_SLOT_SEED", 20260521u);
    const auto actions = actionsFromEnvironment();
    // Three runs from the seed: each prints its own.
    for (unsigned k = 0; k < 3; ++k)
    {
        runCampaign (seed + k, actions);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}
