// Standard MIDI files: importing one into the current slot (and the slots
// after it, after one question), with every change made to fit listed in the
// notice itself; exporting the current slot, and every used slot as one file
// each plus one with all, asking once before files are replaced.
// Screenshots: <build>/screenshots/midi-import-question.png,
// midi-export-replace.png, midi-export-left-as-they-are.png

#include "FilesFixture.h"

#include "core/files/MidiFileIO.h"
#include "support/Seed.h"
#include "ui/unit/MemoryGrid.h"

#include <iostream>

using kelvane::test::patternFrom;
using kelvane::test::textOf;
using zarn::domain::Pattern;
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;

namespace
{
// The helpers leave whatever dialog an import or export brings up open, so each test reads and
// answers it itself. Keys are answered by their index in keyTexts, counted from 0.
class MidiFiles : public FilesTest
{
protected:
    // Files go into the test's work folder, and one of the same name is overwritten, so a test can
    // build the same import file several times.
    juce::File fileOf (const juce::String& name, const juce::MemoryBlock& block)
    {
        auto f = work.getChildFile (name);
        f.replaceWithData (block.getData(), block.getSize());
        return f;
    }

    // The MIDI file is serialised in memory and handed to the overload above, so damaged and
    // well-formed inputs reach the disk the same way.
    juce::File fileOf (const juce::String& name, const juce::MidiFile& file)
    {
        juce::MemoryOutputStream out;
        file.writeTo (out);
        return fileOf (name, out.getMemoryBlock());
    }

    /** Three marked regions, as the export writes them. */
    juce::File threeRegions()
    {
        // The three patterns share no note, so the text of a slot tells which region landed in it.
        return fileOf ("three.mid", zarn::midifile::write ({ { "a", patternFrom ("24 26") }, { "b", patternFrom ("27 29") }, { "c", patternFrom ("31 33") } }, 120.0));
    }

    // Opens the chooser and answers it with f. A question or notice that follows is still open on
    // return, and a test must answer it before it imports again.
    void import (const juce::File& f)
    {
        page->importMid();
        answerChooser (f);
    }
};

TEST_F (MidiFiles, ThreeRegionsAtSlot62FillTheTwoSlotsLeftAfterOneQuestion)
{
    // Slots count from 0, sixteen to a group and eight to a letter: 62 = 3 * 16 + 8 + 6 is shown
    // as 4-B7. Of the 64 slots only 62 and 63 are left from here, so two of the three regions fit.
    processor->selectSlot (62);
    import (threeRegions());
    EXPECT_EQ (chooserRequests[0].title, "Import a MIDI file");
    EXPECT_EQ (chooserRequests[0].patterns, "*.mid;*.midi");
    EXPECT_EQ (dialogTitle(), "Import three.mid");
    EXPECT_EQ (dialogText(), "three.mid holds 3 patterns. Put them into slots 4-B7 to 4-B8 (each undoable in its slot), or only the first into 4-B7?\n\nOnly 2 fit before the last slot.");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "All 2", "First only", "Cancel" }));
    Stage::saveScreenshot (*page, "midi-import-question");

    // Key 0 is "All 2", which takes the first two regions in file order and drops the third.
    answerDialog (0);
    EXPECT_EQ (textOf (processor->getSlotPattern (62)), "24 26");
    EXPECT_EQ (textOf (processor->getSlotPattern (63)), "27 29");
    EXPECT_EQ (processor->undoDescription(), "Import three.mid");
    // An import counts as the slot's source and not as an edit of it, also in a slot that was not
    // the selected one.
    EXPECT_FALSE (processor->slotEditedSinceSource (63));
    EXPECT_EQ (dialog(), nullptr);
}

TEST_F (MidiFiles, AtSlot0AllThreeGoInOrOnlyTheFirstOrNone)
{
    // Slot 1 is the witness: "Cancel" and "First only" must both leave it equal to this copy, and
    // the undo at the end must bring it back.
    const auto before = processor->getSlotPattern (1);
    import (threeRegions());
    EXPECT_EQ (keyTexts (*dialog())[0], "All 3");
    answerDialog (2);
    EXPECT_EQ (processor->getSlotPattern (1), before);

    import (threeRegions());
    answerDialog (1);
    EXPECT_EQ (textOf (processor->getSlotPattern (0)), "24 26");
    EXPECT_EQ (processor->getSlotPattern (1), before);

    import (threeRegions());
    answerDialog (0);
    EXPECT_EQ (textOf (processor->getSlotPattern (2)), "31 33");
    // Undo belongs to the selected slot: taking back the import in slot 1 leaves the region that
    // the same import put into slot 2.
    processor->selectSlot (1);
    processor->undo();
    EXPECT_EQ (processor->getSlotPattern (1), before);
    EXPECT_EQ (textOf (processor->getSlotPattern (2)), "31 33");
}

TEST_F (MidiFiles, EveryChangeMadeToFitIsListedInTheNotice)
{
    // One bar of eleven notes high above C4, one a step.
    juce::MidiFile high;
    // With 96 ticks to a quarter note, a sixteenth step is 24 ticks, which is the spacing of the
    // notes below.
    high.setTicksPerQuarterNote (96);
    juce::MidiMessageSequence track;
    for (int k = 0; k < 11; ++k)
    {
        // Note k starts at tick k * 24 and ends 20 ticks later, so the last one (k = 10) sounds
        // from 240 to 260. The gap of 4 ticks before the next start keeps repeated notes of the
        // same pitch apart.
        track.addEvent (juce::MidiMessage::noteOn (1, 100, (juce::uint8) 100), k * 24);
        track.addEvent (juce::MidiMessage::noteOff (1, 100), k * 24 + 20);
    }
    track.updateMatchedPairs();
    high.addTrack (track);

    import (fileOf ("high.mid", high));
    EXPECT_EQ (dialogTitle(), "Imported, with changes");
    const auto lines = juce::StringArray::fromLines (dialogText());
    EXPECT_EQ (lines[0], "Imported from high.mid. To fit the TD-3-MO's patterns, these changed:");
    // One heading line and one line for each of the eleven notes: the list is neither shortened
    // nor summed up, and its last line is for step 11.
    EXPECT_EQ (lines.size(), 12);
    EXPECT_TRUE (lines[11].startsWith ("- Step 11: "));
    EXPECT_FALSE (dialogText().contains ("log"));
}

TEST_F (MidiFiles, FilesWithoutNotesOrSteps)
{
    // A valid file whose only event is a tempo, so it parses well and fails just for want of
    // notes.
    juce::MidiFile empty;
    empty.setTicksPerQuarterNote (96);
    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    empty.addTrack (tempo);

    juce::MidiFile smpte;
    // 25 frames of 40 ticks make 1000 ticks a second. The file does hold a note, so it is refused
    // for its time format and not for being empty.
    smpte.setSmpteTimeFormat (25, 40);
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    smpte.addTrack (notes);

    // resize_file needs an existing file, hence the create before it. The added bytes are zeros
    // and no MIDI header, so getting the size message and not the "not a Standard MIDI File" one
    // shows that the size is checked first.
    auto big = work.getChildFile ("big.mid");
    big.create();
    std::filesystem::resize_file (big.getFullPathName().toStdString(), 5 * 1024 * 1024);

    // Compared after every refused file, since a failed import must not touch the current slot.
    const auto before = processor->getPattern();
    for (const auto& [file, message] : std::vector<std::pair<juce::File, juce::String>> {
             { fileOf ("empty.mid", empty), "empty.mid: no notes found. The editor is unchanged." },
             { fileOf ("smpte.mid", smpte), "smpte.mid: This MIDI file counts time in SMPTE frames, not beats, so its notes cannot be put on steps. The editor is unchanged." },
             { fileOf ("text.mid", juce::MemoryBlock ("hello", 5)), "text.mid: This is not a Standard MIDI File (or it is damaged). The editor is unchanged." },
             { big, "big.mid: this file is larger than a MIDI file Kelvane imports can be (5 MB; the limit is 4 MB), so it was not read. The editor is unchanged." },
             { work.getChildFile ("gone.mid"), "Could not read " + work.getChildFile ("gone.mid").getFullPathName() + "." } })
    {
        SCOPED_TRACE (file.getFileName());
        import (file);
        EXPECT_EQ (dialogTitle(), "Nothing imported");
        EXPECT_EQ (dialogText(), message);
        EXPECT_EQ (processor->getPattern(), before);
        // When no notice came, the checks above have already failed. The guard then lets the
        // remaining files still be tried.
        if (dialog() != nullptr)
            closeNotice();
    }

    // One region goes in at once.
    import (fileOf ("one.mid", zarn::midifile::write ({ { "x",
                                                          patternFrom ("36 38") } },
                                                      120.0)));
    // A single region that fits unchanged needs neither the question about slots nor a notice of
    // changes.
    EXPECT_EQ (dialog(), nullptr);
    EXPECT_EQ (textOf (processor->getPattern()), "36 38");
}

TEST_F (MidiFiles, TheSlotIsExportedAsHeard)
{
    processor->applyEdit (patternFrom ("24 26 28"), "Draw");
    // Bit 0 is the first step, so 0b10 mutes the second one, the 26. The export has to leave it
    // out, and it reads back as a rest.
    processor->setStepMutes (0, std::bitset<16> (0b10));
    page->exportMid();
    EXPECT_EQ (chooserRequests.back().start, documents().getChildFile ("Kelvane 1-A1.mid"));
    answerChooser (work.getChildFile ("Kelvane 1-A1.mid"));
    EXPECT_EQ (dialog(), nullptr);

    juce::MemoryBlock block;
    work.getChildFile ("Kelvane 1-A1.mid").loadFileAsData (block);
    const auto read = zarn::midifile::read (block);
    ASSERT_EQ (read.regions.size(), 1u);
    const auto& r = read.regions[0];
    // The exported notes are turned back into steps with the region's own length, step count and
    // triplet setting, so the comparison is between patterns and not between bytes.
    const auto back = zarn::fileformat::notesToPattern (r.notes, read.ticksPerQuarter, r.lengthTicks, Pattern {}, r.stepCount, r.triplet);
    EXPECT_EQ (textOf (back.pattern), "24 . 28");
}

TEST_F (MidiFiles, ExportAllWritesEachUsedSlotAndAllAndAsksOnceBeforeReplacing)
{
    page->exportAllMid();
    EXPECT_EQ (dialogTitle(), "Nothing to export");
    EXPECT_EQ (dialogText(), "No slot has a pattern yet: read from the unit, open a file or draw one first.");
    closeNotice();

    processor->setSlotPattern (0, patternFrom ("24 26"), "Draw");
    page->exportAllMid();
    EXPECT_EQ (chooserRequests.back().title, "Choose a folder for the MIDI files");
    EXPECT_NE (chooserRequests.back().flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    answerChooser (work);
    EXPECT_EQ (dialogTitle(), "Exported");
    // One used slot gives two files, its own and the combined one, but the notice counts patterns.
    EXPECT_EQ (dialogText(),
               "1 pattern saved to " + work.getFullPathName() + ": one .mid file each, and all of them one after another in \"Kelvane all patterns.mid\" (one per bar, marked with its slot).");
    EXPECT_EQ (page->lastFolder, work);
    closeNotice();

    // A second used slot: two of the three files are there already.
    processor->setSlotPattern (2, patternFrom ("27 29"), "Draw");
    // A text no export would write, so that a replaced file can be told from one left alone.
    work.getChildFile ("Kelvane 1-A1.mid").replaceWithText ("mine", false, false, "\n");
    page->exportAllMid();
    answerChooser (work);
    EXPECT_EQ (dialogTitle(), "Replace existing files?");
    EXPECT_EQ (dialogText(), "2 files of this export are already in " + work.getFullPathName() + ": Kelvane 1-A1.mid, Kelvane all patterns.mid. Replace them with the exported patterns?");
    EXPECT_EQ (keyTexts (*dialog()), (juce::StringArray { "Replace 2", "Cancel" }));
    Stage::saveScreenshot (*page, "midi-export-replace");
    // Cancelling stops the whole export, including 1-A3, which was not there and needed no
    // permission.
    answerDialog (1);
    EXPECT_EQ (work.getChildFile ("Kelvane 1-A1.mid").loadFileAsString(), "mine");
    EXPECT_FALSE (work.getChildFile ("Kelvane 1-A3.mid").exists());

    // A folder in the place of one file: the others are still written.
    work.getChildFile ("Kelvane 1-A3.mid").createDirectory();
    page->exportAllMid();
    answerChooser (work);
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Exported, with problems");
    EXPECT_TRUE (dialogText().startsWith ("2 patterns saved to "));
    EXPECT_TRUE (dialogText().endsWith ("\n\nCould not write: Kelvane 1-A3.mid"));

    juce::MemoryBlock block;
    work.getChildFile ("Kelvane all patterns.mid").loadFileAsData (block);
    const auto all = zarn::midifile::read (block);
    // The combined file holds both slots although the single file for 1-A3 could not be written,
    // so one failure does not cut the others short.
    ASSERT_EQ (all.regions.size(), 2u);
    EXPECT_TRUE (all.regions[1].name.startsWith ("1-A3"));
    EXPECT_NE (work.getChildFile ("Kelvane 1-A1.mid").loadFileAsString(), "mine");
}

TEST_F (MidiFiles, ExportAllReplacesOnlyTheFilesItAskedAbout)
{
    // Files of the export already in the folder are asked about; a file that
    // comes into the folder while the question is open (another export,
    // another program) is not among them and stays as it is. Random slots,
    // random files there before and random ones coming meanwhile.
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_EXPORT_SEED", 20261217u));
    // Count the runs in which files came in meanwhile, and those files in total. The checks after
    // the loop use the first to show that both outcomes were met.
    int runsWithNewcomers = 0, newcomers = 0;
    for (int run = 0; run < 12; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        // Each run has a fresh folder, but the slots filled in earlier runs stay used, so the list
        // of names never shrinks from run to run.
        const auto folder = work.getChildFile ("export " + juce::String (run));
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // A few more slots used in each run.
        for (int i = 1 + random.nextInt (3); i > 0; --i)
            processor->setSlotPattern (random.nextInt (64), patternFrom ("24 26 27"), "Draw");
        // In the order the export writes and lists them: slots, then all.
        juce::StringArray names;
        for (int slot = 0; slot < 64; ++slot)
            if (processor->isSlotUsed (slot))
                names.add ("Kelvane " + MemoryGrid::shortName (slot) + ".mid");
        names.add ("Kelvane all patterns.mid");

        // At least one file is there before, so that the question comes.
        juce::StringArray before, meanwhile;
        for (const auto& name : names)
        {
            // 0 puts the file there before the export, 1 while the question is open, 2 not at all.
            // The combined file comes last and is forced into the first kind when that is still
            // empty: rolls of 1, 2, 1 for three names give one newcomer, one absent file and the
            // combined file there before.
            const auto roll = random.nextInt (3);
            if (roll == 0 || (name == names[names.size() - 1] && before.isEmpty()))
                before.add (name);
            else if (roll == 1)
                meanwhile.add (name);
        }
        for (const auto& name : before)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("mine"));

        page->exportAllMid();
        answerChooser (folder);
        ASSERT_EQ (dialogTitle(), "Replace existing files?");
        // These files must appear between the two answers: before the folder is chosen they would
        // be part of the question, and after the dialog is answered the export has already run.
        for (const auto& name : meanwhile)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("came meanwhile"));
        answerDialog (0);

        for (const auto& name : names)
        {
            SCOPED_TRACE (name);
            const auto text = folder.getChildFile (name).loadFileAsString();
            if (meanwhile.contains (name))
            {
                EXPECT_EQ (text, "came meanwhile");
            }
            else
            {
                // MThd opens every Standard MIDI File, so both the replaced files and those that
                // were absent must now hold an export.
                EXPECT_TRUE (text.startsWith ("MThd")) << "written";
            }
        }
        // Every name exists by now, as an export or as a newcomer, so one more entry would be a
        // leftover of writing.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), names.size()) << "no partial file left behind";
        runsWithNewcomers += meanwhile.isEmpty() ? 0 : 1;
        newcomers += meanwhile.size();
        if (meanwhile.isEmpty())
        {
            EXPECT_EQ (dialogTitle(), "Exported");
        }
        else
        {
            EXPECT_EQ (dialogTitle(), "Exported, with problems");
            // The count was raised just above, so it is 1 only in the first run with newcomers,
            // and the picture is taken once.
            if (runsWithNewcomers == 1)
                Stage::saveScreenshot (*page, "midi-export-left-as-they-are");
            // The newcomers were collected in the order of names, which is the order the notice
            // lists them in, so the joined text can be matched whole.
            EXPECT_TRUE (dialogText().contains ("Left as they are: " + meanwhile.joinIntoString (", ") + ". They came into the folder after Kelvane looked for files to replace"))
                << dialogText();
        }
        closeNotice();
    }
    std::cout << runsWithNewcomers << " of 12 exports had " << newcomers << " files come in meanwhile\n";
    // With 0 or 12 such runs, one of the two endings above would have gone untested, so the random
    // choices must produce both.
    EXPECT_GT (runsWithNewcomers, 0);
    EXPECT_LT (runsWithNewcomers, 12);
}

} // namespace
