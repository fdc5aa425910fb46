// Backup runs over the real link against the simulated unit, and the files
// and summary they leave.

#include "core/device/BackupRun.h"
#include "core/protocol/Td3Dump.h"
#include "support/UnitBench.h"

#include <gtest/gtest.h>

using zarn::device::BackupRun;
using zarn::device::DeviceEvent;
using zarn::device::Expecting;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// The framework counts months from 0, so the 2 means March.
const juce::Time startedAt (2026, 2, 7, 9, 5, 3, 0, true); // 7 Mar 2026 9:05:03

// Builds the whole summary text for a request that timed out. The address is the group and then
// the pattern, both from 0: slot 31 gives 31 / 16 = 1 and 31 % 16 = 15, written "01 0F".
juce::String noReply (int slot)
{
    return "NOT BACKED UP: No reply within 3000 ms. Sent F0 00 20 32 00 01 0A 77 "
           + juce::String (zarn::protocol::toHex ({ (std::uint8_t) (slot / 16), (std::uint8_t) (slot % 16) }))
           + " F7 to \"TD-3-MO\", listening on \"TD-3-MO\" for a pattern dump (F0 00 20 32 00 01 0A 78 ...). "
             "The unit may not answer this message, or may be on another port.";
}

/** The line of a slot whose request waited for a check that got no reply. */
juce::String notSent (int slot)
{
    return "NOT BACKED UP: The unit has stopped answering: a reply it owes has not come for 3 seconds, and one still on its "
           "way could be taken for the read of "
           + BackupRun::slotName (slot / 16, slot % 16)
           + ", so it was not asked for. Check that the unit is on and that its MIDI ports (\"TD-3-MO\" and \"TD-3-MO\") are "
             "chosen, then try again.";
}

// What the summary says of an untouched slot of the simulated unit; slot 63 gives the address "03
// 0F".
juce::String blankLine (int slot)
{
    return "123 bytes, address " + juce::String (zarn::protocol::toHex ({ (std::uint8_t) (slot / 16), (std::uint8_t) (slot % 16) }))
           + ", 16 steps, 16 notes.";
}

// Joins the simulated unit and its driver to a folder of this test's own. Tests queue the unit's
// answers first, then call runBackup, and only then read the folder and driver.run.
struct BackupTest : public ::testing::Test, public zarn::sim::UnitBench
{
    void runBackup()
    {
        driver.startBackup (folder, startedAt);
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after it still run.
        ASSERT_TRUE (runUntil ([this] { return driver.backupFinished(); },
                               20000));
        EXPECT_TRUE (driver.backupError.isEmpty()) << driver.backupError;
    }

    [[nodiscard]] juce::StringArray summaryLines() const
    {
        juce::StringArray lines;
        // The summary ends with a line feed, so the last entry is an empty string; expected lists
        // must contain it.
        lines.addTokens (folder.getChildFile ("summary.txt").loadFileAsString(), "\n", "");
        return lines;
    }

    [[nodiscard]] juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());
        // A directory listing comes in no promised order, so the names are sorted before they are
        // compared with a fixed list.
        names.sort (false);
        return names;
    }

    [[nodiscard]] Bytes fileBytes (const juce::String& name) const
    {
        juce::MemoryBlock block;
        // A missing file leaves the block empty, so the caller's comparison fails with an empty
        // list instead of the helper failing.
        folder.getChildFile (name).loadFileAsData (block);
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    // The random name keeps tests that run side by side out of each other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("backup_" + juce::String (juce::Random::getSystemRandom().nextInt64()));

    ~BackupTest() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (BackupTest, ThreeMissesInARowStopTheRunAndItsFilesSaySo)
{
    unit.setSlot (0, SimulatedTd3::realDump ("catmidi-reply.syx"));
    unit.setSlot (1, SimulatedTd3::realDump ("alternating-slides.syx"));
    auto broken = SimulatedTd3::blankDump (2);
    // Byte 12 is half of a nibble pair and may be at most 0F, so this dump arrives intact but does
    // not decode.
    broken[12] = 0x10;
    unit.setSlot (2, broken);
    for (int i = 0; i < 4; ++i)
        unit.then (Answer::normal());
    // The silences meet the request for slot 4 and then the checks made before slots 5 and 6. With
    // the four answered reads that is 4 + 1 + 2 = 7 requests, although slots 5 and 6 were never
    // asked for themselves.
    for (int i = 0; i < 3; ++i)
        unit.then (Answer::silent());

    runBackup();

    const auto& run = *driver.run;
    EXPECT_TRUE (run.stoppedEarly);
    // The dump that does not decode counts as backed up, since its bytes are kept; only a slot
    // without a usable reply is a failure.
    EXPECT_EQ (run.backedUp, 4);
    EXPECT_EQ (run.failed, 3);
    EXPECT_EQ (unit.dumpRequestsReceived(), 7) << "the unit is asked for nothing after the third miss";

    EXPECT_EQ (fileNames(),
               juce::StringArray ({ "all.syx", "group1_pattern01.syx", "group1_pattern02.syx", "group1_pattern03.syx", "group1_pattern04.syx", "summary.txt" }));
    EXPECT_EQ (fileBytes ("group1_pattern03.syx"), broken) << "kept as received although it does not decode";
    Bytes all;
    for (int s = 0; s < 4; ++s)
    {
        const auto b = unit.slot (s);
        all.insert (all.end(), b.begin(), b.end());
        EXPECT_EQ (fileBytes ("group1_pattern0" + juce::String (s + 1) + ".syx"), b);
    }
    EXPECT_EQ (fileBytes ("all.syx"), all);

    juce::StringArray expected;
    expected.add ("Kelvane backup of a TD-3-MO");
    expected.add ("Started  7 Mar 2026 9:05:03");
    expected.add ("Finished " + BackupRun::formatTime (driver.backupFinishedAt));
    expected.add ("INCOMPLETE: the run stopped early (see below).");
    expected.add ("4 of 64 patterns backed up, 3 failed, 57 not tried.");
    expected.add ("Every reply is stored exactly as the unit sent it. all.syx holds them in slot order.");
    expected.add ("");
    expected.add ("group 1, pattern 1  123 bytes, address 00 00, 4 steps, 1 notes.");
    expected.add ("group 1, pattern 2  123 bytes, address 00 01, 16 steps, 16 notes.");
    expected.add ("group 1, pattern 3  123 bytes, kept as received but did not decode: Pattern dump: byte 12 (pitch, step 1) is 10; "
                  "each byte of a nibble pair must be 00-0F.");
    expected.add ("group 1, pattern 4  " + blankLine (3));
    // After the first miss the link checks for late replies before each
    // request; unanswered, the request is not sent.
    expected.add ("group 1, pattern 5  " + noReply (4));
    // Slot names are padded to 20 characters so that the texts line up: "group 1, pattern 5" has
    // 18 and gets two blanks, "group 1, pattern 10" has 19 and gets one.
    for (int s = 5; s < 7; ++s)
        expected.add (BackupRun::slotName (0, s).paddedRight (' ', 20) + notSent (s));
    for (int s = 7; s < 64; ++s)
        expected.add (BackupRun::slotName (s / 16, s % 16).paddedRight (' ', 20) + "not tried");
    expected.add (""); // the text ends with a line feed
    EXPECT_EQ (summaryLines(), expected);
}

TEST_F (BackupTest, TwoMissesInARowDoNotStopTheRunButItIsNotComplete)
{
    for (int i = 0; i < 4; ++i)
        unit.then (Answer::normal());
    // The first silence meets the read of slot 4, the second the check before slot 5. The check
    // before slot 6 is answered again, so the row of misses ends at two, one short of stopping the
    // run.
    unit.then (Answer::silent());
    unit.then (Answer::silent());

    runBackup();
    const auto lines = summaryLines();
    EXPECT_EQ (lines[3], "INCOMPLETE: not every slot answered (see below).");
    EXPECT_EQ (lines[4], "62 of 64 patterns backed up, 2 failed, 0 not tried.");
    EXPECT_TRUE (lines[7 + 4].startsWith ("group 1, pattern 5  NOT BACKED UP: "));
    EXPECT_TRUE (lines[7 + 5].startsWith ("group 1, pattern 6  NOT BACKED UP: "));
    EXPECT_EQ (lines[7 + 6], "group 1, pattern 7  " + blankLine (6));
    EXPECT_EQ (lines[7 + 63], "group 4, pattern 16 " + blankLine (63));
    // The 62 pattern files, all.syx and summary.txt; a missed slot leaves no file.
    EXPECT_EQ (fileNames().size(), 62 + 2);
}

TEST_F (BackupTest, ARunWhereEverySlotAnswersIsComplete)
{
    runBackup();
    EXPECT_TRUE (driver.run->complete());
    EXPECT_EQ (summaryLines()[3], "Complete run.");
    EXPECT_EQ (summaryLines()[4], "64 of 64 patterns backed up, 0 failed, 0 not tried.");
    EXPECT_EQ (fileBytes ("all.syx").size(), 64u * 123u);
    EXPECT_EQ (fileBytes ("group4_pattern16.syx"), SimulatedTd3::blankDump (63));
}

TEST_F (BackupTest, ALateReplyNeverLandsInTheNextSlot)
{
    // Slot 4's reply comes after its time-out, while the link checks for
    // late replies before it asks for slot 5; the check's reply comes after
    // it, as the unit answers in order.
    for (int i = 0; i < 3; ++i)
        unit.then (Answer::normal());
    // 3300 lies past the 3000 ms wait, so the reply arrives while the check is pending. Answers
    // are used up in order of request, so the 600 belongs to the check and not to slot 5's own
    // read.
    unit.then (Answer::late (3300));
    unit.then (Answer::late (600));
    // Slot 6 holds a capture addressed to another slot: never stored either.
    unit.setSlot (5, SimulatedTd3::realDump ("readme-capture.syx"));

    runBackup();
    const auto& run = *driver.run;
    EXPECT_FALSE (run.entries[3].bytes.has_value());
    EXPECT_EQ (run.entries[3].line, noReply (3));
    EXPECT_EQ (run.entries[4].bytes, SimulatedTd3::blankDump (4));
    EXPECT_EQ (run.entries[4].line, blankLine (4));
    EXPECT_FALSE (run.entries[5].bytes.has_value());
    EXPECT_EQ (run.entries[5].line,
               noReply (5)
                   + " A dump addressed to 03 0F arrived while this slot was asked for: kept as group1_pattern06_misaddressed.syx, "
                     "not taken for this slot.");
    EXPECT_EQ (run.entries[5].stray, SimulatedTd3::realDump ("readme-capture.syx"));
    EXPECT_EQ (fileBytes ("group1_pattern06_misaddressed.syx"), SimulatedTd3::realDump ("readme-capture.syx"));
    EXPECT_FALSE (run.entries[3].stray.has_value()) << "a late reply that came before slot 4 was asked for is nobody's";
    // Slots 3 and 5 are the two missing ones. An answered slot lies between them, so the run goes
    // on to the end.
    EXPECT_EQ (run.backedUp, 62);
    EXPECT_FALSE (folder.getChildFile ("group1_pattern04.syx").exists());
    EXPECT_EQ (fileBytes ("group1_pattern05.syx"), SimulatedTd3::blankDump (4));

    std::vector<Bytes> unmatched;
    int checks = 0;
    for (const auto& e : driver.events)
    {
        if (e.kind != DeviceEvent::Kind::unmatched)
            continue;
        // Replies to the checks are reported as unmatched too. They are told apart by their text,
        // so the list below holds just the two dumps that came at the wrong time or with the wrong
        // address, in order of arrival.
        if (e.text.contains ("that checked for late replies"))
            ++checks;
        else
            unmatched.push_back (e.bytes);
    }
    EXPECT_EQ (checks, 2) << "one check after each time-out";
    EXPECT_EQ (unmatched, (std::vector<Bytes> { SimulatedTd3::blankDump (3), SimulatedTd3::realDump ("readme-capture.syx") }));
}

TEST (BackupRunRecord, AReplyNamingAnotherSlotIsAMissNeverThatSlotsBackup)
{
    // Feeds events straight into the record, without link or unit. The result of apply tells
    // whether the event settled the current slot; when it does, next moves on by one.
    BackupRun run;
    run.next = 5;
    EXPECT_TRUE (run.apply ({ DeviceEvent::Kind::reply, SimulatedTd3::blankDump (6), Expecting::patternDump, "Reply" }));
    EXPECT_FALSE (run.entries[5].bytes.has_value());
    EXPECT_EQ (run.entries[5].line,
               "NOT BACKED UP: the reply names another slot (address 00 06). A dump addressed to 00 06 arrived while this slot "
               "was asked for: kept as group1_pattern06_misaddressed.syx, not taken for this slot.");
    EXPECT_EQ (run.entries[5].stray, SimulatedTd3::blankDump (6));
    EXPECT_EQ (run.failed, 1);
    EXPECT_EQ (run.next, 6);

    // A time-out before the slot's request went out, or a failure of any
    // other message, is not a miss.
    EXPECT_FALSE (run.apply ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, "No reply" }));
    EXPECT_FALSE (run.apply ({ DeviceEvent::Kind::failed, {}, Expecting::nothing, "Could not open" }));
    EXPECT_FALSE (run.apply ({ DeviceEvent::Kind::failed, { 0xF0, 0x7E, 0xF7 }, Expecting::nothing, "Nothing sent" }));
    EXPECT_EQ (run.failed, 1);
    // A failure counts here because its bytes are those of the pending request, unlike the two
    // failures above. Slot 6 is now a miss and next is 7.
    EXPECT_TRUE (run.apply ({ DeviceEvent::Kind::failed, *run.nextRequest(), Expecting::nothing, "Nothing sent" }));
    EXPECT_EQ (run.failed, 2);
    EXPECT_TRUE (run.apply ({ DeviceEvent::Kind::reply, SimulatedTd3::blankDump (7), Expecting::patternDump, "Reply" }));
    // Sending settles nothing, but it sets asked, and from then on a time-out counts against the
    // slot. The same event was ignored above, when no request was out.
    EXPECT_FALSE (run.apply ({ DeviceEvent::Kind::sent, *run.nextRequest(), Expecting::nothing, "Sent" }));
    EXPECT_TRUE (run.asked);
    EXPECT_TRUE (run.apply ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, "No reply" }));
    EXPECT_EQ (run.failed, 3);
    EXPECT_EQ (run.next, 9);
    // Slots 5, 6 and 8 failed, which makes three misses, but the reply for slot 7 broke the row.
    // Only misses in direct succession stop a run.
    EXPECT_FALSE (run.stoppedEarly);

    // Events that are not answers change nothing.
    for (auto kind : { DeviceEvent::Kind::sent, DeviceEvent::Kind::unmatched })
        EXPECT_FALSE (run.apply ({ kind, SimulatedTd3::blankDump (6), Expecting::nothing, "" }));
    // The right kind of event with a dump in it is still not enough: the reply must have been
    // awaited as a pattern dump.
    EXPECT_FALSE (run.apply ({ DeviceEvent::Kind::reply, SimulatedTd3::blankDump (6), Expecting::behringerSysEx, "" }));
    EXPECT_EQ (run.next, 9);

    // Jumps to the last slot to reach the end of the run. Settling it finishes the run without
    // stopping it early, leaves no next request and makes later events count for nothing.
    run.next = 63;
    EXPECT_TRUE (run.apply ({ DeviceEvent::Kind::reply, SimulatedTd3::blankDump (63), Expecting::patternDump, "" }));
    EXPECT_TRUE (run.finished);
    EXPECT_FALSE (run.stoppedEarly);
    EXPECT_FALSE (run.nextRequest().has_value());
    EXPECT_FALSE (run.apply ({ DeviceEvent::Kind::timeout, {}, Expecting::nothing, "late" }));

    // Month 11 is December, the upper end of the count from 0.
    EXPECT_EQ (BackupRun::formatTime (juce::Time (2026, 11, 25, 23, 59, 0, 0, true)), "25 Dec 2026 23:59:00");
}
