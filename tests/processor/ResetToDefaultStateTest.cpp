// "Reset to default state": the work and the sound go back to how a new
// instance starts them, what connects the instance to the world stays, and
// the reset is one action of every slot: one undo, in whichever slot, gives
// all of it back (a slot edited since keeps its edit), one redo takes it
// again. The randomized sessions print their seed; KELVANE_RESET_SEED runs
// others.

#include "ProcessorHarness.h"
#include "SessionLook.h"

#include "support/Seed.h"
#include "support/SlotTestAccess.h"
#include "support/SlotText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace kelvane::test;

namespace
{
using Reset = ProcessorTest;

constexpr const char* label = "Reset to default state";

/** Every slot holds what a new instance's does. */
void expectNewInstanceSlots (KelvaneAudioProcessor& p, KelvaneAudioProcessor& fresh, const std::set<int>& except = {})
{
    for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
    {
        if (except.count (s) == 0)
        {
            ASSERT_TRUE (sameSlot (p.getSlot (s), fresh.getSlot (s))) << "slot " << s;
        }
    }
}

/** A session of the user's own: patterns with a scale, locks and mutes in
    three slots, 3-A5 current, a filter and a root of the user's, another
    filter model, and what connects it: a port, a mapping, a colour. */
void makeItTheUsers (KelvaneAudioProcessor& p)
{
    p.setSlotPattern (0, patternFrom ("30 31"), "Paint notes");
    p.setSlotPattern (5, patternFrom ("24a - 36s"), "Read from unit");
    p.setSlotScale (5, zarn::domain::Scale { 2, 0x0AB5 });
    p.setSlotPattern (36, patternFrom ("40"), "Paint notes");
    p.setStepLocks (36, { 1, 0, 0, 0, 0 });
    p.setStepMutes (36, (zarn::domain::StepSet) 2);
    p.selectSlot (36);
    p.setParameterFromEditor ("cutoff", 777.0f);
    p.setParameterFromEditor ("stompOn", 1.0f);
    auto editor = p.getEditorSettings();
    editor.scaleRoot = 3;
    p.setEditorSettings (editor);
    p.setFilter303 (false);

    zarn::MidiMap map;
    map.bindings.push_back ({ 1, 74, "param:cutoff", "cutoff", {}, {} });
    p.setMidiMap (map, true);
    const juce::ScopedLock sl (p.sessionLock);
    p.session.midiOutputIdentifier = "out-7";
    p.session.midiOutputName = "Out 7";
    p.session.panelColour = 0xff2f8a4fu;
}
} // namespace

TEST_F (Reset, EmptiesTheWorkAndTheSoundKeepsTheConnectionsAndOneUndoFromAnySlotGivesAllOfItBack)
{
    const auto p = make();
    makeItTheUsers (*p);
    const auto before = stateOf (*p);
    const auto soundBefore = sound (*p);
    const auto fresh = make();

    p->resetToDefaultState();

    expectNewInstanceSlots (*p, *fresh);
    for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
        ASSERT_EQ (newestUndo (*p, s), label) << "slot " << s;
    EXPECT_EQ (p->getCurrentSlot(), 0);
    EXPECT_EQ (sound (*p), sound (*fresh));
    EXPECT_EQ (p->getEditorSettings().scaleRoot, 0);
    {
        const juce::ScopedLock sl (p->sessionLock);
        EXPECT_TRUE (p->session.filter303);
        EXPECT_EQ (p->session.presetName, "Init");
        EXPECT_EQ (p->session.midiOutputName, "Out 7");
        EXPECT_EQ (p->session.panelColour, 0xff2f8a4fu);
        EXPECT_EQ (p->session.midiMap.bindings.size(), 1u);
    }

    // One undo, from a slot the user went to after the reset.
    p->selectSlot (50);
    EXPECT_EQ (p->undo(), juce::String ("Undo: ") + label);
    EXPECT_EQ (stateOf (*p), before) << "the whole state as it stood";
    EXPECT_EQ (sound (*p), soundBefore);
    EXPECT_EQ (p->getCurrentSlot(), 36);
    for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
        ASSERT_NE (newestUndo (*p, s), label) << "taken back in slot " << s;

    EXPECT_EQ (p->redo(), juce::String ("Redo: ") + label);
    EXPECT_EQ (p->getCurrentSlot(), 0);
    EXPECT_EQ (sound (*p), sound (*fresh));
    expectNewInstanceSlots (*p, *fresh);
}

TEST_F (Reset, ASlotEditedSinceKeepsItsEditWhenTheResetIsTakenBackAndItsOwnUndoGoesBackBeforeTheReset)
{
    const auto p = make();
    p->setSlotPattern (1, patternFrom ("30"), "Paint notes");
    p->setSlotPattern (2, patternFrom ("32"), "Paint notes");
    const auto slot2Before = p->getSlot (2);
    p->setParameterFromEditor ("cutoff", 777.0f);
    const auto fresh = make();

    p->resetToDefaultState();
    p->setSlotPattern (2, patternFrom ("44"), "Read from unit");
    const auto edited = p->getSlot (2);
    p->setParameterFromEditor ("resonance", 0.9f);

    EXPECT_EQ (p->undo(), juce::String ("Undo: ") + label);
    EXPECT_EQ (textOf (p->getSlotPattern (1)), "30");
    EXPECT_TRUE (sameSlot (p->getSlot (2), edited)) << "the edit since stays";
    EXPECT_FLOAT_EQ (sound (*p)["cutoff"], 777.0f);

    // In slot 2, its own steps: the edit, then the slot before the reset;
    // the rest stays as the first undo left it.
    p->selectSlot (2);
    EXPECT_EQ (p->undo(), "Undo: Read from unit");
    EXPECT_TRUE (sameSlot (p->getSlot (2), fresh->getSlot (2)));
    EXPECT_EQ (p->undo(), juce::String ("Undo: ") + label);
    EXPECT_TRUE (sameSlot (p->getSlot (2), slot2Before));
    EXPECT_EQ (p->getCurrentSlot(), 2);
    EXPECT_FLOAT_EQ (sound (*p)["cutoff"], 777.0f);

    // A redo from slot 1 takes the reset again in every slot where it is
    // the newest redo, slot 2 too; slot 2's edit after it waits there.
    p->selectSlot (1);
    EXPECT_EQ (p->redo(), juce::String ("Redo: ") + label);
    EXPECT_EQ (p->getCurrentSlot(), 0);
    expectNewInstanceSlots (*p, *fresh);
    p->selectSlot (2);
    EXPECT_EQ (p->redo(), "Redo: Read from unit");
    EXPECT_TRUE (sameSlot (p->getSlot (2), edited));
}

TEST_F (Reset, RandomSessionsComeBackWholeAfterAResetAndItsUndo)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_RESET_SEED", 20260612u);
    RandomSessions sessions { std::mt19937 (seed) };
    const auto pick = [&sessions] (int n)
    { return sessions.pick (n); };
    const auto fresh = make();
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("KELVANE_RESET_SEED=" + std::to_string (seed) + ", round " + std::to_string (round));
        const auto p = make();
        sessions.fill (*p);
        const auto editor = p->getEditorSettings();

        std::vector<zarn::SlotValue> slotsBefore;
        for (int s = 0; s < 64; ++s)
            slotsBefore.push_back (p->getSlot (s));
        const auto soundBefore = sound (*p);
        const auto currentBefore = p->getCurrentSlot();

        p->resetToDefaultState();

        // Edits after the reset, in slots of their own (not the one the undo
        // makes current again, whose redo then waits under its edit).
        std::map<int, zarn::SlotValue> editedSince;
        for (int n = pick (4); --n >= 0;)
        {
            const auto slot = pick (64);
            if (slot == currentBefore)
                continue;
            p->setSlotPattern (slot, sessions.somePattern(), "Read from unit");
            editedSince[slot] = p->getSlot (slot);
        }

        // The undo comes from a slot whose newest step is the reset.
        int from;
        do
            from = pick (64);
        while (editedSince.count (from) != 0);
        p->selectSlot (from);
        ASSERT_EQ (p->undo(), juce::String ("Undo: ") + label);

        EXPECT_EQ (p->getCurrentSlot(), currentBefore);
        // As a saved state gives them back: each within a float's rounding.
        for (const auto& [id, value] : sound (*p))
            EXPECT_NEAR (value, soundBefore.at (id), 1.0e-5f * std::max (1.0f, std::abs (value))) << id;
        EXPECT_EQ (p->getEditorSettings().scaleRoot, editor.scaleRoot);
        for (int s = 0; s < 64; ++s)
        {
            const auto edited = editedSince.find (s);
            ASSERT_TRUE (sameSlot (p->getSlot (s), edited != editedSince.end() ? edited->second : slotsBefore[(size_t) s])) << "slot " << s;
        }

        ASSERT_EQ (p->redo(), juce::String ("Redo: ") + label);
        EXPECT_EQ (sound (*p), sound (*fresh));
        for (int s = 0; s < 64; ++s)
        {
            const auto edited = editedSince.find (s);
            ASSERT_TRUE (sameSlot (p->getSlot (s), edited != editedSince.end() ? edited->second : fresh->getSlot (s))) << "slot " << s;
        }
    }
}
