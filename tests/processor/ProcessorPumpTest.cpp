// The 20 ms pump: recorded notes written into the pattern in each record
// mode, slot switches and slot requests from the audio thread, what it
// publishes for the audio thread, and the pedal rig's latency.

#include "MessageSideHarness.h"

using namespace kelvane::test;
using P = KelvaneAudioProcessor;
using Rec = P::RecEvent;

namespace
{
Rec noteOnAt (int pass, double position, int note, int velocity = 90)
{
    return { Rec::noteOn, 1, pass, position, (std::uint8_t) note, (std::uint8_t) velocity };
}

Rec noteOffAt (int pass, double position, int note)
{
    return { Rec::noteOff, 1, pass, position, (std::uint8_t) note, 0 };
}

Rec passMark (bool complete)
{
    return { Rec::passMark, (std::uint8_t) (complete ? 1 : 0), 0, 0.0, 0, 0 };
}

class Pump : public MessageSideTest
{
protected:
    /** Arms recording as the transport bar does. */
    static void arm (P& p, int mode)
    {
        p.drainRecording();
        p.recordMode.store (mode);
        p.recordCount = 0;
        p.stepRecordPosition = 0;
        p.recordedPasses.clear();
        p.heldNotes.fill (false);
        p.noteStartSteps.fill (-1);
        p.recordArmed.store (true);
    }

    static void record (P& p, std::initializer_list<Rec> events)
    {
        for (const auto& e : events)
            ASSERT_TRUE (PumpTestAccess::record (p, e));
        p.drainControlChanges();
    }
};

TEST_F (Pump, StepRecordWritesEachNoteOnTheNextStepAndWraps)
{
    const auto p = makeDriven();
    p->applyEdit (patternFrom ("", 4), "Steps");
    arm (*p, 2);
    p->stepRecordPosition = 7; // beyond the step count: the last step

    record (*p, { noteOnAt (0, 0.0, 60, 100), noteOffAt (0, 0.0, 60) });
    EXPECT_EQ (textOf (p->getPattern()), ". . . 48a");
    EXPECT_EQ (p->stepRecordPosition, 0);
    EXPECT_EQ (p->undoDescription(), "Step record");

    record (*p, { noteOnAt (0, 0.0, 62) });
    EXPECT_EQ (textOf (p->getPattern()), "38 . . 48a");
    EXPECT_EQ (p->stepRecordPosition, 1);
}

TEST_F (Pump, NotesFromTheNotesKeyboardAreStepRecordedThroughTheAudioCallback)
{
    midi->addInput ("Keys", "keys");
    const auto p = makeDriven();
    ASSERT_EQ (p->chooseNotesInput ({ "Keys", "keys" }), "");
    p->prepareToPlay (48000.0, 256);
    arm (*p, 2);

    midi->sendFrom ("keys", noteOn (1, 48, 110));
    midi->sendFrom ("keys", juce::MidiMessage::noteOff (1, 48));
    midi->sendFrom ("keys", noteOn (1, 50, 80));
    deliver();

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer incoming;
    p->processBlock (audio, incoming);
    p->drainControlChanges();
    EXPECT_EQ (textOf (p->getPattern()), "36a 38");
    EXPECT_EQ (p->stepRecordPosition, 2);
}

TEST_F (Pump, OverdubHeldKeysBecomeLongNotesThatSlideIntoTheNext)
{
    const auto p = makeDriven();
    arm (*p, 1);

    // Key A held from step 3, key B pressed at step 6: A spans steps 3-5 and
    // slides into B, which does not slide.
    record (*p, { noteOnAt (0, 2.2, 50), noteOnAt (0, 4.9, 55) });
    EXPECT_EQ (textOf (p->getPattern()), ". . 38s - - 43");

    // A key released within a step keeps one step; the next pass goes on
    // from where the pattern starts again.
    record (*p, { noteOffAt (0, 5.3, 55), noteOnAt (1, 7.0, 57), noteOffAt (1, 9.0, 57) });
    EXPECT_EQ (textOf (p->getPattern()), ". . 38s - - 43 . 45 -");
    EXPECT_EQ (p->recordCount, 3);
    EXPECT_FALSE (p->canUndo()); // the transport bar makes the one undo step

    // What arrives while recording is off is dropped, also once it is on again.
    p->recordArmed.store (false);
    record (*p, { noteOnAt (0, 12.0, 60) });
    p->recordArmed.store (true);
    p->drainControlChanges();
    EXPECT_EQ (textOf (p->getPattern()), ". . 38s - - 43 . 45 -");
}

TEST_F (Pump, RecordPassesKeepEveryPassAndCountTheOnesThatChanged)
{
    const auto p = makeDriven();
    p->applyEdit (patternFrom ("30"), "Start");
    arm (*p, 0);

    record (*p, { passMark (false), noteOnAt (0, 1.0, 60), passMark (true), passMark (true) });
    EXPECT_EQ (p->recordCount, 1);
    EXPECT_EQ (p->recordedPasses.size(), 2u);

    p->applyEdit (patternFrom ("30 31"), "Edit");
    record (*p, { passMark (true) });
    EXPECT_EQ (p->recordCount, 2);
    EXPECT_EQ (textOf (p->recordedPasses.back()), "30 31");
}

TEST_F (Pump, FollowsSlotSwitchesAndServesTheLastSlotRequest)
{
    const auto p = makeDriven();
    p->setChangeAtEnd (true);
    p->playPosition.store (3.0);

    // The audio thread switched at the end of the pattern.
    p->requestSlot (7);
    ASSERT_EQ (p->queuedSlot.load(), 7);
    PumpTestAccess::reportSwitch (*p, PumpTestAccess::switchGeneration (*p), 7);
    p->drainControlChanges();
    EXPECT_EQ (p->getCurrentSlot(), 7);
    EXPECT_EQ (p->queuedSlot.load(), -1);

    // The pattern stopped before its end: the request is withdrawn from the
    // audio thread and the slot becomes current at once.
    p->requestSlot (9);
    ProcessorTestAccess::slotSwitch (*p);
    p->playPosition.store (-1.0);
    p->drainControlChanges();
    EXPECT_EQ (p->getCurrentSlot(), 9);
    EXPECT_EQ (p->queuedSlot.load(), -1);
    EXPECT_EQ (ProcessorTestAccess::slotSwitch (*p).slot, -1);

    // Notes chose two patterns within one run: the later one counts.
    PumpTestAccess::requestFromNotes (*p, 3);
    PumpTestAccess::requestFromNotes (*p, 4);
    p->drainControlChanges();
    EXPECT_EQ (p->getCurrentSlot(), 4);
}

TEST_F (Pump, PublishesTheScaleForIncomingNotesAndWhetherTheUnitsOutputIsOpen)
{
    midi->addOutput ("TD-3-MO", "td3", {});
    const auto p = makeDriven();

    auto editor = p->getEditorSettings();
    editor.scaleGlobal = true;
    p->setEditorSettings (editor);
    editor.scaleRoot = 2;
    editor.scaleMask = 0x0AB5;
    editor.fitNotes = true;
    p->setEditorSettings (editor);
    p->drainControlChanges();
    EXPECT_EQ (PumpTestAccess::noteFitScale (*p), 2 * 4096 + 0x0AB5);
    EXPECT_FALSE (p->unitOutputOpen.load());

    editor.fitNotes = false;
    p->setEditorSettings (editor);
    p->unitConnection.openOutput ({ "TD-3-MO", "td3" });
    p->drainControlChanges();
    EXPECT_EQ (PumpTestAccess::noteFitScale (*p), -1);
    EXPECT_TRUE (p->unitOutputOpen.load());
}

TEST_F (Pump, ReportsThePedalboardsLatency)
{
    const auto p = makeDriven();
    ASSERT_NE (p->stompRig, nullptr);
    p->prepareToPlay (48000.0, 512);

    const auto set = [&] (const char* id, float value)
    { p->setParameterFromEditor (id, value); };

    set ("stompOn", 1.0f);
    set ("stompOversampling", 2.0f);
    set ("stompSplit", 0.0f);
    PumpTestAccess::tick (*p);
    const int oneBoard = p->getLatencySamples();
    EXPECT_GT (oneBoard, 0);

    set ("stompSplit", 3.0f);
    PumpTestAccess::tick (*p);
    EXPECT_EQ (p->getLatencySamples(), 2 * oneBoard);

    set ("stompOn", 0.0f);
    PumpTestAccess::tick (*p);
    EXPECT_EQ (p->getLatencySamples(), 0);
}
} // namespace
