// A randomized campaign around the slot rules: thousands of actions mixing
// edit gestures (begun, moved, released, cut short), slot changes from every
// source, undo and redo, one-shot edits, patterns from outside and the
// answer to a pattern that waits for its root, the memory grid's operations,
// the tools panel's dice, shifts, root, scale and switches (in a slot's own
// scale and with one scale for every slot), the page settling the bands its
// notes are heard in, the writes that make no undo step of their own (a lock
// clicked, a band set by an octave key, a source marked), and now and then a
// saved state restored by the host or loaded by the user.
//
// A model of every slot's undo and redo stacks holds throughout:
// - an action makes at most one undo step in a slot (beside the step of a
//   gesture it ends), and a slot never changes without one, unless a
//   gesture is open on it or the action is a write without a step;
// - the step holds the slot as it stood before the action, whole (a
//   gesture's step: as it stood when the gesture began), and with one scale
//   for every slot, the scale before a root or scale change;
// - undo gives back the slot as the step holds it, every field of its
//   content and the facts (source, file data) the action changed, and redo
//   gives back the slot as it stood at the undo, the same way;
// - an edit made after an undo ends the redo stack; the settled bands and
//   the facts about the unit and the files do not;
// - after a restore every slot is what the state saved, every field, with no
//   open gesture of the session it replaced; a load by the user is one step
//   in every slot, which one undo takes back whole and a redo gives again
//   (its steps then forgotten, so that the model starts afresh).
// Before each restore and at the end, each slot is undone to its start and
// redone to its end under the same checks.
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
#include "ui/pattern/PatternEditor.h"
#include "ui/unit/MemoryGrid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

namespace
{
using kelvane::test::sameSlot;
using zarn::SlotFields;
using zarn::SlotValue;
using zarn::domain::Pattern;
using zarn::domain::Scale;

/** The slots the campaign works on: few, so their histories grow long. */
constexpr int slotsInPlay = 6;

int actionsFromEnvironment()
{
    if (const char* text = std::getenv ("KELVANE_SLOT_ACTIONS"))
        return std::max (1, std::atoi (text));
    return 3000;
}

bool contentDiffers (const SlotValue& a, const SlotValue& b)
{
    return contains (zarn::differingFields (a, b), zarn::contentFields);
}

class Random
{
public:
    explicit Random (unsigned seed) : engine (seed) {}

    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (engine); }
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

    std::mt19937 engine;
};

/** What the model expects of one slot's history. */
struct ModelStep
{
    SlotValue back;
    SlotFields facts = SlotFields::none;
    std::optional<Scale> shared;
};

struct SlotModel
{
    std::vector<ModelStep> undo, redo;
};

/** How an action may change a slot without a step of its own. */
enum class Plain
{
    none, // every change makes a step
    edit, // a write without a step: it ends the redo stack
    derived // the bands the notes are heard in: nothing new
};

class Campaign
{
public:
    Campaign (unsigned seed, KelvaneAudioProcessor& processor)
        : random (seed), p (processor), grid (processor), page (processor)
    {
        page.setSize (1096, 722);
    }

    void run (int actions);

private:
    //==============================================================================
    // The model's bookkeeping around one action

    struct Before
    {
        std::array<SlotValue, slotsInPlay> slots;
        std::array<std::size_t, slotsInPlay> undoSizes {}, redoSizes {};
        Scale shared;
        bool global = false;
        bool gestureOpen = false;
    };

    Before look()
    {
        Before b;
        for (int s = 0; s < slotsInPlay; ++s)
        {
            b.slots[(size_t) s] = p.getSlot (s);
            const auto& h = SlotTestAccess::history (p, s);
            b.undoSizes[(size_t) s] = h.undo.size();
            b.redoSizes[(size_t) s] = h.redo.size();
        }
        b.shared = SlotTestAccess::sharedScale (p);
        b.global = p.getEditorSettings().scaleGlobal;
        b.gestureOpen = p.isGestureOpen (gesture);
        return b;
    }

    /** The step of the gesture the action ended, when it changed its slot. */
    void gestureEnded (const Before& b)
    {
        if (! b.gestureOpen || p.isGestureOpen (gesture))
            return;
        const auto& now = b.slots[(size_t) gestureSlot];
        if (now != gestureStart)
        {
            auto& m = model[(size_t) gestureSlot];
            m.undo.push_back ({ gestureStart, zarn::differingFields (gestureStart, now) & zarn::factFields, std::nullopt });
            m.redo.clear();
            ++gestureSteps;
        }
        gesture = 0;
    }

    /** After an action other than undo and redo. `plain` names how the slot
        `plainSlot` may change without a step. */
    void follow (const Before& b, const std::string& where, Plain plain = Plain::none, int plainSlot = -1)
    {
        gestureEnded (b);
        const auto sharedNow = SlotTestAccess::sharedScale (p);
        const bool sharedStep = b.global && p.getEditorSettings().scaleGlobal && sharedNow != b.shared;

        for (int s = 0; s < slotsInPlay; ++s)
        {
            SCOPED_TRACE ("slot " + std::to_string (s) + ", " + where);
            const auto n = (size_t) s;
            auto& m = model[n];
            const auto& was = b.slots[n];
            const auto now = p.getSlot (s);
            const auto& h = SlotTestAccess::history (p, s);

            // The gesture's step, if any, is in the model already.
            const auto expectedBefore = m.undo.size();
            const auto made = (long) h.undo.size() - (long) expectedBefore;
            ASSERT_TRUE (made == 0 || made == 1) << "one action, one step: " << made;

            if (made == 1)
            {
                const ModelStep step { was, zarn::differingFields (was, now) & zarn::factFields, sharedStep ? std::optional (b.shared) : std::nullopt };
                m.undo.push_back (step);
                m.redo.clear();
                ++steps;
                sharedSteps += step.shared.has_value() ? 1 : 0;
                ASSERT_TRUE (sameSlot (h.undo.back().slot, was)) << "the step holds the slot as it stood before the action";
                ASSERT_EQ (h.undo.back().facts, step.facts);
                ASSERT_EQ (h.undo.back().shared, step.shared) << "the shared scale before a root or scale change";
            }
            else if (now != was)
            {
                const bool underGesture = p.isGestureOpen (gesture) && gestureSlot == s;
                const bool allowed = underGesture || (plain != Plain::none && plainSlot == s);
                ASSERT_TRUE (allowed) << "changed with no undo step of its own: " << sameSlot (now, was).message();
                // An edit after an undo ends the redo stack; what is derived
                // from the notes, and the facts, do not.
                if (contentDiffers (now, was) && plain != Plain::derived)
                {
                    redoEnded += m.redo.empty() ? 0 : 1;
                    m.redo.clear();
                }
            }

            ASSERT_EQ (h.undo.size(), m.undo.size());
            ASSERT_EQ (h.redo.size(), m.redo.size()) << "the redo stack as the model has it; " << sameSlot (now, was).message();
        }
    }

    /** An undo (or a redo) of the current slot, checked against the model. */
    void stepHistory (bool backwards, const std::string& where)
    {
        const auto b = look();
        const int c = p.getCurrentSlot();
        const auto done = backwards ? p.undo() : p.redo();
        gestureEnded (b);

        SCOPED_TRACE ((backwards ? "undo in slot " : "redo in slot ") + std::to_string (c) + ", " + where);
        auto& m = model[(size_t) c];
        auto& from = backwards ? m.undo : m.redo;
        auto& to = backwards ? m.redo : m.undo;
        const auto& was = b.slots[(size_t) c];

        if (from.empty())
        {
            ASSERT_TRUE (done.isEmpty());
            ASSERT_TRUE (sameSlot (p.getSlot (c), was));
            return;
        }

        ASSERT_FALSE (done.isEmpty());
        const auto step = from.back();
        from.pop_back();
        const auto expected = zarn::withFields (was, step.back, zarn::contentFields | step.facts);
        to.push_back ({ was, step.facts, step.shared.has_value() ? std::optional (b.shared) : std::nullopt });
        ++historySteps;

        ASSERT_TRUE (sameSlot (p.getSlot (c), expected)) << "the slot as the step holds it, whole";
        ASSERT_EQ (SlotTestAccess::sharedScale (p), step.shared.value_or (b.shared)) << "the shared scale with it";
        for (int s = 0; s < slotsInPlay; ++s)
        {
            const auto& h = SlotTestAccess::history (p, s);
            ASSERT_EQ (h.undo.size(), model[(size_t) s].undo.size()) << "slot " << s;
            ASSERT_EQ (h.redo.size(), model[(size_t) s].redo.size()) << "slot " << s;
        }
    }

    //==============================================================================
    // Actions

    /** The page's refresh, as a change message brings it: it settles the
        bands the notes are heard in. */
    void refreshPage (const std::string& where)
    {
        const auto b = look();
        page.refresh();
        follow (b, where, Plain::derived, p.getCurrentSlot());
    }

    void toolAction (const std::string& where)
    {
        // The tools act on what the page shows.
        refreshPage (where + ", before the tool");
        if (::testing::Test::HasFatalFailure())
            return;

        auto& tools = page.toolsPanel;
        const auto b = look();
        switch (random.pick (8))
        {
            case 0:
                tools.randomizeDie.onRoll();
                ++counts.dice;
                break;
            case 1:
                tools.generatePattern();
                ++counts.dice;
                break;
            case 2:
                tools.applyShift (random.pick (2), random.chance (50) ? 1 : -1);
                ++counts.shifts;
                break;
            case 3:
            case 4:
                tools.rootBox.setSelectedId (1 + random.pick (12), juce::sendNotificationSync);
                ++counts.roots;
                break;
            case 5:
            {
                static constexpr int scales[] { 1, 2, 3, 5, 9, 11, 16 };
                tools.scaleBox.setSelectedId (scales[random.pick ((int) std::size (scales))], juce::sendNotificationSync);
                ++counts.scales;
                break;
            }
            default:
            {
                LampButton* lamps[] { &tools.followRootLamp, &tools.snapLamp, &tools.globalLamp };
                auto* lamp = lamps[random.pick (3)];
                lamp->setToggleState (! lamp->getToggleState(), juce::dontSendNotification);
                lamp->onClick();
                ++counts.switches;
                break;
            }
        }
        follow (b, where);
    }

    /** A write that makes no undo step of its own, as the pages make them. */
    void writeWithoutAStep (const std::string& where)
    {
        const auto b = look();
        const int slot = random.chance (80) ? p.getCurrentSlot() : random.pick (slotsInPlay);
        if (slot >= slotsInPlay)
            return;
        const auto v = p.getSlot (slot);
        const int step = random.pick (16);

        switch (random.pick (3))
        {
            case 0: // a lock clicked (Alt+click on a note, a lock menu)
            {
                auto locks = v.locks;
                auto& set = random.chance (50) ? locks.note : locks.octave;
                set = (zarn::domain::StepSet) (set ^ (1u << step));
                p.setStepLocks (slot, locks);
                break;
            }
            case 1: // an octave key on a rest, or the keys that move a band
            {
                auto bands = v.octaves;
                bands[(size_t) step] = (std::int8_t) (random.pick (5) - 1);
                p.setStepOctaves (slot, bands);
                break;
            }
            default: // a source marked: written to the unit, saved to a file, forgotten
                p.setSlotSource (slot, (zarn::SessionState::Origin) random.pick (3));
                break;
        }
        ++counts.plain;
        follow (b, where, Plain::edit, slot);
    }

    void slotChange (int slot)
    {
        switch (random.pick (4))
        {
            case 0:
                p.selectSlot (slot);
                break;
            case 1:
                p.requestSlot (slot);
                break;
            case 2:
                if (slot != p.getCurrentSlot())
                    SlotTestAccess::switchAtPatternEnd (p, slot);
                break;
            default:
                SlotTestAccess::requestFromNotes (p, slot);
                break;
        }
    }

    /** Each slot undone to its start and redone to its end. */
    void walkEveryHistory()
    {
        for (int s = 0; s < slotsInPlay && ! ::testing::Test::HasFatalFailure(); ++s)
        {
            const auto b = look();
            p.endAllGestures();
            p.selectSlot (s);
            follow (b, "walk, to slot " + std::to_string (s));
            while (! model[(size_t) s].undo.empty() && ! ::testing::Test::HasFatalFailure())
                stepHistory (true, "walk back");
            while (! model[(size_t) s].redo.empty() && ! ::testing::Test::HasFatalFailure())
                stepHistory (false, "walk forward");
        }
        ++walks;
    }

public:
    Random random;

private:
    KelvaneAudioProcessor& p;
    MemoryGrid grid;
    PatternEditor page;
    std::array<SlotModel, slotsInPlay> model;

    KelvaneAudioProcessor::GestureId gesture = 0;
    int gestureSlot = -1;
    SlotValue gestureStart;

    struct Counts
    {
        int dice = 0, shifts = 0, roots = 0, scales = 0, switches = 0, plain = 0, refreshes = 0, answers = 0, restores = 0, loads = 0;
    } counts;
    int steps = 0, gestureSteps = 0, sharedSteps = 0, redoEnded = 0, historySteps = 0, walks = 0;
};

void Campaign::run (int actions)
{
    // A start with something in most slots, then empty histories.
    for (int s = 0; s < slotsInPlay - 1; ++s)
    {
        p.setSlotPattern (s, random.anyPattern(), "start");
        p.setStepOctaves (s, random.anyBands());
        p.setStepMutes (s, (zarn::domain::StepSet) random.pick (65536));
        if (random.chance (50))
            p.setSlotSource (s, random.chance (50) ? zarn::SessionState::Origin::unit : zarn::SessionState::Origin::file);
        if (random.chance (50))
            p.noteDumpSourceFor (s, { 0, (std::uint8_t) s, 1, 2, 3, 4 });
        if (random.chance (50))
            p.setSlotScale (s, Scale { random.pick (12), 0x0AB5 });
    }
    SlotTestAccess::clearHistories (p);
    SlotTestAccess::setHistoryLimit (p, 1000000);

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
    std::array<int, 16> kinds {};

    for (int i = 0; i < actions && ! ::testing::Test::HasFatalFailure(); ++i)
    {
        const auto where = "action " + std::to_string (i);

        // Now and then the host saves, and now and then a host restores a
        // saved state or the user loads one ("Load a saved state...").
        if (random.chance (2))
        {
            Saved saved;
            p.getStateInformation (saved.blob);
            saved.current = p.getCurrentSlot();
            for (int s = 0; s < slotsInPlay; ++s)
            {
                saved.slots[(size_t) s] = p.getSlot (s);
                saved.slots[(size_t) s].dumpExtras.reset();
                saved.slots[(size_t) s].seqHeader.reset();
            }
            saves.push_back (std::move (saved));
        }
        if (! saves.empty() && random.chance (1))
        {
            walkEveryHistory();
            if (::testing::Test::HasFatalFailure())
                return;
            // A gesture under way when the session is replaced.
            gesture = random.chance (50) ? p.beginGesture ("Paint notes") : 0;
            p.setPatternLive (gesture, random.anyPattern());
            ++counts.restores;
            const auto& saved = saves[(size_t) random.pick ((int) saves.size())];
            if (random.chance (50))
            {
                p.setStateInformation (saved.blob.getData(), (int) saved.blob.getSize());
            }
            else
            {
                // The user's load is one action of every slot: one undo
                // gives every slot back as it stood, and a redo loads it
                // again. Its steps are then forgotten, so that
                // the model starts afresh as after a host's restore.
                std::array<SlotValue, slotsInPlay> before;
                for (int s = 0; s < slotsInPlay; ++s)
                    before[(size_t) s] = p.getSlot (s);
                const auto currentBefore = p.getCurrentSlot();
                ASSERT_TRUE (p.loadSavedState (saved.blob.getData(), (int) saved.blob.getSize()).isEmpty());
                ++counts.loads;
                ASSERT_EQ (p.undo(), "Undo: Load saved state") << where;
                ASSERT_EQ (p.getCurrentSlot(), currentBefore);
                for (int s = 0; s < slotsInPlay; ++s)
                    ASSERT_TRUE (sameSlot (p.getSlot (s), before[(size_t) s])) << "slot " << s << " after the load taken back, " << where;
                ASSERT_EQ (p.redo(), "Redo: Load saved state") << where;
                SlotTestAccess::clearHistories (p);
            }

            ASSERT_EQ (p.getCurrentSlot(), saved.current);
            for (int s = 0; s < slotsInPlay; ++s)
            {
                ASSERT_TRUE (sameSlot (p.getSlot (s), saved.slots[(size_t) s])) << "slot " << s << " after restore " << counts.restores << ", " << where;
                ASSERT_TRUE (SlotTestAccess::history (p, s).undo.empty() && SlotTestAccess::history (p, s).redo.empty());
                model[(size_t) s] = {};
            }
            ASSERT_FALSE (p.isGestureOpen (gesture)) << "a gesture of the session replaced ends without a step";
            ASSERT_FALSE (p.setPatternLive (gesture, random.anyPattern())) << "and writes nothing more";
            gesture = 0;
            continue;
        }

        const int action = random.pick ((int) kinds.size());
        ++kinds[(size_t) action];
        const int slot = random.pick (slotsInPlay);
        const auto what = where + " (kind " + std::to_string (action) + ")";

        switch (action)
        {
            case 0: // a gesture begins
                if (gesture == 0)
                {
                    const auto b = look();
                    gesture = p.beginGesture (labels[random.pick (8)]);
                    gestureSlot = p.getCurrentSlot();
                    gestureStart = p.getSlot (gestureSlot);
                    follow (b, what);
                }
                break;
            case 1: // a step of it
            case 2:
            {
                const auto b = look();
                bool written;
                switch (random.pick (4))
                {
                    case 0:
                        written = p.setMutesLive (gesture, (zarn::domain::StepSet) random.pick (65536));
                        break;
                    case 1:
                        written = p.setOctavesLive (gesture, random.anyBands());
                        break;
                    case 2:
                        written = p.setLocksLive (gesture, random.anyLocks());
                        break;
                    default:
                        written = p.setPatternLive (gesture, random.anyPattern());
                        break;
                }
                ASSERT_EQ (written, b.gestureOpen) << what;
                follow (b, what);
                break;
            }
            case 3: // released, or cut short by a closing page
            {
                const auto b = look();
                p.endGesture (gesture, random.chance (70) ? juce::String ("Released") : juce::String());
                follow (b, what);
                gesture = 0;
                break;
            }
            case 4: // the slot changes
            {
                const auto b = look();
                slotChange (slot);
                follow (b, what);
                break;
            }
            case 5: // undo, at times redone at once
            case 6: // redo, at times undone at once
            {
                const bool backwards = action == 5;
                stepHistory (backwards, what);
                if (random.chance (40))
                    stepHistory (! backwards, what + ", at once");
                break;
            }
            case 7: // a one-shot edit of the current slot
            {
                const auto b = look();
                if (random.chance (50))
                    p.applyEdit (random.anyPattern(), "Randomize");
                else
                    p.applyEdit (random.anyPattern(), { random.anyBands(), random.anyLocks(), (zarn::domain::StepSet) random.pick (65536) }, "Move notes");
                follow (b, what);
                break;
            }
            case 8: // a pattern from outside, into any slot, and at times the answer to its root
            {
                const auto b = look();
                p.changeSlotAsOneStep (slot,
                                       "Read from unit",
                                       [&]
                                       {
                                           const auto pattern = random.anyPattern();
                                           p.noteArrivedWithoutScale (slot, pattern);
                                           p.setSlotPattern (slot, pattern, "Read from unit");
                                           p.noteDumpSourceFor (slot, { 0, (std::uint8_t) slot, 0, 0, 0, (std::uint8_t) random.pick (128) });
                                           p.setSlotSource (slot, zarn::SessionState::Origin::unit);
                                       });
                follow (b, what);
                if (random.chance (50) && p.isScaleUnset (p.getCurrentSlot()))
                {
                    // "3. ignore all" settles the slot without a step of its
                    // own; the other answers are one.
                    const auto answer = (KelvaneAudioProcessor::UnsetScaleAnswer) random.pick (3);
                    const auto a = look();
                    p.answerUnsetScale (answer, random.pick (12));
                    ++counts.answers;
                    follow (a, what + ", answered", answer == KelvaneAudioProcessor::UnsetScaleAnswer::ignoreAll ? Plain::edit : Plain::none, p.getCurrentSlot());
                }
                break;
            }
            case 9:
            {
                const auto b = look();
                grid.copySlot (slot);
                if (random.chance (50))
                    grid.pasteInto (random.pick (slotsInPlay));
                follow (b, what);
                break;
            }
            case 10:
            {
                const auto b = look();
                if (random.chance (50))
                    grid.cutSlot (slot);
                else
                    grid.clearSlot (slot);
                follow (b, what);
                break;
            }
            case 11:
            {
                const auto b = look();
                grid.dropOnto (slot, random.pick (slotsInPlay), (MemoryGrid::Drop) random.pick (3));
                follow (b, what);
                break;
            }
            case 12:
                writeWithoutAStep (what);
                break;
            case 13:
                refreshPage (what);
                ++counts.refreshes;
                break;
            default: // 14-15: the tools
                toolAction (what);
                break;
        }
    }

    if (::testing::Test::HasFatalFailure())
        return;
    walkEveryHistory();

    std::cout << "actions by kind:";
    for (auto n : kinds)
        std::cout << ' ' << n;
    std::cout << "; dice " << counts.dice << ", shifts " << counts.shifts << ", roots " << counts.roots << ", scales " << counts.scales
              << ", switches " << counts.switches << ", answers " << counts.answers << ", page refreshes " << counts.refreshes
              << ", writes without a step " << counts.plain << "; steps " << steps << " (gestures' " << gestureSteps << ", with the shared scale "
              << sharedSteps << "), redo stacks ended by an edit without a step " << redoEnded << ", undo and redo checked " << historySteps << ", restores " << counts.restores << " (loads taken back and given again " << counts.loads << "), walks through every history " << walks << '\n';
}

void runCampaign (unsigned seed, int actions)
{
    SCOPED_TRACE ("KELVANE_SLOT_SEED=" + std::to_string (seed));
    std::cout << "KELVANE_SLOT_SEED=" << seed << " (" << actions << " actions)\n";

    zarn::folders::support().deleteRecursively();
    auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
    auto p = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi);
    {
        Campaign campaign (seed, *p);
        campaign.run (actions);
    }
    p.reset();
    zarn::folders::support().deleteRecursively();
}
} // namespace

TEST (SlotCampaign, UndoGivesBackTheSlotAsItStoodBeforeTheUsersActionWhole)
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
