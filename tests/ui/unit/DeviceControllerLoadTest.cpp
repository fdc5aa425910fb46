// Loading backups into the memory: from a backup's all.syx, any .syx and a
// .klvn memory file; one question, one undo step per slot.

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "core/files/KlvnFile.h"

#include <gtest/gtest.h>

using kelvane::test::ControllerBench;
using kelvane::test::decoded;
using kelvane::test::located;
using kelvane::test::patternFrom;
using kelvane::test::TempFolder;
using kelvane::test::writeBytes;
using zarn::domain::Pattern;
using zarn::sim::SimulatedTd3;
using Answer = SimulatedTd3::Answer;
using Bytes = std::vector<std::uint8_t>;

namespace
{
// These tests load backup files into the pattern memory and check the question, the status text,
// the slots and their undo steps. Each writes a small file into a temporary folder and calls
// loadBackup, which finishes within the call when the bench answers the question at once. Most
// files are built from dumps made by the two helpers below, either laid end to end as .syx or
// wrapped in .klvn entries. Loading sends nothing to the unit, but it is refused while an
// operation on the unit is under way.
Bytes dumpOf (const Pattern& p, int group, int pattern)
{
    // Group and pattern count from 0, so 0 and 9 give slot 9, while group 4 lies past the last of
    // the four groups and makes a dump without a valid slot. The pattern has to be one that
    // encodes, as the result is dereferenced unchecked.
    return *zarn::protocol::encodePatternDump (p, { (std::uint8_t) group, (std::uint8_t) pattern, 0, 0, 0, 0 }).bytes;
}

// The dumps follow each other in the order given with nothing between them, as in all.syx. The
// order matters where two dumps name the same slot.
Bytes joined (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}
} // namespace

TEST (DeviceControllerLoad, ABackupsAllSyxFillsEverySlotAfterOneQuestion)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder temp;
    Bytes all;
    for (int s = 0; s < 64; ++s)
    {
        const auto d = SimulatedTd3::blankDump (s);
        all.insert (all.end(), d.begin(), d.end());
    }
    const auto file = temp.folder.getChildFile ("all.syx");
    writeBytes (file, all);

    // Four slots already hold what the file has: they do not count.
    for (int s = 0; s < 4; ++s)
        bench.processor.setSlotPattern (s, decoded (SimulatedTd3::blankDump (s)), "Edit");

    c.loadBackup (file);
    const auto path = file.getFullPathName();
    ASSERT_EQ (bench.questions.size(), 1u);
    EXPECT_EQ (bench.questions[0].title, "Load backup?");
    EXPECT_EQ (bench.questions[0].key, "Load");
    // The question counts both what the file holds and what will change: 64 patterns, of which 4
    // are already in place, leaves 60.
    EXPECT_EQ (bench.questions[0].message,
               "Put 64 pattern(s) from\n" + path
                   + "\ninto the pattern memory?\n\n60 slot(s) will change, edits there included. Each can be undone in its own "
                     "slot (select it, then Ctrl+Z). Nothing is sent to the unit.");
    EXPECT_EQ (c.status,
               "Loaded 64 pattern(s) from " + path + " into the memory. Each slot's Ctrl+Z undoes it there. Nothing was sent to the unit.");
    EXPECT_FALSE (c.statusIsError);

    for (int s = 0; s < 64; ++s)
        EXPECT_EQ (bench.processor.getSlotPattern (s), located (decoded (SimulatedTd3::blankDump (s)), s));
    // The load is purely local: the unit has not received a single message.
    EXPECT_TRUE (bench.unit.received().empty());

    bench.processor.selectSlot (7);
    EXPECT_EQ (bench.processor.undoDescription(), "Load backup");
    bench.processor.undo();
    EXPECT_EQ (bench.processor.getSlotPattern (7), located (zarn::SessionState::restPattern(), 7));

    // Loaded again, nothing changes: no question.
    bench.processor.redo();
    c.loadBackup (file);
    EXPECT_EQ (bench.questions.size(), 1u);
}

TEST (DeviceControllerLoad, ASyxLoadsTheFirstDumpOfASlotAndCountsThoseWithoutOne)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder temp;
    const auto first = patternFrom ("30 31");
    const auto file = temp.folder.getChildFile ("dumps.syx");
    // Two dumps name slot 2 and the third has no valid slot. The first for a slot wins, so one
    // pattern is loaded and one dump is counted as left out; the second dump for slot 2 is not
    // mentioned.
    writeBytes (file, joined ({ dumpOf (first, 0, 2), dumpOf (patternFrom ("40"), 0, 2), dumpOf (first, 4, 0) }));

    c.loadBackup (file);
    EXPECT_EQ (c.status,
               "Loaded 1 pattern(s) from " + file.getFullPathName()
                   + " into the memory. 1 dump(s) had no valid slot and were left out. Each slot's Ctrl+Z undoes it there. Nothing "
                     "was sent to the unit.");
    EXPECT_EQ (bench.processor.getSlotPattern (2), located (first, 2));

    // With no placeable dump at all the load is an error, while above the slotless dump was only a
    // remark in a successful one.
    const auto lost = temp.folder.getChildFile ("lost.syx");
    writeBytes (lost, dumpOf (first, 4, 0));
    c.loadBackup (lost);
    EXPECT_EQ (c.status, "Nothing loaded: lost.syx holds no pattern dumps addressed to a slot (1 without a valid slot).");
    EXPECT_TRUE (c.statusIsError);
}

TEST (DeviceControllerLoad, AMemoryFileBringsBackScalesOctavesAndMutesAsOneUndoStep)
{
    ControllerBench bench;
    auto& p = bench.processor;
    TempFolder temp;

    // What slot 4 holds before the load, all of which one undo brings back.
    const zarn::domain::Scale before { 5, 0x0AB5 };
    p.setSlotPattern (4, patternFrom ("24 24"), "Edit");
    p.setSlotScale (4, before);
    auto bands = zarn::domain::unsetBands();
    bands[0] = 2;
    p.setStepOctaves (4, bands);
    p.setStepMutes (4, std::bitset<16> (0b1));

    zarn::fileformat::KLVNEntry entry;
    entry.slot = 4;
    entry.dump = dumpOf (patternFrom ("30 31 32"), 0, 4);
    entry.scale = zarn::domain::Scale { 2, 0x0A5B };
    entry.octaves[1] = 1;
    entry.mutes = 0b10;
    // Two entries that cannot be placed: one for a slot already taken by the first, one with no
    // slot. The second still carries a dump addressed to slot 4, so it is the entry's slot that
    // decides, not the address in the dump. Both are counted, giving the 2 in the status.
    auto duplicate = entry;
    duplicate.dump = dumpOf (patternFrom ("40"), 0, 4);
    auto withoutSlot = entry;
    withoutSlot.slot.reset();
    const auto file = temp.folder.getChildFile ("memory.KLVN"); // any letter case
    writeBytes (file, zarn::fileformat::writeKLVN ({ entry, duplicate, withoutSlot }));

    bench.controller->loadBackup (file);
    ASSERT_EQ (bench.questions.size(), 1u);
    EXPECT_EQ (bench.questions[0].title, "Load backup?");
    EXPECT_EQ (bench.controller->status,
               "Loaded 1 pattern(s) from " + file.getFullPathName()
                   + " into the memory, with their scales. 2 could not be placed and were left out. Each slot's Ctrl+Z undoes it "
                     "there. Nothing was sent to the unit.");
    EXPECT_EQ (p.getSlotPattern (4), located (patternFrom ("30 31 32"), 4));
    EXPECT_EQ (p.getSlotScale (4), entry.scale);
    EXPECT_EQ (p.getStepOctaves (4), entry.octaves);
    EXPECT_EQ (p.getStepMutes (4), std::bitset<16> (0b10));

    p.selectSlot (4);
    EXPECT_EQ (p.undoDescription(), "Load backup");
    // A single undo has to restore all four parts. The step then on top is the earlier Edit, so
    // the load left no second step behind.
    p.undo();
    EXPECT_EQ (p.getSlotPattern (4), located (patternFrom ("24 24"), 4));
    EXPECT_EQ (p.getSlotScale (4), before);
    EXPECT_EQ (p.getStepOctaves (4), bands);
    EXPECT_EQ (p.getStepMutes (4), std::bitset<16> (0b1));
    EXPECT_EQ (p.undoDescription(), "Edit") << "one step brought all of it back";

    // Redo has to bring back the scale and the mutes too, not only the pattern.
    p.redo();
    EXPECT_EQ (p.getSlotScale (4), entry.scale);
    EXPECT_EQ (p.getStepMutes (4), std::bitset<16> (0b10));
}

TEST (DeviceControllerLoad, FilesThatCannotBeLoadedChangeNothing)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder temp;

    const auto big = temp.folder.getChildFile ("huge.syx");
    // 1024 * 1024 + 1 = 1048577 bytes, one more than the limit, so the size alone gets the file
    // refused.
    writeBytes (big, Bytes (1024 * 1024 + 1, 0xF7));
    const auto missing = temp.folder.getChildFile ("missing.syx");
    const auto junk = temp.folder.getChildFile ("junk.klvn");
    writeBytes (junk, { 'n', 'o', 't', ' ', 'k', 'l', 'v', 'n' });
    // The dump is addressed to slot 0 but the entry names no slot, so the file is readable and
    // still has nothing to place.
    zarn::fileformat::KLVNEntry slotless;
    slotless.dump = dumpOf (patternFrom ("30"), 0, 0);
    const auto noSlot = temp.folder.getChildFile ("one.klvn");
    writeBytes (noSlot, zarn::fileformat::writeKLVN ({ slotless }));

    // Only the start of each status is compared, because the one for the junk file goes on with a
    // reason.
    const std::vector<std::pair<juce::File, juce::String>> cases {
        { big, "Nothing loaded: " + big.getFullPathName() + " is 1048577 bytes, far larger than any backup (at most 1 MB is read)." },
        { missing, "Nothing loaded: could not read " + missing.getFullPathName() + "." },
        { junk, "Nothing loaded: junk.klvn could not be read. " },
        { noSlot, "Nothing loaded: one.klvn holds no patterns saved from a memory slot." },
    };
    // All the files go through one controller, so each status must replace the one before it, and
    // the memory is checked once at the end for all of them.
    for (const auto& [file, status] : cases)
    {
        SCOPED_TRACE (file.getFileName());
        c.loadBackup (file);
        EXPECT_TRUE (c.status.startsWith (status)) << c.status;
        EXPECT_TRUE (c.statusIsError);
    }
    EXPECT_TRUE (bench.questions.empty());
    for (int s = 0; s < 64; ++s)
        EXPECT_FALSE (bench.processor.isSlotUsed (s));
}

TEST (DeviceControllerLoad, NoLoadWhileTheUnitIsBusyAndNoneWhenCancelled)
{
    ControllerBench bench;
    auto& c = *bench.controller;
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("one.syx");
    writeBytes (file, dumpOf (patternFrom ("30 31"), 0, 9));
    const auto refused = juce::String ("Nothing loaded: an operation on the unit is under way. Load again once it has finished.");

    bench.answerYes = false;
    c.loadBackup (file);
    EXPECT_EQ (c.status, "Nothing loaded: cancelled.");
    // Saying no is the user's choice and not an error, unlike the refusals below.
    EXPECT_FALSE (c.statusIsError);

    // The late answer keeps the read under way while the load is tried, which is refused before
    // any question.
    bench.unit.then (Answer::late (200));
    c.readCurrent();
    c.loadBackup (file);
    EXPECT_EQ (c.status, refused);
    EXPECT_TRUE (c.statusIsError);
    ASSERT_TRUE (bench.runToIdle());

    // A question answered only once an operation has started.
    bench.holdAnswers = true;
    // Nothing is under way when the question is asked, so it is put to the user. The read then
    // starts before the answer, which means the check has to be made again once the user says yes.
    c.loadBackup (file);
    ASSERT_NE (bench.heldAnswer, nullptr);
    bench.unit.then (Answer::late (200));
    c.readCurrent();
    bench.heldAnswer (true);
    EXPECT_EQ (c.status, refused);
    ASSERT_TRUE (bench.runToIdle());
    // Slot 9 is the one the file addresses. It stays unused after a cancelled load and two refused
    // ones.
    EXPECT_FALSE (bench.processor.isSlotUsed (9));
}
