// Saving the current slot (or the whole memory) as a file: the name and
// folder proposed, the extension the file gets and the question in the window
// before it replaces a file (the chooser asks nothing), the bytes written (the pattern as
// heard, the dump bytes read with it), the notes shown after, the slot's
// source, and a save that cannot be written, which leaves the old file whole.
// Screenshot: <build>/screenshots/file-save-replace.png

#include "FilesFixture.h"

#include "core/files/KlvnFile.h"
#include "core/files/SeqFile.h"

#include <sys/stat.h>
#include <unistd.h>

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Pattern;
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;
namespace files = zarn::fileformat;

namespace
{
// Saves run in two halves here: a page command leaves a request in chooserRequests, and
// answerChooser then plays the user's choice, after which the file and the dialog can be checked.
// The helpers work out the expected result from the processor's own state.
class FileSave : public FilesTest
{
protected:
    /** Slot 1-A1 drawn here: "24 26 28" with step 2 muted. */
    void drawSlot()
    {
        processor->applyEdit (patternFrom ("24 26 28"), "Draw");
        // Bit 0 is step 1, so 0b10 mutes step 2, the 26.
        processor->setStepMutes (0, std::bitset<16> (0b10));
    }

    // The processor keeps mutes apart from the pattern, so the slot's pattern alone would still
    // hold the muted note. For drawSlot's slot this gives "24 . 28", which is what the .syx, .seq
    // and .PRM files must contain.
    Pattern heard (int slot) const
    {
        return zarn::domain::withMutesAsRests (processor->getSlotPattern (slot), (zarn::domain::StepSet) processor->getStepMutes (slot).to_ulong());
    }

    // Tells whether the slot is tied to a file. The tests use it to show that a completed pattern
    // save records a source, while a failed or outdated one does not.
    bool hasSource (int slot) const
    {
        return processor->getSlot (slot).source.has_value();
    }

    // The step number in the text counts from 1, so it matches bit 1 of the mask set in drawSlot.
    const juce::String mutedNote { "Muted steps (2) are saved as rests, as you hear them; in Kelvane they stay muted." };
};

TEST_F (FileSave, ADumpIsSavedAsHeardUnderTheProposedName)
{
    drawSlot();
    page->saveSyx();
    ASSERT_EQ (chooserRequests.size(), 1u);
    const auto& request = chooserRequests[0];
    EXPECT_EQ (request.title, "Save the pattern as .syx");
    // Slot 0 is proposed as group 1, pattern 1. SetUp deleted this folder, so finding it below
    // shows that the save command created it before the chooser was answered.
    EXPECT_EQ (request.start, documents().getChildFile ("group1_pattern01.syx"));
    EXPECT_TRUE (documents().isDirectory());
    EXPECT_EQ (request.patterns, "*.syx");
    // The chooser asks nothing about a file already there: the window does.
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);

    answerChooser (work.getChildFile ("mine"));
    const auto saved = work.getChildFile ("mine.syx");
    // The empty braces are dump bytes of all zeros, the same 00 00 the note below tells the user
    // about.
    EXPECT_EQ (bytesOf (saved), *zarn::protocol::encodePatternDump (heard (0), {}).bytes);
    EXPECT_EQ (page->lastFolder, work);
    EXPECT_TRUE (hasSource (0));
    EXPECT_EQ (dialogTitle(), "Saved");
    EXPECT_EQ (dialogText(),
               "Saved to " + saved.getFullPathName() + ".\n\n" + mutedNote
                   + "\n\nThis pattern has no dump bytes of its own: only a pattern read from the unit or opened from a .syx, .seq or .klvn file has them. So bytes 10-11 and 112-113 were written as 00 00 (what most slots on the unit hold).");

    // A slot opened from a dump is saved with that dump's bytes, byte for
    // byte, and without a note.
    closeNotice();
    page->openSyx();
    answerChooser (realFile ("td3-dumps/readme-capture.syx"));
    page->saveSyx();
    // The proposed folder now follows the file just opened, while the name still comes from the
    // slot and not from readme-capture.
    EXPECT_EQ (chooserRequests.back().start, realFile ("td3-dumps/group1_pattern01.syx"));
    answerChooser (work.getChildFile ("again.syx"));
    EXPECT_EQ (bytesOf (work.getChildFile ("again.syx")), bytesOf (realFile ("td3-dumps/readme-capture.syx")));
    EXPECT_EQ (dialog(), nullptr);
}

TEST_F (FileSave, AfterAPrmOrAMidiFileTheSyxNoteSaysThePatternHasNoDumpBytes)
{
    const juce::String noDumpBytes { "This pattern has no dump bytes of its own: only a pattern read from the unit or opened from a .syx, .seq or .klvn "
                                     "file has them. So bytes 10-11 and 112-113 were written as 00 00 (what most slots on the unit hold)." };

    // A minimal MIDI file: one note 48 lasting 48 ticks at 96 ticks per quarter note, which is an
    // eighth note.
    juce::MemoryOutputStream midiBytes;
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 48), 48.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (96);
        file.addTrack (track);
        file.writeTo (midiBytes);
    }
    const auto mid = work.getChildFile ("one.mid");
    mid.replaceWithData (midiBytes.getData(), midiBytes.getDataSize());

    const std::pair<const char*, std::function<void()>> opened[] = {
        { "a .PRM", [this]
          { page->openFile (realBackup().getChildFile ("TB03_PTN1_01.PRM")); } },
        { "a .mid", [this, mid]
          {
              page->importMid();
              answerChooser (mid);
          } },
    };
    for (const auto& [what, open] : opened)
    {
        SCOPED_TRACE (what);
        // The slot held a dump's bytes before: they are not the new pattern's.
        page->openSyx();
        answerChooser (realFile ("td3-dumps/readme-capture.syx"));
        // Without dump bytes in the slot at this point, finding none after the second open would
        // prove nothing.
        ASSERT_TRUE (processor->getDumpSourceFor (0).has_value());

        open();
        // The number of notices may differ between the two kinds of file, so this closes them
        // until none is left. One left open would be mistaken for the save's own dialog below.
        while (dialog() != nullptr)
            closeNotice();
        EXPECT_FALSE (processor->getDumpSourceFor (0).has_value());

        page->saveSyx();
        // The name differs in each pass, so no question about replacing a file comes before the
        // "Saved" notice.
        answerChooser (work.getChildFile (juce::String ("after ") + what + ".syx"));
        EXPECT_EQ (dialogTitle(), "Saved");
        EXPECT_TRUE (dialogText().endsWith (noDumpBytes)) << dialogText();
        EXPECT_FALSE (dialogText().contains ("not opened from a file"));
        closeNotice();
    }
}

TEST_F (FileSave, TheFileGetsTheExtensionAndAFileAlreadyThereIsAskedAboutInTheWindow)
{
    drawSlot();
    // Undoes the mute from drawSlot, so the note on muted steps does not appear either. With both
    // notes gone, a plain save must leave no dialog open.
    processor->setStepMutes (0, std::bitset<16> (0));
    processor->noteDumpSourceFor (0, {}); // no note after the save

    // The three cases are a name without an extension, which gets one; a foreign extension, which
    // is replaced; and the right extension in capitals, which is kept as typed.
    for (const auto& [chosen, written] : std::vector<std::pair<juce::String, juce::String>> { { "a", "a.syx" }, { "b.txt", "b.syx" }, { "c.SYX", "c.SYX" } })
    {
        page->saveSyx();
        answerChooser (work.getChildFile (chosen));
        EXPECT_TRUE (work.getChildFile (written).existsAsFile()) << chosen;
        EXPECT_EQ (dialog(), nullptr);
    }
    EXPECT_FALSE (work.getChildFile ("b.txt").exists());

    // "d.txt" becomes d.syx, which is there: asked first.
    const auto old = work.getChildFile ("d.syx");
    old.replaceWithText ("old", false, false, "\n");
    page->saveSyx();
    answerChooser (work.getChildFile ("d.txt"));
    EXPECT_EQ (dialogTitle(), "Replace d.syx?");
    EXPECT_EQ (dialogText(), "The file is saved as d.syx (with the .syx extension), and a file of that name is already in " + work.getFullPathName() + ". Replace it?");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Replace", "Cancel" }));
    // The picture has to be taken before the answer, which closes the dialog.
    Stage::saveScreenshot (*page, "file-save-replace");
    // Answers are indexes into the keys checked above: 0 is "Replace", 1 is "Cancel".
    answerDialog (1);
    EXPECT_EQ (old.loadFileAsString(), "old");
    EXPECT_FALSE (work.getChildFile ("d.txt").exists());

    page->saveSyx();
    answerChooser (work.getChildFile ("d.txt"));
    answerDialog (0);
    // The old text was 3 bytes long, so a size of 123 shows that the dump took its place.
    EXPECT_EQ (old.getSize(), 123);

    // The name chosen as it is: asked in the window too, as the chooser
    // does not ask.
    old.replaceWithText ("old", false, false, "\n");
    page->saveSyx();
    answerChooser (old);
    EXPECT_EQ (dialogTitle(), "Replace d.syx?");
    // The wording is shorter than for d.txt because the name was not changed, so there is no
    // extension to explain.
    EXPECT_EQ (dialogText(), "A file named d.syx is already in " + work.getFullPathName() + ". Replace it?");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Replace", "Cancel" }));
    answerDialog (1);
    EXPECT_EQ (old.loadFileAsString(), "old");
    page->saveSyx();
    answerChooser (old);
    answerDialog (0);
    EXPECT_EQ (old.getSize(), 123);
}

TEST_F (FileSave, ASeqGetsTheDefaultHeaderOrTheOneItWasOpenedWith)
{
    drawSlot();
    page->saveSeq();
    answerChooser (work.getChildFile ("drawn.seq"));
    // The fourth value is 1 here, unlike the all-zero bytes a .syx gets when the slot has none of
    // its own. Expecting empty braces would fail.
    auto extras = zarn::protocol::DumpExtras { 0, 0, 0, 1, 0, 0 };
    EXPECT_EQ (bytesOf (work.getChildFile ("drawn.seq")), *files::writeSeq (heard (0), extras, {}).bytes);
    EXPECT_EQ (dialogText(),
               "Saved to " + work.getChildFile ("drawn.seq").getFullPathName() + ".\n\n" + mutedNote
                   + "\n\nSaved with device \"TD-3-MO\" and version \"2.0.1\", as in the SynthTribe .seq seen so far. Whether SynthTribe checks the version is not yet known.");
    closeNotice();

    // The .syx open command takes a .seq as well, and the slot then carries that file's header and
    // dump bytes.
    page->openSyx();
    answerChooser (realFile ("seq/bass_line_16.seq"));
    page->saveSeq();
    answerChooser (work.getChildFile ("opened.seq"));
    // Equal bytes mean that neither the header nor the dump bytes fell back to the defaults, which
    // is also why no note follows.
    EXPECT_EQ (bytesOf (work.getChildFile ("opened.seq")), bytesOf (realFile ("seq/bass_line_16.seq")));
    EXPECT_EQ (dialog(), nullptr);
}

TEST_F (FileSave, APrmIsProposedUnderItsPlaceAndHoldsThePatternAsHeard)
{
    // Slots count from 0 with 16 to a group: 37 is 2 * 16 + 5, so group 3, pattern 6, hence
    // PTN3_06 in the proposed name.
    processor->selectSlot (37);
    processor->applyEdit (patternFrom ("24 26 28"), "Draw");
    processor->setStepMutes (37, std::bitset<16> (0b10));

    page->savePrm();
    EXPECT_EQ (chooserRequests.back().start.getFileName(), "TB03_PTN3_06.PRM");
    answerChooser (work.getChildFile ("TB03_PTN3_06.PRM"));
    const auto read = files::readTB03 (contentOf (work.getChildFile ("TB03_PTN3_06.PRM")));
    ASSERT_TRUE (read.pattern.has_value());
    // Reading the file back shows step 2 as a rest, although the slot itself still holds the 26.
    EXPECT_EQ (textOf (*read.pattern), "24 . 28");
    EXPECT_TRUE (dialogText().endsWith (mutedNote + "\n\nTo put it on the TB-03 itself, use \"save to TB-03\": it keeps the BACKUP folder whole."));
    closeNotice();

    processor->applyEdit (patternFrom ("120"), "Draw");
    page->savePrm();
    EXPECT_EQ (dialogTitle(), "Not saved");
    EXPECT_TRUE (dialogText().startsWith ("The pattern could not be saved as a TB-03 file: "));
    // The one request is from the first save: a pattern the format cannot hold is refused before
    // the chooser opens.
    EXPECT_EQ (chooserRequests.size(), 1u);
}

TEST_F (FileSave, KlvnFilesKeepMutesAndTheMemoryFileHoldsAllSlots)
{
    drawSlot();
    processor->setSlotScale (0, zarn::domain::Scale { 2, 0x0AD5 });
    page->savePatternFile();
    EXPECT_EQ (chooserRequests.back().start.getFileName(), "group1_pattern01.klvn");
    answerChooser (work.getChildFile ("one.klvn"));
    // Mutes are stored beside the pattern in this format and not turned into rests, so there is
    // nothing to tell the user.
    EXPECT_EQ (dialog(), nullptr);
    auto read = files::readKLVN (bytesOf (work.getChildFile ("one.klvn")));
    ASSERT_EQ (read.entries.size(), 1u);
    EXPECT_EQ (read.entries[0].mutes, 0b10);
    EXPECT_EQ (read.entries[0].scale, (zarn::domain::Scale { 2, 0x0AD5 }));
    // The entry's dump still has the 26 that its mute mask silences. Opening the file can
    // therefore bring back both.
    EXPECT_EQ (textOf (files::readSyx (read.entries[0].dump).patterns.at (0).pattern), "24 26 28");

    // Clears any source the pattern save left, so that the check after the memory save shows that
    // saving the whole memory ties slot 0 to no file.
    processor->restoreSlotSource (0, std::nullopt);
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    page->saveMemory();
    // Only the date is compared; whatever follows it in the name is left open.
    EXPECT_TRUE (chooserRequests.back().start.getFileName().startsWith ("Kelvane memory " + stamp + " "));
    EXPECT_TRUE (chooserRequests.back().start.getFileName().endsWith (".klvn"));
    answerChooser (work.getChildFile ("memory.klvn"));
    read = files::readKLVN (bytesOf (work.getChildFile ("memory.klvn")));
    ASSERT_EQ (read.entries.size(), 64u);
    EXPECT_EQ (read.entries[63].slot, 63);
    EXPECT_FALSE (hasSource (0));

    // One slot that does not encode: nothing is saved.
    processor->noteDumpSourceFor (5, { 0x80, 0, 0, 0, 0, 0 });
    page->saveMemory();
    EXPECT_EQ (dialogTitle(), "Not saved");
    EXPECT_EQ (dialogText(), "Slot 6's pattern could not be encoded, so nothing was saved.");
    // The two requests are those of the pattern save and the first memory save; the refused one
    // never reached the chooser.
    EXPECT_EQ (chooserRequests.size(), 2u);
}

TEST_F (FileSave, AnEditWhileTheChooserIsOpenIsNeitherSavedNorRecorded)
{
    drawSlot();
    processor->noteDumpSourceFor (0, {});
    page->saveSyx();
    // Taken before the edit, as the expected content is the pattern at the moment of the save
    // command and not at the chooser's answer.
    const auto saved = heard (0);
    processor->applyEdit (patternFrom ("30 31"), "Draw");

    answerChooser (work.getChildFile ("x.syx"));
    EXPECT_EQ (bytesOf (work.getChildFile ("x.syx")), *zarn::protocol::encodePatternDump (saved, {}).bytes);
    // The slot no longer holds what the file does, so naming the file as its source would be
    // wrong.
    EXPECT_FALSE (hasSource (0));
}

TEST_F (FileSave, AfterARestoreTheSlotIsSavedAsTheRestoredSessionSaysWithNothingOfTheSessionItReplaced)
{
    // The session to restore: 1-A1 drawn in another instance, so it has no
    // dump bytes and no .seq header of its own.
    juce::MemoryBlock saved;
    {
        auto other = makeProcessor();
        other->applyEdit (patternFrom ("24 26 28"), "Draw");
        other->getStateInformation (saved);
    }

    const auto opened = files::readSeq (bytesOf (realFile ("seq/bass_line_16.seq"))).contents;
    ASSERT_TRUE (opened.has_value());
    const zarn::protocol::DumpExtras plainSeqExtras { 0, 0, 0, 1, 0, 0 };
    // These two checks guard the test itself: if the opened file carried the default header and
    // bytes, leftovers from it could not be told from a proper reset.
    ASSERT_NE (opened->header, files::SeqHeader {});
    ASSERT_NE (opened->extras, plainSeqExtras);

    // Both ways of restoring must clear the slot's file data. Each pass opens the .seq again
    // first, so the second does not profit from the first one's reset.
    for (const bool byHost : { true, false })
    {
        SCOPED_TRACE (byHost ? "a host's restore" : "Load a saved state...");

        // The session replaced: 1-A1 opened from a SynthTribe .seq, whose
        // header ("TD-3", "1.3.7") and dump bytes the slot carries.
        page->openSyx();
        answerChooser (realFile ("seq/bass_line_16.seq"));
        ASSERT_EQ (processor->getSeqHeaderFor (0), opened->header);
        ASSERT_TRUE (processor->getDumpSourceFor (0).has_value());

        if (byHost)
            processor->setStateInformation (saved.getData(), (int) saved.getSize());
        else
            ASSERT_TRUE (processor->loadSavedState (saved.getData(), (int) saved.getSize()).isEmpty());
        Stage::settle();
        ASSERT_EQ (textOf (processor->getPattern()), "24 26 28");
        // The restored slot has no mutes of its own to apply, but the expected pattern is still
        // taken as heard, since that is what a save writes.
        const auto restored = heard (0);

        page->saveSyx();
        answerChooser (work.getChildFile ("restored.syx"));
        if (! byHost)
            answerDialog (0); // "Replace": saved there in the first pass
        EXPECT_EQ (bytesOf (work.getChildFile ("restored.syx")), *zarn::protocol::encodePatternDump (restored, {}).bytes);
        EXPECT_TRUE (dialogText().contains ("This pattern has no dump bytes of its own")) << dialogText();
        closeNotice();

        page->saveSeq();
        answerChooser (work.getChildFile ("restored.seq"));
        if (! byHost)
            answerDialog (0);
        const auto seq = bytesOf (work.getChildFile ("restored.seq"));
        // The default bytes and header are expected, so anything kept from the replaced session
        // would show up as a difference here.
        EXPECT_EQ (seq, *files::writeSeq (restored, plainSeqExtras, {}).bytes);
        const auto back = files::readSeq (seq).contents;
        ASSERT_TRUE (back.has_value());
        EXPECT_EQ (back->header, files::SeqHeader {}) << "not " << opened->header.deviceAscii() << " " << opened->header.versionAscii();
        EXPECT_EQ (back->extras, plainSeqExtras);
        closeNotice();
    }
}

/** A folder holding one file, where no file can be written: by its rights,
    or for root (whom rights do not stop) a read-only mount. */
class ReadOnlyFolder
{
public:
    // Sets ready only when the file is in place and the folder is locked; a test must check it
    // before relying on the folder.
    ReadOnlyFolder (const juce::File& f, const juce::String& fileName, const juce::String& text) : folder (f)
    {
        folder.createDirectory();
        // The file has to be written before the rights are taken away, as afterwards nothing can
        // be created in the folder.
        if (::geteuid() != 0)
        {
            folder.getChildFile (fileName).replaceWithText (text, false, false, "\n");
            ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
            ready = true;
            return;
        }
        // The mount covers whatever the folder held, so for root the file is written after
        // mounting and before the remount as read-only.
        if (! run ({ "mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder.getFullPathName() }))
            return;
        // Set before the remount is tried, so the destructor unmounts even when that step fails
        // and ready stays false.
        mounted = true;
        folder.getChildFile (fileName).replaceWithText (text, false, false, "\n");
        ready = run ({ "mount", "-o", "remount,ro", folder.getFullPathName() });
    }

    // Gives the folder back in a state that can be deleted. The object is local to the test body,
    // so this runs before TearDown removes the work folder.
    ~ReadOnlyFolder()
    {
        if (mounted)
            run ({ "umount", folder.getFullPathName() });
        else
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    bool ready = false;

private:
    // True only if the command starts, ends within 10 seconds and exits with 0. A system without
    // the rights to mount thus gives false, and the test is skipped.
    static bool run (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        return p.start (command, 0) && p.waitForProcessToFinish (10000) && p.getExitCode() == 0;
    }

    juce::File folder;
    bool mounted = false;
};

TEST_F (FileSave, AFolderThatCannotBeWrittenToSaysNotSavedAndLeavesTheOldFile)
{
    const auto folder = work.getChildFile ("locked");
    ReadOnlyFolder locked (folder, "old.syx", "the old file");
    if (! locked.ready)
        GTEST_SKIP() << "No folder here could be made read-only";

    drawSlot();
    page->saveSyx();
    answerChooser (folder.getChildFile ("old.syx"));
    ASSERT_EQ (dialogTitle(), "Replace old.syx?");
    // Agreeing to replace leads to the actual write, which is the step that must fail here.
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Not saved");
    EXPECT_EQ (dialogText(), "Could not write " + folder.getChildFile ("old.syx").getFullPathName() + ". Check the folder exists and can be written to.");
    // The old text must survive a failed replacement, so the file may not be emptied or deleted
    // before the new content is known to be written.
    EXPECT_EQ (folder.getChildFile ("old.syx").loadFileAsString(), "the old file");
    EXPECT_FALSE (hasSource (0));
}

} // namespace
