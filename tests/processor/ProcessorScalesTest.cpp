// Scales through the processor: the tools' settings and the note moves they
// make, slots that wait for their root, and the user's own scales.

#include "ProcessorHarness.h"
#include "support/Seed.h"

#include <algorithm>
#include <iostream>

using namespace kelvane::test;
using zarn::domain::Scale;
using Answer = KelvaneAudioProcessor::UnsetScaleAnswer;

namespace
{
// Bit n stands for the note n semitones above the root: 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11
// set. With root 0, note 25 (offset 1) is therefore outside the scale and 24 (offset 0) inside.
constexpr std::uint16_t major = 0xAB5;
constexpr std::uint16_t chromaticMask = 0xFFF;

using Scales = ProcessorTest;

// Works on a copy and changes root and mask alone, so switches such as fitNotes or rootTransposes
// keep the value the caller passed in.
zarn::EditorSettings withScale (zarn::EditorSettings e, int root, std::uint16_t mask)
{
    e.scaleRoot = root;
    e.scaleMask = mask;
    return e;
}

// One row of the test below: the new root, and the text expected once the notes written on root 0
// have moved to it.
struct RootMove
{
    int root;
    const char* notes;
};

class FollowRoot : public ProcessorTest,
                   public ::testing::WithParamInterface<RootMove>
{
};

// Moves from root 0 to the row's root under the chromatic mask, which contains all twelve notes,
// so the transposition is the sole cause of a changed note. For root 7 the shift is -5: 24 becomes
// 19, 31 becomes 26, and 2 would be -3, so it goes up an octave to 9. For root 6 the shift is -6,
// and 2 becomes 8.
TEST_P (FollowRoot, ANewRootMovesEveryNoteByTheShortIntervalAsOneUndoStep)
{
    const auto p = make();
    p->applyEdit (patternFrom ("24 31 - 2"), "Paint notes");
    auto bands = zarn::domain::unsetBands();
    bands[0] = 1;
    p->setStepOctaves (0, bands);

    p->setEditorSettings (withScale (p->getEditorSettings(), GetParam().root, chromaticMask));

    EXPECT_EQ (textOf (p->getPattern()), GetParam().notes);
    EXPECT_EQ (p->getSlotScale (0), (Scale { GetParam().root, chromaticMask }));
    EXPECT_EQ (p->getEditorSettings().scaleRoot, GetParam().root);
    EXPECT_EQ (p->undoDescription(), "Transpose to the new root");
    // The stored octave moves with its note: step 0 goes from 24 down past a multiple of 12, so
    // its band drops from 1 to 0.
    EXPECT_EQ (p->getStepOctaves (0)[0], 0);

    p->undo();
    EXPECT_EQ (textOf (p->getPattern()), "24 31 - 2");
}

INSTANTIATE_TEST_SUITE_P (Processor,
                          FollowRoot,
                          ::testing::Values (RootMove { 7, "19 26 - 9" }, // G: down 5, the 2 folds up
                                             RootMove { 6, "18 25 - 8" })); // F#: a tritone goes down

// The root changes twice, 0 to 5 to 7, so that the first root and the latest one before the switch
// differ. Following from 0 moves the notes by -5, 24 28 to 19 23; following from 5 would move them
// by +2, to 26 30.
TEST_F (Scales, ARootChangedWithFollowRootOffIsFollowedWhenFollowRootComesOn)
{
    const auto p = make();
    p->applyEdit (patternFrom ("24 28"), "Paint notes");

    auto tools = p->getEditorSettings();
    tools.rootTransposes = false;
    p->setEditorSettings (tools);
    p->setEditorSettings (withScale (p->getEditorSettings(), 5, chromaticMask));
    p->setEditorSettings (withScale (p->getEditorSettings(), 7, chromaticMask));
    EXPECT_EQ (textOf (p->getPattern()), "24 28");
    EXPECT_EQ (p->getNotesRoot (0), 0); // the first root the notes were written on

    tools = p->getEditorSettings();
    tools.rootTransposes = true;
    p->setEditorSettings (tools);
    EXPECT_EQ (textOf (p->getPattern()), "19 23");
    EXPECT_EQ (p->undoDescription(), "Follow root: C to G");
    // Once the notes have followed, no older root is left to remember, which reads as -1.
    EXPECT_EQ (p->getNotesRoot (0), -1);
}

// Covers two ways into the fit: fitNotes coming on under an unchanged mask, and a new mask while
// it is on. They carry different undo labels. Note 25 lies midway between 24 and 26, both in the
// scale, and the tie goes down.
TEST_F (Scales, SwitchingSnapOnFitsTheNotesToTheScaleInForce)
{
    const auto p = make();
    p->applyEdit (patternFrom ("25"), "Paint notes");
    auto tools = withScale (p->getEditorSettings(), 0, major);
    tools.fitNotes = false;
    p->setEditorSettings (tools);
    EXPECT_EQ (textOf (p->getPattern()), "25");

    tools.fitNotes = true;
    p->setEditorSettings (tools);
    EXPECT_EQ (textOf (p->getPattern()), "24");
    EXPECT_EQ (p->undoDescription(), "Snap to scale");

    // A new mask with snap on fits at once.
    p->applyEdit (patternFrom ("29"), "Paint notes");
    // 0x295 has the offsets 0, 2, 4, 7 and 9. Note 29 is offset 5, one semitone above 4 and two
    // below 7, so it goes to 28.
    p->setEditorSettings (withScale (p->getEditorSettings(), 0, 0x295));
    EXPECT_EQ (textOf (p->getPattern()), "28");
    EXPECT_EQ (p->undoDescription(), "Fit notes to scale");
}

// Handing back the same settings must raise no change notice. Changed generator settings must give
// the host one notice, so that it knows there is something to save, but leave the notes and the
// undo list alone.
TEST_F (Scales, SettingsThatOnlyTheGeneratorsUseMoveNoNote)
{
    const auto p = make();
    p->applyEdit (patternFrom ("25"), "Paint notes");
    Notices notices (*p);
    notices.settle();

    auto tools = p->getEditorSettings();
    p->setEditorSettings (tools);
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (notices.changes, 0);

    tools.density = 0.4;
    tools.weights[3] = 0.0;
    p->setEditorSettings (tools);
    EXPECT_TRUE (zarn::sim::pumpUntil ([&notices]
                                       { return notices.hostNotices == 1; }));
    // Reaching one notice does not rule out a second, so the messages run on for a while before
    // the count is checked again.
    zarn::sim::pumpSpell (30);
    EXPECT_EQ (notices.hostNotices, 1);
    EXPECT_EQ (p->undoDescription(), "Paint notes");
    EXPECT_DOUBLE_EQ (p->getEditorSettings().density, 0.4);
}

// Slot 1 gets its pattern while slot 0 is current, so the global scale set afterwards has not
// touched it yet. Selecting it is what applies the scale: 25 becomes 24 under an undo step of its
// own, and the slot records the scale as its own.
TEST_F (Scales, WithOneScaleForEverySlotASlotFollowsItWhenItBecomesCurrent)
{
    const auto p = make();
    p->setSlotPattern (1, patternFrom ("25"), "Open file");

    auto tools = p->getEditorSettings();
    tools.scaleGlobal = true;
    p->setEditorSettings (tools);
    p->setEditorSettings (withScale (p->getEditorSettings(), 0, major));
    EXPECT_FALSE (p->getSlotScale (0).has_value()); // global mode keeps the slots' own

    p->selectSlot (1);
    EXPECT_EQ (p->getEditorSettings().scaleMask, major);
    EXPECT_EQ (p->getSlotScale (1), (Scale { 0, major }));
    EXPECT_EQ (textOf (p->getPattern()), "24");
    EXPECT_EQ (p->undoDescription(), "To the global scale");

    // Switching it off brings back the slot's own scale without a move.
    tools = p->getEditorSettings();
    tools.scaleGlobal = false;
    p->setEditorSettings (tools);
    EXPECT_EQ (p->getEditorSettings().scaleMask, major);
    // Slot 2 was not selected while the global scale was on, so it took no scale from it and shows
    // the chromatic mask.
    p->selectSlot (2);
    EXPECT_EQ (p->getEditorSettings().scaleMask, chromaticMask);
}

// Slot 0 first gets a scale and an octave band, so that the arrival has something to clear. The
// pattern goes in before noteArrivedWithoutScale, which marks the slot as waiting; the editor
// keeps showing the old scale until answerUnsetScale settles it.
TEST_F (Scales, APatternWithNotesFromOutsideWaitsForItsRoot)
{
    const auto p = make();
    p->setEditorSettings (withScale (p->getEditorSettings(), 0, major));
    auto bands = zarn::domain::unsetBands();
    bands[2] = 3;
    p->setStepOctaves (0, bands);

    p->setSlotPattern (0, patternFrom ("26 30"), "Read from unit");
    p->noteArrivedWithoutScale (0, p->getPattern());
    EXPECT_TRUE (p->isScaleUnset (0));
    EXPECT_FALSE (p->getSlotScale (0).has_value());
    EXPECT_EQ (p->getStepOctaves (0), zarn::domain::unsetBands());
    EXPECT_EQ (p->getEditorSettings().scaleMask, major); // the scale from before

    // Keep every note; the slot takes the scale in force.
    p->answerUnsetScale (Answer::ignoreAll, 0);
    EXPECT_FALSE (p->isScaleUnset (0));
    EXPECT_EQ (p->getSlotScale (0), (Scale { 0, major }));
    EXPECT_EQ (textOf (p->getPattern()), "26 30");

    // Written on D: moved to C and fitted, one undo step.
    p->noteArrivedWithoutScale (0, p->getPattern());
    // The second argument is the root the notes were written on. From 2 to the scale's root 0 is a
    // shift of -2, so 26 30 becomes 24 28. Both are in the major scale, so the fit has nothing
    // left to change.
    p->answerUnsetScale (Answer::originalRoot, 2);
    EXPECT_EQ (textOf (p->getPattern()), "24 28");
    EXPECT_EQ (p->undoDescription(), "Root D: to the scale");

    // A pattern without notes does not wait.
    p->noteArrivedWithoutScale (5, patternFrom ("- - ."));
    EXPECT_FALSE (p->isScaleUnset (5));
}

// Root 0 with all twelve notes is what a slot without a scale shows anyway, so the answer ends the
// waiting without storing one. Under the major scale in the test above, the same answer does store
// it.
TEST_F (Scales, AnUnsetSlotAnsweredUnderCChromaticKeepsNoScale)
{
    const auto p = make();
    p->applyEdit (patternFrom ("25"), "Paint notes");
    p->noteArrivedWithoutScale (0, p->getPattern());
    p->answerUnsetScale (Answer::ignoreAll, 0);
    EXPECT_FALSE (p->isScaleUnset (0));
    EXPECT_FALSE (p->getSlotScale (0).has_value());
}

// Slot 9 is not current, which shows that the setting answers for all waiting slots and not just
// the one on screen. The answer is the one that keeps the notes: 25 stays, although the major
// scale on root 0 lacks it.
TEST_F (Scales, TurningTheQuestionOffSettlesEveryWaitingSlot)
{
    const auto p = make();
    p->setEditorSettings (withScale (p->getEditorSettings(), 0, major));
    p->setSlotPattern (0, patternFrom ("25"), "Read from unit");
    p->noteArrivedWithoutScale (0, p->getPattern());
    p->noteArrivedWithoutScale (9, patternFrom ("30"));
    ASSERT_TRUE (p->isScaleUnset (0) && p->isScaleUnset (9));

    p->setAskUnsetScale (false);
    EXPECT_FALSE (p->isScaleUnset (0));
    EXPECT_FALSE (p->isScaleUnset (9));
    EXPECT_EQ (p->getSlotScale (9), (Scale { 0, major }));
    EXPECT_EQ (textOf (p->getPattern()), "25"); // answered: keep the notes

    // Saved for every instance; new arrivals take the scale in force at once.
    const auto other = make();
    other->setEditorSettings (withScale (other->getEditorSettings(), 2, major));
    other->noteArrivedWithoutScale (0, patternFrom ("30"));
    EXPECT_FALSE (other->isScaleUnset (0));
    EXPECT_EQ (other->getSlotScale (0), (Scale { 2, major }));
}

// The flag after the scale is the waiting mark. The second call passes no scale, a set mark and
// unset bands, so it also proves that restoring can remove what the first call put there.
TEST_F (Scales, RestoringASlotScalePutsBackScaleMarkAndBands)
{
    const auto p = make();
    auto bands = zarn::domain::unsetBands();
    bands[0] = -1;

    p->restoreSlotScale (4, Scale { 9, major }, false, bands);
    EXPECT_EQ (p->getSlotScale (4), (Scale { 9, major }));
    EXPECT_EQ (p->getStepOctaves (4), bands);
    EXPECT_FALSE (p->isScaleUnset (4));

    p->restoreSlotScale (4, std::nullopt, true, zarn::domain::unsetBands());
    EXPECT_TRUE (p->isScaleUnset (4));
    EXPECT_FALSE (p->getSlotScale (4).has_value());
}

TEST_F (Scales, UserScalesLiveInTheSettingsFileAndBadEntriesAreSkipped)
{
    const auto p = make();
    const std::vector<KelvaneAudioProcessor::UserScale> mine { { "Dorian", 0x6AD }, { "Blues", 0x4E9 } };
    p->setUserScales (mine);
    EXPECT_EQ (p->getUserScales(), mine);
    // A newly made processor has nothing but the settings file to get the list from, so this
    // proves that it was written there.
    EXPECT_EQ (make()->getUserScales(), mine);

    // Four entries are dropped: mask 0, mask 4096 (one above the largest, 0xFFF), a blank name and
    // a missing mask. The last is kept, as the tag name is not checked, the spaces around the name
    // are trimmed, and the number is read up to the first character that does not belong to it,
    // giving 9.
    writeSetting ("userScales", juce::String (R"(<Scales><Scale name="Zero" mask="0"/><Scale name="Big" mask="4096"/>)"
                                              R"(<Scale name="  " mask="5"/><Scale name="Missing"/><Other name=" Kept " mask=" +9x"/></Scales>)"));
    const std::vector<KelvaneAudioProcessor::UserScale> kept { { "Kept", 9 } };
    EXPECT_EQ (make()->getUserScales(), kept);

    writeSetting ("userScales", juce::String ("not xml"));
    EXPECT_TRUE (make()->getUserScales().empty());
}
} // namespace

TEST_F (Scales, SavedScalesThatDoNotReadAreKeptWithTheirSettingsFileBeforeAScaleIsSavedOrDeleted)
{
    // A scale this version cannot read (another version's, a damaged one)
    // would be gone from the file with the next save of the user's scales:
    // the settings file as it was is moved aside first, the user told where,
    // and the scales that read, changed, take its place with every other
    // setting. Damage in many ways; the seed is printed, KELVANE_DAMAGE_SEED
    // runs another.
    using UserScale = KelvaneAudioProcessor::UserScale;
    (void) zarn::folders::takeKeptFiles();
    // One generator drives all 60 rounds, so the same seed repeats the same damage in the same
    // order.
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_DAMAGE_SEED", 20260507u));
    const std::string good = R"(<Scales><Scale name="Dorian" mask="1709"/><Scale name="Blues" mask="1257"/></Scales>)";
    const auto folder = settingsFile().getParentDirectory();
    // Searches the folder anew at each call, so the result is current both before and after the
    // processor has written.
    const auto aside = [&folder]
    { return folder.findChildFiles (juce::File::findFiles, false, "Kelvane (not read *).settings"); };

    int kept = 0, read = 0;
    for (int i = 0; i < 60; ++i)
    {
        auto text = good;
        // Cycles through the five kinds, giving 12 rounds of each.
        const int kind = i % 5;
        // Drawn in each round, used or not. It is at most the size minus 1, so a cut takes off at
        // least the closing bracket.
        const auto at = (size_t) random.nextInt ((int) text.size());
        switch (kind)
        {
            case 0: text.insert (text.find ("</Scales>"), R"(<Scale name="Newer" mask="9000"/>)"); break; // a scale out of range
            case 1: text.insert (text.find ("</Scales>"), R"(<Scale name="Unnamed"/>)"); break;
            case 2: text.resize (std::max<size_t> (at, 1)); break; // cut short: no XML (no text at all is no scales)
            // The 95 printable characters run from the space to the tilde. The draw can hit the
            // character already there or a harmless place, so this kind may still read whole.
            case 3: text[at] = (char) (' ' + random.nextInt (95)); break; // a changed character
            case 4: break; // as saved
        }
        // Removes what the round before left, since the checks below expect at most one file set
        // aside per round.
        for (const auto& f : aside())
            ASSERT_TRUE (f.deleteFile());
        settingsFile().deleteFile();
        writeSetting ("windowWidth", 900);
        writeSetting ("userScales", juce::String::fromUTF8 (text.data(), (int) text.size()));
        juce::MemoryBlock before;
        // Taken before a processor exists, so these are the bytes the file set aside has to match.
        ASSERT_TRUE (settingsFile().loadFileAsData (before));
        SCOPED_TRACE ("damage " + std::to_string (kind) + ": " + text);

        const auto p = make();
        const auto readable = p->getUserScales();
        const bool saving = random.nextBool();
        if (saving)
            p->changeUserScales ([] (std::vector<UserScale>& mine)
                                 { mine.push_back ({ "Mine", 0x91 }); });
        else
            p->changeUserScales ([] (std::vector<UserScale>& mine)
                                 { std::erase_if (mine, [] (const UserScale& s)
                                                  { return s.name == "Dorian"; }); });

        // Built from what this processor managed to read, with the same change applied, so it
        // holds whatever the damage destroyed. If Dorian did not survive, the deletion changes
        // nothing, and an unread file must still be set aside.
        auto expected = readable;
        if (saving)
            expected.push_back ({ "Mine", 0x91 });
        else
            std::erase_if (expected, [] (const UserScale& s)
                           { return s.name == "Dorian"; });
        EXPECT_EQ (make()->getUserScales(), expected) << "the scales that read, changed";
        EXPECT_EQ (zarn::folders::SettingsFile (settingsFile(), zarn::folders::settingsOptions ("Kelvane")).getValue ("windowWidth"), "900")
            << "every other setting in its place";

        // Taking the lines also empties the list, so the next round sees just its own.
        const auto lines = zarn::folders::takeKeptFiles();
        if (aside().isEmpty())
        {
            ++read;
            EXPECT_TRUE (lines.isEmpty());
            EXPECT_TRUE (kind == 3 || kind == 4) << "only a changed character, or the scales as saved, still read";
            continue;
        }
        ++kept;
        ASSERT_EQ (aside().size(), 1);
        juce::MemoryBlock asideBytes;
        ASSERT_TRUE (aside()[0].loadFileAsData (asideBytes));
        EXPECT_EQ (asideBytes, before) << "kept byte for byte";
        ASSERT_EQ (lines.size(), 1);
        // The start and the end of the message are checked; the reason in the brackets between
        // them is left open.
        EXPECT_TRUE (lines[0].startsWith ("Kelvane could not read all of its settings file " + settingsFile().getFullPathName() + " (")) << lines[0];
        EXPECT_TRUE (lines[0].endsWith ("The file is kept as it was: " + aside()[0].getFullPathName())) << lines[0];
    }
    std::cout << kept << " settings files with scales that did not read kept aside, " << read << " read whole\n";
    // Kinds 0, 1 and 2 make 36 kept files, kind 4 makes 12 that read, and the 12 rounds of kind 3
    // may fall either way. Both floors therefore hold for any seed.
    EXPECT_GE (kept, 24);
    EXPECT_GE (read, 12);
}
