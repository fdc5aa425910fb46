// Backup runs, read all and send all against the simulated unit, and what an
// operation under way does when its window closes.

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "core/domain/ChangeDescription.h"

#include <gtest/gtest.h>

using kelvane::test::ControllerBench;
using kelvane::test::decoded;
using kelvane::test::fileBytes;
using kelvane::test::located;
using kelvane::test::patternFrom;
using kelvane::test::TempFolder;
using zarn::domain::Pattern;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;
using Op = DeviceController::Op;

namespace
{
// These tests drive a DeviceController against a simulated unit and check its status text, the
// files on disk, the questions asked, the pattern memory and the traffic the unit saw. A test
// queues answers on the unit, starts an operation and pumps the bench until it is idle. Queued
// answers are used in order, one for each message the unit hears, so their number decides which
// slot is hit. Slots are counted from 0 in code but shown as group and pattern from 1, so slot 17
// is group 2, pattern 2. This constant makes folder names predictable; juce counts months from 0,
// so 2 is March.
const juce::Time fixedTime (2026, 2, 7, 9, 5, 3, 0, true); // 7 Mar 2026 9:05:03

// Empty lines keep their place in the result, so the tests can address a line of summary.txt by a
// fixed index that counts the blank ones. A carriage return would stay at the end of its line.
juce::StringArray lines (const juce::File& file)
{
    juce::StringArray result;
    result.addTokens (file.loadFileAsString(), "\n", "");
    return result;
}

// Subfolders are neither listed nor searched, so the count is that of the files directly in the
// folder.
juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// Gives a dump of full length for the slot with one byte changed, which the controller can receive
// and keep but not decode. The tests use it to tell keeping a reply from understanding it.
Bytes broken (int slot)
{
    auto b = SimulatedTd3::blankDump (slot);
    b[12] = 0x10;
    return b;
}
} // namespace

//==============================================================================
// Backups

TEST (DeviceControllerBackup, ABackupFolderIsMadeWhenItIsNamedAndNeverShared)
{
    ControllerBench bench;
    TempFolder parent;
    // The same time is passed three times so that the names collide. The first folder gets the
    // plain name and the later ones a number that starts at 2.
    const auto first = bench.controller->newBackupFolder ("backup_", parent.folder, fixedTime);
    const auto second = bench.controller->newBackupFolder ("backup_", parent.folder, fixedTime);
    const auto third = bench.controller->newBackupFolder ("backup_", parent.folder, fixedTime);

    EXPECT_EQ (first.getFileName(), "backup_2026-03-07_09-05-03");
    EXPECT_EQ (second.getFileName(), "backup_2026-03-07_09-05-03_2");
    EXPECT_EQ (third.getFileName(), "backup_2026-03-07_09-05-03_3");
    for (const auto& f : { first, second, third })
        EXPECT_TRUE (f.isDirectory());

    EXPECT_EQ (DeviceController::defaultBackupParent(),
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Kelvane/Backups"));
}

TEST (DeviceControllerBackup, ABackupKeepsEveryReplyAllSyxAndASummary)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder parent;
    // One real reply and one that does not decode sit among blank slots, so the run has to handle
    // all three kinds without failing.
    bench.unit.setSlot (0, SimulatedTd3::realDump ("catmidi-reply.syx"));
    bench.unit.setSlot (9, broken (9));

    const auto folder = c.newBackupFolder ("backup_", parent.folder, fixedTime);
    c.startBackupRun (folder, Op::Backup);
    EXPECT_EQ (c.status, "Backup: reading all 64 patterns, one at a time. Nothing on the unit changes.");
    ASSERT_TRUE (bench.runToIdle());

    EXPECT_EQ (c.status, "Backup complete: all 64 patterns saved to " + folder.getFullPathName());
    EXPECT_FALSE (c.statusIsError);
    EXPECT_EQ (bench.processor.lastBackupFolder, folder.getFullPathName());

    const auto names = fileNames (folder);
    // 64 slot files plus all.syx and summary.txt make 66.
    EXPECT_EQ (names.size(), 66);
    EXPECT_TRUE (names.contains ("group1_pattern01.syx") && names.contains ("group4_pattern16.syx") && names.contains ("all.syx")
                 && names.contains ("summary.txt"));

    Bytes all;
    // The expected all.syx is built from the unit's own slots in slot order. It includes the
    // undecodable slot 9, because a backup keeps bytes whether or not they decode. The same bytes
    // must also be remembered in the processor as what the unit holds.
    for (int s = 0; s < 64; ++s)
    {
        const auto b = bench.unit.slot (s);
        all.insert (all.end(), b.begin(), b.end());
        EXPECT_EQ (bench.processor.getUnitBytes (s), b);
    }
    EXPECT_EQ (fileBytes (folder.getChildFile ("all.syx")), all);
    EXPECT_EQ (fileBytes (folder.getChildFile ("group1_pattern10.syx")), broken (9)) << "kept as received";

    const auto summary = lines (folder.getChildFile ("summary.txt"));
    EXPECT_EQ (summary[0], "Kelvane backup of a TD-3-MO");
    EXPECT_TRUE (summary[1].startsWith ("Started  "));
    EXPECT_TRUE (summary[2].startsWith ("Finished "));
    EXPECT_EQ (summary[3], "Complete run.");
    EXPECT_EQ (summary[4], "64 of 64 patterns backed up, 0 failed, 0 not tried.");
    // The slot lines start at index 7, so slot s is at 7 + s: slot 0 is here and slot 9 at index
    // 16. The pattern number is padded to two places, which keeps the byte counts in one column.
    EXPECT_EQ (summary[7], "group 1, pattern 1  123 bytes, address 00 00, 4 steps, 1 notes.");
    EXPECT_TRUE (summary[7 + 9].startsWith ("group 1, pattern 10 123 bytes, kept as received but did not decode: "));
    // The lines end in a bare newline on every platform; with carriage returns the exact
    // comparisons above would fail too.
    EXPECT_FALSE (folder.getChildFile ("summary.txt").loadFileAsString().contains ("\r"));
}

TEST (DeviceControllerBackup, ThreeMissesInARowStopARunAndChangeNoMemory)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder parent;
    // Slots 0 to 3 are answered and the next three messages are not, which makes slots 4, 5 and 6
    // miss in a row.
    const auto missAtFourFiveSix = [&bench]
    {
        for (int i = 0; i < 4; ++i)
            bench.unit.then (Answer::normal());
        for (int i = 0; i < 3; ++i)
            bench.unit.then (Answer::silent());
    };

    missAtFourFiveSix();
    const auto folder = c.newBackupFolder ("backup_", parent.folder, fixedTime);
    c.startBackupRun (folder, Op::Backup);
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (c.status, "Backup INCOMPLETE: 4 of 64 saved to " + folder.getFullPathName() + ". See summary.txt there.");
    EXPECT_TRUE (c.statusIsError);
    // Four answered and three unanswered requests make 7. Nothing more is sent after the third
    // miss, which leaves 64 - 4 - 3 = 57 slots not tried.
    EXPECT_EQ (bench.unit.dumpRequestsReceived(), 7);
    const auto summary = lines (folder.getChildFile ("summary.txt"));
    EXPECT_EQ (summary[3], "INCOMPLETE: the run stopped early (see below).");
    EXPECT_EQ (summary[4], "4 of 64 patterns backed up, 3 failed, 57 not tried.");
    // Only a complete run is remembered as the last backup, although the four patterns that were
    // read are saved in the folder.
    EXPECT_TRUE (bench.processor.lastBackupFolder.isEmpty());

    bench.backInStep();
    // The same misses again, this time for a read into the memory. A backup keeps what it got, but
    // a partial read all is dropped whole.
    missAtFourFiveSix();
    c.readAll();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (c.status,
               "Read all: only 4 of 64 slots could be read, so the memory is unchanged. 3 slots got no answer, the last three in a "
               "row, so the run stopped there. The unit has stopped answering: it has not answered for 3 seconds, so the read of "
               "group 1, pattern 7 was not sent. Check the cable and the MIDI ports, then try again.");
    EXPECT_TRUE (c.statusIsError);
    // The run fails before there is anything to confirm, so the user is not asked. No slot is
    // filled, not even the four that were read.
    EXPECT_TRUE (bench.questions.empty());
    for (int s = 0; s < 64; ++s)
        EXPECT_FALSE (bench.processor.isSlotUsed (s));
}

TEST (DeviceControllerBackup, AFailureOfAnythingButTheRunsOwnRequestIsNoMiss)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder parent;
    for (int i = 0; i < 4; ++i)
        bench.unit.then (Answer::normal());
    // Slots are counted from 1 in these remarks: slot 5 is index 4. Slots 5 and 6 are two failures
    // in a row, so one more would stop the run.
    bench.unit.then (Answer::silent()); // slot 5
    bench.unit.then (Answer::silent()); // the link's check before slot 6: slot 6 is not asked for
    bench.unit.then (Answer::normal()); // the check before slot 7
    // The delay holds the request for slot 7 open long enough for the condition below to catch it
    // in flight.
    bench.unit.then (Answer::late (300));

    c.startBackupRun (c.newBackupFolder ("backup_", parent.folder, fixedTime), Op::Backup);

    // While slot 7 waits, someone else's message is refused by the link.
    bool refused = false;
    ASSERT_TRUE (bench.runUntil (
        [&]
        {
            // Index 6 is slot 7, and asked means its request is out. The identity request sent
            // here is refused because the link is already waiting for a reply. If that refusal
            // were counted against the run it would be the third miss in a row.
            if (! refused && c.backupRun->next == 6 && c.backupRun->asked)
                refused = ! bench.link().send ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, zarn::device::Expecting::identityReply);
            // Waiting for the refusal as well as for idle keeps the test from passing when the
            // foreign message was never tried or was accepted.
            return refused && c.op == Op::Idle;
        }));

    EXPECT_FALSE (c.backupRun->stoppedEarly);
    // Only slots 5 and 6 are lost, and 64 - 2 = 62. Slot 7 is still read when its late answer
    // comes.
    EXPECT_EQ (c.backupRun->backedUp, 62);
    EXPECT_EQ (c.backupRun->failed, 2);
}

TEST (DeviceControllerBackup, AReplyForAnotherSlotIsKeptMarkedButNeverTakenForTheSlot)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder parent;
    // 17 normal answers cover slots 0 to 16, so the next request is for slot 17, group 2, pattern
    // 2. Its reply carries the address of slot 1.
    for (int i = 0; i < 17; ++i)
        bench.unit.then (Answer::normal());
    bench.unit.then (Answer::addressedTo (1));

    const auto folder = c.newBackupFolder ("backup_", parent.folder, fixedTime);
    c.startBackupRun (folder, Op::Backup);
    ASSERT_TRUE (bench.runToIdle());

    EXPECT_EQ (c.backupRun->backedUp, 63);
    EXPECT_FALSE (folder.getChildFile ("group2_pattern02.syx").exists());
    EXPECT_EQ (fileBytes (folder.getChildFile ("group2_pattern02_misaddressed.syx")), SimulatedTd3::blankDump (1));
    // The misaddressed dump is left out of all.syx, so 63 dumps of 123 bytes remain. Were it
    // included, the file would hold two dumps for slot 1.
    EXPECT_EQ (fileBytes (folder.getChildFile ("all.syx")).size(), 63u * 123u);
    EXPECT_TRUE (lines (folder.getChildFile ("summary.txt"))[7 + 17].endsWith (
        " A dump addressed to 00 01 arrived while this slot was asked for: kept as group2_pattern02_misaddressed.syx, not taken "
        "for this slot."));
    // What the unit holds in slot 17 stays unknown after the wrong reply. The run goes on, and
    // slot 18 is read as usual.
    EXPECT_FALSE (bench.processor.getUnitBytes (17).has_value());
    EXPECT_TRUE (bench.processor.getUnitBytes (18).has_value());
}

//==============================================================================
// Read all

TEST (DeviceControllerReadAll, AsksOnceAndEachSlotCanBeUndone)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    bench.unit.setSlotPattern (5, patternFrom ("30 31 32"));
    // This slot is read but cannot be placed, which makes the number of changes differ from the
    // number of patterns read.
    bench.unit.setSlot (3, broken (3));

    c.readAll();
    EXPECT_EQ (c.status, "Read all: reading all 64 patterns from the unit, one at a time.");
    ASSERT_TRUE (bench.runToIdle());

    ASSERT_EQ (bench.questions.size(), 1u);
    EXPECT_EQ (bench.questions[0].title, "Read all from the unit?");
    EXPECT_EQ (bench.questions[0].key, "Load");
    // The memory is unused at the start, so each of the 63 slots that decode counts as a change,
    // blank ones included. Slot 3 does not, as 64 - 1 = 63.
    EXPECT_EQ (bench.questions[0].message,
               "Put all 64 patterns read from the unit just now\ninto the pattern memory?\n\n63 slot(s) will change, edits there "
               "included. Each can be undone in its own slot (select it, then Ctrl+Z). Nothing is sent to the unit.");
    EXPECT_EQ (c.status,
               "Read all 64 patterns from the unit into the memory. 1 did not decode and were left as they were (group 1, "
               "pattern 4). Each slot's Ctrl+Z undoes it there.");
    // One undecodable slot is reported but does not make the operation an error, unlike the case
    // where none decodes.
    EXPECT_FALSE (c.statusIsError);

    EXPECT_EQ (bench.processor.getSlotPattern (5), located (patternFrom ("30 31 32"), 5));
    EXPECT_FALSE (bench.processor.isSlotUsed (3));
    // The raw reply is kept as what the unit holds, even though the memory slot was left alone.
    EXPECT_EQ (bench.processor.getUnitBytes (3), broken (3));

    // Undo works on the selected slot, so slot 5 has to be selected first. Slot 6 must keep the
    // pattern that was read, which shows that the 64 slots do not share one undo step.
    bench.processor.selectSlot (5);
    EXPECT_EQ (bench.processor.undoDescription(), "Read all");
    bench.processor.undo();
    EXPECT_EQ (bench.processor.getSlotPattern (5), located (zarn::SessionState::restPattern(), 5));
    EXPECT_EQ (bench.processor.getSlotPattern (6), located (decoded (SimulatedTd3::blankDump (6)), 6)) << "only slot 5 went back";
}

// With no pattern decoded there is nothing to confirm: the run ends in an error without a
// question, though all 64 replies arrived.
TEST (DeviceControllerReadAll, NothingToPlaceIsAnError)
{
    ControllerBench bench;
    for (int s = 0; s < 64; ++s)
        bench.unit.setSlot (s, broken (s));

    bench.controller->readAll();
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (bench.controller->status, "Read all: none of the 64 patterns read from the unit decoded, so the memory is unchanged.");
    EXPECT_TRUE (bench.controller->statusIsError);
    EXPECT_TRUE (bench.questions.empty());
}

//==============================================================================
// Send all

namespace
{
/** Slots 1, 2 and 5 hold patterns the unit does not have; slot 3 one it has. */
void useFourSlots (ControllerBench& bench)
{
    bench.processor.setSlotPattern (1, patternFrom ("24 25"), "Edit");
    bench.processor.setSlotPattern (2, patternFrom ("26 27 28"), "Edit");
    bench.processor.setSlotPattern (5, patternFrom ("29 - 30"), "Edit");
    bench.processor.setSlotPattern (3, patternFrom ("31 32"), "Edit");
    // The unit gets the same pattern as the memory here, so a send has to leave slot 3 out
    // although it is in use.
    bench.unit.setSlotPattern (3, patternFrom ("31 32"));
}
} // namespace

TEST (DeviceControllerSendAll, BacksUpAsksAndWritesOnlyTheSlotsThatDiffer)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    useFourSlots (bench);

    c.sendAll();
    EXPECT_EQ (c.status, "Send all: reading all 64 slots first (saved as an automatic backup).");
    ASSERT_TRUE (bench.runToIdle());

    const auto folder = juce::File (c.sendAllFolder);
    EXPECT_EQ (folder.getParentDirectory(), DeviceController::defaultBackupParent());
    EXPECT_TRUE (folder.getFileName().startsWith ("before_send_all_"));
    // The automatic backup has the same layout as one the user starts: 64 slot files, all.syx and
    // summary.txt.
    EXPECT_EQ (fileNames (folder).size(), 66);

    ASSERT_EQ (bench.questions.size(), 1u);
    EXPECT_EQ (bench.questions[0].title, "Send all to the TD-3-MO?");
    // The key shows how many slots will be written. Four are in use, but slot 3 already matches
    // the unit, so 3 remain; unused slots are not sent at all.
    EXPECT_EQ (bench.questions[0].key, "Write 3");
    // Slots 1, 2 and 5 appear as patterns 2, 3 and 6, because the text counts from 1.
    EXPECT_TRUE (bench.questions[0].message.startsWith (
        "Write 3 patterns from the memory to the unit, each to its own slot:\n\ngroup 1, pattern 2, group 1, pattern 3, group 1, "
        "pattern 6\n\n"));
    EXPECT_TRUE (bench.questions[0].message.contains ("saved in:\n" + folder.getFullPathName() + "\n\nStop the unit's sequencer first."));

    EXPECT_EQ (c.status, "Send all complete: 3 of 3 written and verified. The unit before: " + folder.getFullPathName());
    EXPECT_FALSE (c.statusIsError);
    // The unit received three pattern dumps, so the matching slot 3 was not written again.
    EXPECT_EQ (bench.unit.dumpsReceived(), 3);
    for (const int s : { 1, 2, 5 })
        EXPECT_EQ (located (decoded (bench.unit.slot (s)), s), bench.processor.getSlotPattern (s));
}

TEST (DeviceControllerSendAll, StopsAtTheFirstSlotThatDoesNotReadBack)
{
    // The third write is stored with a byte altered: the slot reads back as
    // neither what was sent nor what it held, as after an edit on the unit
    // during the write, and is left as it is.
    ControllerBench bench;
    auto& c = *bench.controller;
    useFourSlots (bench);
    // 64 answers go to the backup and three to the first slot, so the altered answer falls in the
    // exchange for the second slot, group 1, pattern 3. A change in the number of messages per
    // slot would move it elsewhere.
    for (int i = 0; i < 64 + 3 + 2; ++i)
        bench.unit.then (Answer::normal());
    bench.unit.then (Answer::altered (20));

    c.sendAll();
    ASSERT_TRUE (bench.runToIdle());
    // The message has to tell the user which slot is in doubt, how many were finished before it,
    // how to put it back and where the unit's earlier contents are saved.
    EXPECT_EQ (c.status,
               "Send all STOPPED at group 1, pattern 3: MISMATCH: the slot does not read back as sent. (the unit said it accepted "
               "the write.) Group 1, pattern 3 read back with 1 byte unlike what was sent. It now holds neither what was sent nor "
               "what it held before: it may have been changed on the unit while it was written, and is left as it is. 1 of 3 were "
               "written and verified before it. \"restore 1-A3\" puts that slot back. The unit before: "
                   + c.sendAllFolder);
    EXPECT_TRUE (c.statusIsError);
    EXPECT_EQ (bench.unit.slot (5), SimulatedTd3::blankDump (5)) << "the third slot is not touched";
}

TEST (DeviceControllerSendAll, WritesThePatternsTheQuestionNamed)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    useFourSlots (bench);
    // The bench keeps the callback of the question instead of answering it, which leaves the test
    // time to change things while the question is open.
    bench.holdAnswers = true;

    c.sendAll();
    ASSERT_TRUE (bench.runUntil ([&]
                                 { return bench.heldAnswer != nullptr; }));
    EXPECT_EQ (c.status, "Send all: 3 slot(s) differ. Waiting for you to confirm...");

    // An edit while the question is open is not what the user said yes to.
    bench.processor.setSlotPattern (2, patternFrom ("40 40 40 40"), "Edit");
    bench.heldAnswer (true);
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_TRUE (c.status.startsWith ("Send all complete: 3 of 3"));
    // The unit gets the pattern that slot 2 held when the question was asked, not the one edited
    // in afterwards.
    EXPECT_EQ (decoded (bench.unit.slot (2)), patternFrom ("26 27 28"));

    // Each slot's source is what was written, so the slot edited meanwhile
    // shows as edited: the memory and the unit differ.
    const juce::ScopedLock sl (bench.processor.sessionLock);
    EXPECT_TRUE (zarn::domain::samePlayed (bench.processor.getSlot (2).source->pattern, patternFrom ("26 27 28")));
    EXPECT_TRUE (bench.processor.slotEditedSinceSource (2));
    EXPECT_FALSE (bench.processor.slotEditedSinceSource (1));
    EXPECT_FALSE (bench.processor.slotEditedSinceSource (5));
}

TEST (DeviceControllerSendAll, ConnectedTwiceAnEditOnTheUnitWhileTheQuestionIsOpenIsNeverOverwritten)
{
    // Every reply comes twice, the copy over a bridge that lags 63 messages
    // behind: the copy of the backup's read of group 1, pattern 2 comes just
    // before the reply to the send's own read of it. Taken for that reply,
    // it would match the backup and the send would go over an edit made on
    // the unit while the question was open, and read it back "verified".
    ControllerBench bench;
    auto& c = *bench.controller;
    // Timing and clock are set before the first message, so the backup and the send run under the
    // same conditions.
    bench.link().setTiming ({ 240000, 60000, 60000 });
    bench.link().setClock ([] { return juce::Time::getMillisecondCounterHiRes(); }); // time passes only when the bench lets it
    int copies = 0;
    // Called for each reply that is to be copied. The backup reads 64 slots, so its read of slot 1
    // is the 2nd request and the send's own read of that slot is the 65th, which is 63 later.
    bench.unit.copyFor = [&copies] (const Bytes&)
    {
        ++copies;
        return SimulatedTd3::Copy { SimulatedTd3::Copy::When::afterNextHeard, 0, 63 };
    };
    useFourSlots (bench);
    bench.holdAnswers = true;

    c.sendAll();
    ASSERT_TRUE (bench.runUntil ([&]
                                 { return bench.heldAnswer != nullptr; }));
    // The unit changes after the backup was taken and before the user says yes, so the backup no
    // longer tells what the slot holds.
    bench.unit.setSlotPattern (1, patternFrom ("36 36a . 40s 40"));
    const auto edit = bench.unit.slot (1);
    bench.heldAnswer (true);
    ASSERT_TRUE (bench.runToIdle());

    // The send reads the slot again before writing and stops when it cannot be sure that it still
    // holds what was backed up.
    EXPECT_TRUE (c.status.startsWith ("Send all STOPPED at group 1, pattern 2: Nothing was written: the slot is untouched.")) << c.status;
    EXPECT_TRUE (c.statusIsError);
    EXPECT_EQ (bench.unit.slot (1), edit) << "the edit on the unit stays";
    EXPECT_EQ (bench.unit.dumpsReceived(), 0);
    // More than 64 copies means that the doubling went on past the backup reads and into the send.
    // Without this the test could pass with no stale copy near the send.
    EXPECT_GT (copies, 64);
    // The callback refers to the local counter, which is destroyed before the bench, so it is
    // taken off first.
    bench.unit.copyFor = nullptr;
}

TEST (DeviceControllerSendAll, NothingToSendNothingDifferentOrNoWritesNothing)
{
    {
        ControllerBench bench;
        // With no slot in use the call ends at once: not even the backup reads are sent, so there
        // is no run to wait for.
        bench.controller->sendAll();
        EXPECT_EQ (bench.controller->status,
                   "Send all: no memory slot holds a pattern yet (read, load or edit one first). Nothing sent.");
        EXPECT_TRUE (bench.controller->statusIsError);
        EXPECT_EQ (bench.controller->op, Op::Idle);
        EXPECT_TRUE (bench.unit.received().empty());
    }
    {
        ControllerBench bench;
        bench.processor.setSlotPattern (3, patternFrom ("31 32"), "Edit");
        bench.unit.setSlotPattern (3, patternFrom ("31 32"));
        // The comparison needs the unit's contents, so the backup is taken and kept even though
        // nothing turns out to differ.
        bench.controller->sendAll();
        ASSERT_TRUE (bench.runToIdle());
        EXPECT_EQ (bench.controller->status,
                   "Send all: the unit already holds every pattern in memory. Nothing written. (The unit as read is saved in "
                       + bench.controller->sendAllFolder + ".)");
        EXPECT_TRUE (bench.questions.empty());
    }
    {
        ControllerBench bench;
        useFourSlots (bench);
        bench.answerYes = false;
        bench.controller->sendAll();
        ASSERT_TRUE (bench.runToIdle());
        EXPECT_EQ (bench.controller->status, "Send all cancelled. Nothing written.");
        // A refusal also clears the list of slots to send, so nothing of the plan is left for a
        // later operation.
        EXPECT_TRUE (bench.controller->sendAllSlots.empty());
        EXPECT_EQ (bench.unit.dumpsReceived(), 0);
    }
}

//==============================================================================
// The window closes

TEST (DeviceControllerClosing, AnOperationUnderWayIsCancelledAndReported)
{
    {
        ControllerBench bench;
        TempFolder parent;
        for (int i = 0; i < 10; ++i)
            bench.unit.then (Answer::normal());
        // Ten slots are read normally and the eleventh answer is held back, so the window can
        // close while its request is still open.
        bench.unit.then (Answer::late (500));

        auto& c = *bench.controller;
        const auto folder = c.newBackupFolder ("backup_", parent.folder, fixedTime);
        c.startBackupRun (folder, Op::Backup);
        ASSERT_TRUE (bench.runUntil ([&]
                                     { return c.backupRun->next == 10 && c.backupRun->asked; }));

        // The controller is destroyed in the middle of a request. The reference c is dangling from
        // here on, so the checks below use the processor and the unit.
        bench.controller.reset();
        // The late answer comes and goes.
        ASSERT_TRUE (zarn::sim::pumpUntil ([&bench]
                                           { return bench.midi->pendingDeliveries() == 0; }));
        // Posted callbacks are run as well, since one that still reached for the destroyed
        // controller would do so here.
        zarn::sim::deliverPosted();
        // Ten answered requests and the one left open make 11.
        EXPECT_EQ (bench.unit.dumpRequestsReceived(), 11) << "nothing more is asked";
        // The notice is kept in the processor, which outlives the window, as there is no status
        // line left to show it.
        EXPECT_EQ (bench.processor.unitNotice,
                   "Backup was cancelled when the window closed, after 10 of 64 slots. Nothing was saved in " + folder.getFullPathName()
                       + ".");

        // The next controller shows the notice ahead of its usual Ready line, marks it as an error
        // and clears it, so it is reported once.
        bench.makeController();
        EXPECT_TRUE (bench.controller->status.startsWith (
            "Backup was cancelled when the window closed, after 10 of 64 slots. Nothing was saved in "));
        EXPECT_TRUE (bench.controller->status.endsWith (".\nReady."));
        EXPECT_TRUE (bench.controller->statusIsError);
        EXPECT_TRUE (bench.processor.unitNotice.isEmpty());
    }
    {
        ControllerBench bench;
        bench.holdAnswers = true;
        bench.processor.applyEdit (patternFrom ("24 25"), "Edit");
        bench.controller->sendCurrent();
        ASSERT_TRUE (bench.runUntil ([&]
                                     { return bench.heldAnswer != nullptr; }));

        // This time the window closes while a question is open, before the write has begun.
        bench.controller.reset();
        EXPECT_EQ (bench.processor.unitNotice,
                   "Writing group 1, pattern 1 was cancelled when the window closed. Nothing was written to it.");
        // The bench still holds the callback after the controller is gone, so calling it must
        // neither reach the controller nor start the write.
        bench.heldAnswer (true); // an answer after the window closed does nothing
        zarn::sim::deliverPosted();
        EXPECT_EQ (bench.unit.dumpsReceived(), 0);
    }
}
