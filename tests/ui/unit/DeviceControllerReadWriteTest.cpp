// The device controller against the simulated unit, through the real link:
// its first status, reading one slot, verified writes and restore.

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "core/domain/ChangeDescription.h"

#include <gtest/gtest.h>

using kelvane::test::ControllerBench;
using kelvane::test::decoded;
using kelvane::test::located;
using kelvane::test::patternFrom;
using zarn::domain::Pattern;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;
using Op = DeviceController::Op;

namespace
{
// Pattern used by the read and write tests, parsed from step text with a second argument of 7. The
// write test parses the same text again when it builds its expected result, so a change here has
// to be made there too.
const Pattern riff = patternFrom ("24 25a - 27s . 30 31", 7);

// Builds the dump request the unit should receive for a slot counted from 0. Slot 17 gives 17 / 16
// = 1 and 17 % 16 = 1, the second pattern of the second group. The result is dereferenced
// unchecked, so pass only slots for which the builder returns a message.
Bytes request (int slot)
{
    return *zarn::protocol::td3DumpRequest (slot / 16, slot % 16);
}

// Expected wording when a read times out, without a trailing space because callers append their
// own ending. The 3 seconds belong to the link's default timing; a test that calls setTiming has
// to spell out its own text, as the 240-second one below does.
juce::String noReply (int slot)
{
    return "The unit did not answer the read of " + juce::String (zarn::protocol::PatternWrite::slotName (slot / 16, slot % 16))
           + " within 3 seconds (sent to \"TD-3-MO\", listening on \"TD-3-MO\"). It may not answer this message, or may be on "
             "another port.";
}

// Returns the slot's recorded source, which is empty for a slot that has none. Tests that use the
// arrow on the result rely on an earlier step having recorded a source; where none is expected
// they check has_value() instead.
std::optional<zarn::SessionState::SlotSource> sourceOf (KelvaneAudioProcessor& p, int slot)
{
    return p.getSlot (slot).source;
}
} // namespace

//==============================================================================
// The first status

TEST (DeviceControllerStart, TheFirstStatusSaysWhatThePortsAre)
{
    {
        // Each case sits in its own block, so its controller and processor are gone before the
        // next one builds its own MIDI setup.
        ControllerBench bench; // the unit is plugged in and found by its name
        EXPECT_EQ (bench.controller->status, "Found the TD-3-MO: MIDI in \"TD-3-MO\"; MIDI out \"TD-3-MO\". Ready.");
        EXPECT_FALSE (bench.controller->statusIsError);
        // The index is used directly to look up the port, which works only because a port was
        // found: with no match the index is -1, as the next case checks.
        EXPECT_EQ (bench.controller->inputs[bench.controller->currentInputIndex()].identifier, "td3");
        EXPECT_EQ (bench.controller->outputs[bench.controller->currentOutputIndex()].identifier, "td3");
    }
    {
        // A saved port that is not there, and no unit to lock onto.
        auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
        KelvaneAudioProcessor processor (KelvaneAudioProcessor::Deliverable::application, midi);
        {
            // The saved port is put into the session before the controller is built, because the
            // status under test is the one the controller has straight after construction. The
            // inner block releases the lock first.
            const juce::ScopedLock sl (processor.sessionLock);
            // The identifier matches no port here, and the name is what the status has to quote to
            // the user.
            processor.session.midiInputIdentifier = "gone";
            processor.session.midiInputName = "Old TD-3-MO";
        }
        DeviceController controller (processor);
        EXPECT_EQ (controller.status,
                   "Saved MIDI input \"Old TD-3-MO\" is not connected. Plug the unit in and press rescan, or choose another port.");
        EXPECT_TRUE (controller.statusIsError);
        // A missing saved port selects nothing; the controller does not fall back to some other
        // entry in the list.
        EXPECT_EQ (controller.currentInputIndex(), -1);
    }
    {
        auto midi = std::make_shared<zarn::sim::SimulatedMidi>();
        KelvaneAudioProcessor processor (KelvaneAudioProcessor::Deliverable::application, midi);
        DeviceController controller (processor);
        EXPECT_EQ (controller.status, "Choose the TD-3-MO's MIDI in and out (midi).");
        // With no port saved there is nothing to report as broken, so the same lack of a unit is a
        // plain prompt here and an error in the case above.
        EXPECT_FALSE (controller.statusIsError);
    }
}

//==============================================================================
// Reading one slot

TEST (DeviceControllerRead, ReadsTheCurrentSlotAsOneUndoStep)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    // Slot 2 is counted from 0, so the texts below call it group 1, pattern 3.
    bench.processor.selectSlot (2);
    bench.unit.setSlotPattern (2, riff);

    c.readCurrent();
    // The operation and its progress text are already in place when readCurrent returns, before
    // the bench has run the exchange to its end.
    EXPECT_EQ (c.op, Op::ReadOne);
    EXPECT_EQ (c.status, "Reading group 1, pattern 3 from the unit...");
    ASSERT_TRUE (bench.runToIdle());

    EXPECT_EQ (c.status, "Read group 1, pattern 3 from the unit. Ctrl+Z undoes it.");
    EXPECT_FALSE (c.statusIsError);
    EXPECT_EQ (c.readSlot, 2);
    // The expected pattern is made from the simulated unit's own dump, not from riff, so this
    // compares the memory with what was really sent over the link. The next check does the same
    // for the raw bytes, which are kept beside the decoded pattern.
    EXPECT_EQ (bench.processor.getSlotPattern (2), located (decoded (bench.unit.slot (2)), 2));
    EXPECT_EQ (bench.processor.getUnitBytes (2), bench.unit.slot (2));
    EXPECT_EQ (sourceOf (bench.processor, 2)->origin, zarn::SessionState::Origin::unit);
    EXPECT_TRUE (bench.processor.getDumpSourceFor (2).has_value());

    EXPECT_EQ (bench.processor.undoDescription(), "Read from unit");
    // A single undo has to bring back the rest pattern the slot started with. If the read were
    // stored as several steps, one undo would stop halfway.
    bench.processor.undo();
    EXPECT_EQ (bench.processor.getSlotPattern (2), located (zarn::SessionState::restPattern(), 2));
}

TEST (DeviceControllerRead, AReplyThatCannotBeTakenLeavesTheSlotAsItWas)
{
    // A valid blank dump with one byte changed. It still arrives as the reply for slot 17, so the
    // read gets past the address check and fails in the decoder, which blames the pitch of step 1.
    auto broken = SimulatedTd3::blankDump (17);
    broken[12] = 0x10;

    // One way for a read to fail: setUp prepares the unit before the read starts, and status is
    // the full text expected afterwards.
    struct Case
    {
        const char* what;
        std::function<void (SimulatedTd3&)> setUp;
        juce::String status;
    };
    // The cases stop the read at different points: the reply names the wrong slot (1 is group 1,
    // pattern 2, while 17 was asked for), no reply comes, or the right reply cannot be decoded.
    // All three texts must end by saying the editor is unchanged.
    const std::vector<Case> cases {
        { "addressed to another slot",
          [] (SimulatedTd3& u)
          { u.then (Answer::addressedTo (1)); },
          "Nothing loaded: asked for group 2, pattern 2 but the reply is addressed to group 1, pattern 2. The editor is unchanged." },
        { "no reply",
          [] (SimulatedTd3& u)
          { u.then (Answer::silent()); },
          "Nothing read from group 2, pattern 2: " + noReply (17) + " The editor is unchanged." },
        { "does not decode",
          [broken] (SimulatedTd3& u)
          { u.setSlot (17, broken); },
          "Nothing loaded: the unit's reply for group 2, pattern 2 did not decode (the pitch of step 1 holds a value no pattern "
          "has). The editor is unchanged." },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        // A new bench for each case keeps scripted answers, undo history and stored unit bytes
        // from reaching the next one.
        ControllerBench bench;
        bench.processor.selectSlot (17);
        const auto before = bench.processor.getSlotPattern (17);
        k.setUp (bench.unit);

        bench.controller->readCurrent();
        ASSERT_TRUE (bench.runToIdle());

        EXPECT_EQ (bench.controller->status, k.status);
        EXPECT_TRUE (bench.controller->statusIsError);
        EXPECT_EQ (bench.processor.getSlotPattern (17), before);
        // Even in the cases where a reply did arrive, its bytes must not be kept as the unit's
        // copy, since a later write compares the unit with that copy.
        EXPECT_FALSE (bench.processor.getUnitBytes (17).has_value());
        // A failed read must not leave an undo step that would change nothing.
        EXPECT_FALSE (bench.processor.canUndo());
    }
}

TEST (DeviceControllerRead, AReplyDroppedAsAPossibleCopyIsNoReplyFromAnotherSlot)
{
    // Read twice over a cable that has delivered a reply twice: the second
    // reply is what the first was, so it could be a copy of it; a read of
    // another slot after it cannot tell (the unit may have lost its own
    // reply), so the slot is asked again, and the unit does not answer. The
    // read ends with no reply, not with a reply "addressed" to the slot it
    // asked for.
    ControllerBench bench;
    // The first value is the reply time-out in milliseconds: 240000 gives the "240 seconds"
    // expected below. The long limits keep a slow test run from timing out the exchanges that are
    // meant to succeed.
    bench.link().setTiming ({ 240000, 60000, 60000 });
    bench.link().setClock ([] { return juce::Time::getMillisecondCounterHiRes(); }); // time passes only when the bench lets it
    bool copied = false;
    // std::exchange returns the old flag and sets it, so the first reply gets a copy straight
    // after it and later replies get none. That one copy is enough to make the link doubt a later
    // identical reply.
    bench.unit.copyFor = [&copied] (const Bytes&)
    { return std::exchange (copied, true) ? SimulatedTd3::Copy {} : SimulatedTd3::Copy { SimulatedTd3::Copy::When::after, 0 }; };
    bench.processor.selectSlot (17);
    bench.controller->readCurrent();
    ASSERT_TRUE (bench.runToIdle());
    ASSERT_TRUE (bench.controller->status.startsWith ("Read group 2, pattern 2 from the unit.")) << bench.controller->status;
    // The second read must not start until the link has noticed the copy. Before that it would
    // have no reason to doubt a repeated reply, and the path under test would not be taken.
    ASSERT_TRUE (bench.runUntil ([&] { return bench.link().copiesSeen(); }));

    // Scripted answers are used up in order: the repeated read is answered, then the read of
    // another slot, and the request made once more for slot 17 gets silence.
    bench.unit.then (Answer::normal());
    bench.unit.then (Answer::normal());
    bench.unit.then (Answer::silent());
    bench.controller->readCurrent();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_TRUE (bench.controller->status.startsWith (
        "Nothing read from group 2, pattern 2: The unit did not answer the read of group 2, pattern 2 within 240 seconds"))
        << bench.controller->status;
    // One request comes from the first read and three from the second, which makes 4.
    EXPECT_EQ (bench.unit.dumpRequestsReceived(), 4) << "the read, the read after it, and the read asked again";
    // The callback holds a reference to copied, which is declared after bench and so destroyed
    // before it. Clearing the callback keeps the unit from holding a reference to a variable that
    // has gone.
    bench.unit.copyFor = nullptr;
}

TEST (DeviceControllerRead, AReplyAfterTheTimeOutIsNotTaken)
{
    ControllerBench bench;
    // The reply is held back for 300 ms, so it is still on its way when the test ends the read.
    bench.unit.then (Answer::late (300));
    bench.controller->readCurrent();
    ASSERT_TRUE (bench.runUntil ([&]
                                 { return bench.link().getPendingBytes() == request (0); }));

    // Calling the timer callback by hand ends the read as a time-out without waiting the 3
    // seconds. The wait above makes sure that the request for slot 0 is the pending one; otherwise
    // there would be nothing to time out.
    bench.link().timerCallback();
    EXPECT_EQ (bench.controller->op, Op::Idle);
    const auto status = bench.controller->status;
    EXPECT_TRUE (status.startsWith ("Nothing read from group 1, pattern 1: " + noReply (0))) << status;

    // Waits until the late reply has really come in and the link is back in step. Without this the
    // checks below would pass simply because the reply had not arrived yet.
    ASSERT_TRUE (zarn::sim::pumpUntil ([&]
                                       { return bench.midi->pendingDeliveries() == 0 && ! bench.link().isOutOfStep(); }));
    // Runs whatever the delivery has posted, so a controller that did take the late reply would
    // show it in the status or in the stored bytes.
    zarn::sim::deliverPosted();
    EXPECT_EQ (bench.controller->status, status);
    EXPECT_FALSE (bench.processor.getUnitBytes (0).has_value());
}

TEST (DeviceControllerRead, NothingStartsWhileAnOperationRunsOrARequestIsPending)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    // The 200 ms delay keeps the first read running while the other operations are tried.
    bench.unit.then (Answer::late (200));
    c.readCurrent();
    const auto status = c.status;

    // Each call must return without a trace: no new status, no change of operation and no message
    // to the unit. Starting one would replace the state that the running read still needs when its
    // reply comes.
    c.readCurrent();
    c.sendCurrent();
    c.sendTo (0, 5);
    c.readAll();
    c.sendAll();
    EXPECT_EQ (c.status, status);
    EXPECT_EQ (c.op, Op::ReadOne);
    EXPECT_EQ (bench.unit.received().size(), 1u);
    ASSERT_TRUE (bench.runToIdle());

    // A request still pending on the link holds everything back too.
    bench.link().send (request (9), zarn::device::Expecting::patternDump);
    c.readCurrent();
    EXPECT_EQ (c.op, Op::Idle);
    EXPECT_EQ (c.status, "Read group 1, pattern 1 from the unit. Ctrl+Z undoes it.");
}

//==============================================================================
// Verified writes

TEST (DeviceControllerWrite, AWriteReadsAsksWritesAndReadsBack)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    bench.processor.applyEdit (riff, "Edit");
    // Bit 0 is step 1, so the set bits 2 and 6 are steps 3 and 7, the numbers the question has to
    // name.
    bench.processor.setStepMutes (0, std::bitset<16> (0b1000100)); // steps 3 and 7

    c.sendCurrent();
    EXPECT_EQ (c.status, "Write to group 1, pattern 1: reading the slot first...");
    ASSERT_TRUE (bench.runToIdle());

    ASSERT_EQ (bench.questions.size(), 1u);
    // One question is asked for the whole write. It must name the muted steps, the slot that will
    // be replaced and the lack of a backup, since this is the last point at which the user can
    // stop.
    const auto& q = bench.questions[0];
    EXPECT_EQ (q.title, "Write to the TD-3-MO?");
    EXPECT_EQ (q.key, "Write");
    EXPECT_EQ (q.message,
               "MUTED STEPS ARE WRITTEN AS RESTS: steps 3, 7. The unit gets the pattern as you hear it, so those notes are not on "
               "the unit. In Kelvane they stay, muted (unmute them to hear them again).\n\n"
               "Send the editor's pattern (memory slot group 1, pattern 1) to the same slot on the unit.\n\n"
               "This REPLACES what the unit holds in group 1, pattern 1 now.\n\n"
               "After the write the slot is read again and compared byte for byte.\n\n"
               "No backup has been taken this session (\"backup\" makes one).\n\nStop the unit's sequencer first.");

    EXPECT_EQ (c.status,
               "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    EXPECT_FALSE (c.statusIsError);

    const auto written = bench.unit.slot (0);
    // The order on the wire: a read before the question, a second read after the yes, the write,
    // and the read-back. The cancel test shows where the question falls, as only the first request
    // is sent there.
    EXPECT_EQ (bench.unit.received(), (std::vector<Bytes> { request (0), request (0), written, request (0) }));
    // The mutes are turned into rests on the way out. The expected value is built from the pattern
    // text and the same mask, apart from the processor's own state.
    EXPECT_EQ (decoded (written), zarn::domain::withMutesAsRests (patternFrom ("24 25a - 27s . 30 31", 7), 0b1000100))
        << "muted steps reach the unit as rests";
    EXPECT_EQ (bench.processor.getUnitBytes (0), written);
    EXPECT_EQ (sourceOf (bench.processor, 0)->origin, zarn::SessionState::Origin::unit);
    // A restore point is kept only while the outcome is in doubt; a verified write leaves none.
    EXPECT_FALSE (c.restorePoint.has_value());
}

TEST (DeviceControllerWrite, AnEditInTheMemoryWhileTheQuestionIsOpenLeavesTheSlotMarkedEdited)
{
    // The user goes on editing the slot while the question is open, then
    // says yes: the pattern asked about is written, and the slot's source is
    // that pattern, not the memory's newer one.
    ControllerBench bench;
    auto& c = *bench.controller;
    bench.processor.applyEdit (riff, "Edit");
    const auto later = patternFrom ("36 - 38a 40", 4);
    // Edits the memory from inside the question and only then answers, so the change falls between
    // the moment the pattern was fixed for writing and the write itself.
    c.confirm = [&] (const juce::String&, const juce::String&, const juce::String&, std::function<void (bool)> answer)
    {
        bench.processor.applyEdit (later, "Edit");
        answer (true);
    };

    c.sendCurrent();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (c.status,
               "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    // The unit must get riff, the pattern the question described. Taking the pattern from the
    // memory again after the yes would send later instead.
    EXPECT_TRUE (zarn::domain::samePlayed (decoded (bench.unit.slot (0)), riff));

    const auto source = sourceOf (bench.processor, 0);
    ASSERT_TRUE (source.has_value());
    EXPECT_EQ (source->origin, zarn::SessionState::Origin::unit);
    EXPECT_TRUE (zarn::domain::samePlayed (source->pattern, riff));
    // Source and memory now differ on purpose. If the source were taken from the memory after the
    // write, the slot would look unedited although the unit holds something else.
    EXPECT_TRUE (bench.processor.slotEditedSinceSource (0)) << "the grid's \"*\": the memory is not what the unit holds";

    // Written again without an edit meanwhile, the slot is as the unit holds it.
    c.confirm = nullptr;
    // From here the test goes through bench.controller, because c was bound to the controller that
    // existed before this call.
    bench.makeController();
    bench.controller->sendCurrent();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_TRUE (bench.controller->status.startsWith ("Verified: group 1, pattern 1"));
    EXPECT_TRUE (zarn::domain::samePlayed (sourceOf (bench.processor, 0)->pattern, later));
    EXPECT_FALSE (bench.processor.slotEditedSinceSource (0));
}

TEST (DeviceControllerWrite, CancelWritesNothing)
{
    ControllerBench bench;
    bench.answerYes = false;
    bench.processor.applyEdit (riff, "Edit");

    bench.controller->sendCurrent();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (bench.controller->status, "Cancelled: nothing was written.");
    EXPECT_FALSE (bench.controller->statusIsError);
    // Only the read made before the question has gone out; no write and no second read follow a
    // no.
    EXPECT_EQ (bench.unit.received(), (std::vector<Bytes> { request (0) }));
}

TEST (DeviceControllerWrite, EachWayTheUnitFailsGivesItsResult)
{
    // One failure of a write: setUp scripts the unit, and the other fields give the exact status,
    // whether it counts as an error, and whether the old contents stay available for a restore.
    struct Case
    {
        const char* what;
        std::function<void (ControllerBench&)> setUp;
        juce::String status;
        bool isError;
        bool restorePoint;
    };
    // Scripted answers are used up in the order of the exchange: first read, second read, the
    // reply to the write, read-back. Silence in third place loses only the status reply, and the
    // write still verifies; silence in fourth place leaves the result unknown.
    const std::vector<Case> cases {
        { "no status reply",
          [] (ControllerBench& b)
          {
              for (auto a : { Answer::normal(), Answer::normal(), Answer::silent() })
                  b.unit.then (a);
          },
          "Verified: group 1, pattern 1 now holds this pattern, read back byte for byte. (no status reply.)",
          false,
          false },
        { "no read-back",
          [] (ControllerBench& b)
          {
              for (auto a : { Answer::normal(), Answer::normal(), Answer::normal(), Answer::silent() })
                  b.unit.then (a);
          },
          "UNKNOWN: the slot may or may not have changed. Read it to check. The write to group 1, pattern 1 was sent, but "
          "reading it back got no reply. "
              + noReply (0) + " \"restore 1-A1\" puts the slot back.",
          true,
          true },
        { "altered read-back",
          [] (ControllerBench& b)
          {
              // The write itself is accepted and only the read-back is altered, so the two sources
              // disagree. The read-back decides: one differing byte makes it a mismatch with a
              // restore point.
              for (auto a : { Answer::normal(), Answer::normal(), Answer::normal(), Answer::altered (20) })
                  b.unit.then (a);
          },
          "MISMATCH: the slot does not read back as sent. (the unit said it accepted the write.) Group 1, pattern 1 read back "
          "with 1 byte unlike what was sent. \"restore 1-A1\" puts the slot back.",
          true,
          true },
        { "changed on the unit since it was read",
          [] (ControllerBench& b)
          {
              // The read records the unit's bytes, the edit makes something to send, and then the
              // unit's slot changes behind the editor's back. The order matters: without the
              // finished read there would be no earlier copy to compare with.
              b.controller->readCurrent();
              b.runToIdle();
              b.processor.applyEdit (riff, "Edit");
              b.unit.setSlotPattern (0, patternFrom ("40 41 42"));
          },
          "Nothing was written: the slot is untouched. The unit's copy of group 1, pattern 1 has changed since it was loaded (10 "
          "bytes differ). It may have been edited on the unit or in SynthTribe. Read it again to see it, or choose another slot.",
          true,
          false },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        ControllerBench bench;
        bench.processor.applyEdit (riff, "Edit");
        k.setUp (bench);
        // Taken after setUp, so that it includes the change the last case makes on the unit.
        const auto unitBefore = bench.unit.slot (0);

        bench.controller->sendCurrent();
        ASSERT_TRUE (bench.runToIdle());
        EXPECT_EQ (bench.controller->status, k.status);
        EXPECT_EQ (bench.controller->statusIsError, k.isError);
        EXPECT_EQ (bench.controller->restorePoint.has_value(), k.restorePoint);
        if (k.restorePoint)
        {
            // The restore point must hold what the slot contained before the write, here the blank
            // dump the unit starts with, and not the bytes that were sent.
            EXPECT_EQ (bench.controller->restorePoint->bytes, SimulatedTd3::blankDump (0));
        }
        if (k.status.startsWith ("Nothing was written"))
        {
            // The difference is found by the first read, so the write stops before the user is
            // asked anything.
            EXPECT_TRUE (bench.questions.empty());
            EXPECT_EQ (bench.unit.slot (0), unitBefore);
            EXPECT_TRUE (bench.controller->lastWriteLog.joinIntoString ("\n").contains ("has changed since it was loaded"));
        }
    }
}

TEST (DeviceControllerWrite, AFailedWriteToAnotherSlotIsRestoredByItsName)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    bench.processor.applyEdit (riff, "Edit");
    // The chooser is given the current slot, 0, and answers with another, 26: 26 / 16 = 1 and 26 %
    // 16 = 10, which is group 2, pattern 11.
    c.chooseTarget = [] (int slot, std::function<void (int)> chosen)
    {
        EXPECT_EQ (slot, 0);
        chosen (26); // group 2, pattern 11: "2-B3"
    };
    for (auto a : { Answer::normal(), Answer::normal(), Answer::normal(), Answer::altered (30) })
        bench.unit.then (a);

    c.sendCurrent();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_TRUE (bench.questions[0].message.startsWith (
        "Send the editor's pattern (memory slot group 1, pattern 1) to group 2, pattern 11 on the unit. Kelvane's own group 2, "
        "pattern 11 is not changed.\n\n"));
    EXPECT_TRUE (c.status.startsWith ("MISMATCH: "));
    EXPECT_EQ (c.restoreName(), "restore 2-B3");
    // The pattern came from memory slot 0, so the write must not record a source for memory slot
    // 26, which still holds its own pattern.
    EXPECT_FALSE (sourceOf (bench.processor, 26).has_value());

    // A cancelled write elsewhere still points at the restore key.
    c.chooseTarget = nullptr;
    bench.answerYes = false;
    // The restore point of the earlier failed write must survive this cancelled one, otherwise the
    // old contents of slot 26 could no longer be put back.
    c.sendCurrent();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (c.status, "Cancelled: nothing was written. \"restore 2-B3\" puts the slot back.");
    bench.answerYes = true;

    c.restore();
    ASSERT_TRUE (bench.runToIdle());
    // The failed write, the cancelled write and the restore asked once each, so the restore's
    // question is at index 2.
    ASSERT_EQ (bench.questions.size(), 3u);
    EXPECT_TRUE (bench.questions[2].message.startsWith ("Restore group 2, pattern 11 to exactly what it held before the write at "));
    EXPECT_EQ (c.status,
               "Restored: group 2, pattern 11 holds exactly what it held before the write, read back byte for byte. "
               "(the unit replied 01 00 00 (LIKELY \"accepted\").)");
    EXPECT_EQ (bench.unit.slot (26), SimulatedTd3::blankDump (26));
    // The stored unit bytes follow what the unit holds even for a slot whose memory was not
    // touched. The checks after this one show that the memory pattern and its source stay as they
    // were.
    EXPECT_EQ (bench.processor.getUnitBytes (26), SimulatedTd3::blankDump (26));
    EXPECT_EQ (c.restoreName(), "restore");
    EXPECT_FALSE (sourceOf (bench.processor, 26).has_value()) << "a memory slot sent elsewhere is not the target's source";
    EXPECT_EQ (bench.processor.getSlotPattern (26), located (zarn::SessionState::restPattern(), 26));
}

TEST (DeviceControllerWrite, ADismissedTargetChoiceSendsNothing)
{
    ControllerBench bench;
    const auto status = bench.controller->status;
    // A dismissed chooser is one that never calls back, so the write has to wait for the callback
    // and must not assume a target.
    bench.controller->chooseTarget = [] (int, std::function<void (int)>) {};
    bench.controller->sendCurrent();
    // Runs anything still queued, so that a write started late would show up in the checks below.
    zarn::sim::deliverPosted();
    EXPECT_EQ (bench.controller->status, status);
    EXPECT_EQ (bench.controller->op, Op::Idle);
    EXPECT_TRUE (bench.unit.received().empty());
}
