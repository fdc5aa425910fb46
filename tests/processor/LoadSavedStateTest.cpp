// "Load a saved state...": a state that reads replaces the whole session
// (every slot, the scales, the sound, the ports and the mappings) as one
// action of every slot: one undo, in whichever slot, gives the session back
// as it stood, one redo loads it again; a state that does not read changes
// nothing and records nothing. The randomized sessions print their seed;
// KELVANE_LOAD_SEED runs others.

#include "ProcessorHarness.h"
#include "SessionLook.h"

#include "support/Seed.h"
#include "support/SlotTestAccess.h"
#include "support/SlotText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace kelvane::test;

namespace
{
using Load = ProcessorTest;

constexpr const char* label = "Load saved state";

void expectSameSlots (KelvaneAudioProcessor& p, KelvaneAudioProcessor& other)
{
    for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
        ASSERT_TRUE (sameSlot (p.getSlot (s), other.getSlot (s))) << "slot " << s;
}

/** A session with work, sound and connections: patterns, a scale, locks
    and mutes, a current slot, a filter and a root, a port and a mapping. */
void makeSession (KelvaneAudioProcessor& p, int seedSlot, float cutoff, const juce::String& port, int cc)
{
    p.setSlotPattern (seedSlot, patternFrom ("30 31"), "Paint notes");
    p.setSlotPattern (seedSlot + 5, patternFrom ("24a - 36s"), "Read from unit");
    p.setSlotScale (seedSlot + 5, zarn::domain::Scale { 2, 0x0AB5 });
    p.setStepLocks (seedSlot + 5, { 1, 0, 0, 0, 0 });
    p.setStepMutes (seedSlot + 5, (zarn::domain::StepSet) 2);
    p.selectSlot (seedSlot + 5);
    p.setParameterFromEditor ("cutoff", cutoff);
    auto editor = p.getEditorSettings();
    editor.scaleRoot = seedSlot % 12;
    p.setEditorSettings (editor);

    zarn::MidiMap map;
    map.bindings.push_back ({ 1, cc, "param:cutoff", "cutoff", {}, {} });
    p.setMidiMap (map, true);
    const juce::ScopedLock sl (p.sessionLock);
    p.session.midiOutputIdentifier = port;
    p.session.midiOutputName = port;
}
} // namespace

TEST_F (Load, ReplacesTheWholeSessionAndOneUndoFromAnySlotGivesItBackWhole)
{
    const auto saved = make();
    makeSession (*saved, 10, 2200.0f, "out-saved", 71);
    const auto file = stateOf (*saved);

    const auto p = make();
    makeSession (*p, 1, 777.0f, "out-mine", 74);
    const auto before = stateOf (*p);
    const auto soundBefore = sound (*p);

    ASSERT_TRUE (p->loadSavedState (file.getData(), (int) file.getSize()).isEmpty());

    expectSameSlots (*p, *saved);
    EXPECT_EQ (p->getCurrentSlot(), 15);
    EXPECT_EQ (sound (*p), sound (*saved));
    EXPECT_EQ (p->getEditorSettings().scaleRoot, 10);
    {
        const juce::ScopedLock sl (p->sessionLock);
        EXPECT_EQ (p->session.midiOutputName, "out-saved");
        ASSERT_EQ (p->session.midiMap.bindings.size(), 1u);
        EXPECT_EQ (p->session.midiMap.bindings[0].cc, 71);
    }
    for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
        ASSERT_EQ (newestUndo (*p, s), label) << "slot " << s;
    EXPECT_EQ (p->howTheSessionBegan(), KelvaneAudioProcessor::SessionBegan::load);
    EXPECT_EQ (p->whatBeganTheSession(), "a saved state was loaded");

    // One undo, from a slot the user went to after the load.
    p->selectSlot (50);
    EXPECT_EQ (p->undo(), juce::String ("Undo: ") + label);
    EXPECT_EQ (stateOf (*p), before) << "the whole session as it stood";
    EXPECT_EQ (sound (*p), soundBefore);
    EXPECT_EQ (p->getCurrentSlot(), 6);
    {
        const juce::ScopedLock sl (p->sessionLock);
        EXPECT_EQ (p->session.midiOutputName, "out-mine");
        EXPECT_EQ (p->session.midiMap.bindings[0].cc, 74);
    }

    EXPECT_EQ (p->redo(), juce::String ("Redo: ") + label);
    expectSameSlots (*p, *saved);
    EXPECT_EQ (p->getCurrentSlot(), 15);
    EXPECT_EQ (sound (*p), sound (*saved));
}

TEST_F (Load, AStateThatDoesNotReadChangesNothingAndRecordsNothing)
{
    const auto p = make();
    makeSession (*p, 1, 777.0f, "out-mine", 74);
    const auto before = stateOf (*p);
    const auto undoBefore = newestUndo (*p, 6);
    const auto sessionBefore = p->currentSession();

    auto cut = stateOf (*p);
    cut.setSize (cut.getSize() / 2);
    const juce::MemoryBlock notAState ("not a state", 11);
    for (const auto* bytes : std::initializer_list<const juce::MemoryBlock*> { &cut, &notAState })
    {
        EXPECT_FALSE (p->loadSavedState (bytes->getData(), (int) bytes->getSize()).isEmpty());
        EXPECT_EQ (stateOf (*p), before);
        EXPECT_EQ (newestUndo (*p, 6), undoBefore);
        EXPECT_EQ (newestUndo (*p, 40), "");
        EXPECT_EQ (p->currentSession(), sessionBefore) << "questions open go on";
    }
}

TEST_F (Load, RandomSessionsComeBackWholeAfterALoadAndItsUndo)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_LOAD_SEED", 20260620u);
    RandomSessions sessions { std::mt19937 (seed) };

    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE ("KELVANE_LOAD_SEED=" + std::to_string (seed) + ", round " + std::to_string (round));
        const auto saved = make();
        sessions.fill (*saved);
        const auto file = stateOf (*saved);
        const auto p = make();
        sessions.fill (*p);
        const auto before = stateOf (*p);

        ASSERT_TRUE (p->loadSavedState (file.getData(), (int) file.getSize()).isEmpty());
        expectSameSlots (*p, *saved);
        EXPECT_EQ (p->getCurrentSlot(), saved->getCurrentSlot());

        p->selectSlot (sessions.pick (64));
        ASSERT_EQ (p->undo(), juce::String ("Undo: ") + label);
        EXPECT_EQ (stateOf (*p), before);

        ASSERT_EQ (p->redo(), juce::String ("Redo: ") + label);
        expectSameSlots (*p, *saved);
        // As a saved state gives them back: each within a float's rounding.
        const auto soundSaved = sound (*saved);
        for (const auto& [id, value] : sound (*p))
            EXPECT_NEAR (value, soundSaved.at (id), 1.0e-4f * std::max (1.0f, std::abs (value))) << id;
    }
}
