// A question put to the user (a file chooser, a menu of a file's patterns,
// a dialog) belongs to the session it was asked in: answered after a host
// restored a saved state from a thread of its own, it writes nothing into
// the restored session (nor, for the TB-03's questions, to the drive) and
// says so; asked after the restore, it writes as always. A reset of the
// memory from the title bar's menu replaces the work the same way, but
// keeps it recoverable: the answer writes nothing into the defaults, and one
// undo gives the work back; so does a saved state the user loads.
// Screenshot: <build>/screenshots/tb03-answered-after-a-restore.png
//
// The randomized run's seed is printed; KELVANE_QUESTION_SEED repeats it.

#include "FilesFixture.h"

#include "support/Seed.h"
#include "support/SlotText.h"
#include "ui/kit/AskedIn.h"

#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

using kelvane::test::patternFrom;
using kelvane::test::sameSlot;
using zarn::domain::Pattern;
using zarn::uitest::FilesTest;
using zarn::uitest::Stage;

namespace
{
class QuestionsAcrossARestore : public FilesTest
{
protected:
    /** A state whose slot 6 holds its own notes and locks, slot 1 current. */
    juce::MemoryBlock stateToRestore (int pitch)
    {
        auto other = makeProcessor();
        other->setSlotPattern (5, patternFrom (std::to_string (pitch) + " " + std::to_string (pitch + 2)), "Paint notes");
        zarn::domain::StepLocks locks;
        locks.note = 0x0003;
        other->setStepLocks (5, locks);
        other->selectSlot (0);
        juce::MemoryBlock block;
        other->getStateInformation (block);
        return block;
    }

    void restoreFromAnotherThread (const juce::MemoryBlock& blob)
    {
        std::thread host ([&]
                          { processor->setStateInformation (blob.getData(), (int) blob.getSize()); });
        host.join();
    }

    std::array<zarn::SlotValue, 64> allSlots() const
    {
        std::array<zarn::SlotValue, 64> all;
        for (int s = 0; s < 64; ++s)
            all[(size_t) s] = processor->getSlot (s);
        return all;
    }

    void expectSlots (const std::array<zarn::SlotValue, 64>& expected) const
    {
        for (int s = 0; s < 64; ++s)
            EXPECT_TRUE (sameSlot (processor->getSlot (s), expected[(size_t) s])) << "slot " << s;
    }

    /** A .syx of one pattern, or of two. */
    juce::File syxOf (const std::vector<Pattern>& patterns, const juce::String& name)
    {
        std::vector<uint8_t> bytes;
        for (const auto& p : patterns)
        {
            const auto dump = *zarn::protocol::encodePatternDump (p, {}).bytes;
            bytes.insert (bytes.end(), dump.begin(), dump.end());
        }
        auto f = work.getChildFile (name);
        writeBytes (f, bytes);
        return f;
    }

    /** Locks on slot 6 (not current), so that "Unlock all 64" has work. */
    void lockSlotSix()
    {
        zarn::domain::StepLocks locks;
        locks.accent = 0x00F0;
        processor->setStepLocks (5, locks);
    }

    /** One way to put a question and answer it. */
    struct Question
    {
        const char* name;
        std::function<void (QuestionsAcrossARestore&, int round)> ask;
        std::function<void (QuestionsAcrossARestore&)> answer;
        const char* dropped; ///< the notice's title when it comes after a restore
    };

    static const std::vector<Question>& questions()
    {
        static const std::vector<Question> all {
            { "the open chooser",
              [] (QuestionsAcrossARestore& t, int round)
              {
                  // A pattern of its own each round, so that the answer always changes the slot.
                  t.pendingFile = t.syxOf ({ patternFrom (std::to_string (24 + round % 30) + " 37 38", 3 + round / 30) }, "one.syx");
                  t.page->openSyx();
              },
              [] (QuestionsAcrossARestore& t)
              { t.answerChooser (t.pendingFile); },
              "Nothing opened" },
            { "the menu of a file's patterns",
              [] (QuestionsAcrossARestore& t, int round)
              {
                  t.page->openSyx();
                  t.answerChooser (t.syxOf ({ patternFrom ("30 31"), patternFrom (std::to_string (24 + round % 30) + " 35 34", 3 + round / 30) }, "two.syx"));
              },
              [] (QuestionsAcrossARestore& t)
              { t.answerMenu (2); },
              "Nothing opened" },
            { "unlock all 64",
              [] (QuestionsAcrossARestore& t, int)
              {
                  t.lockSlotSix();
                  t.page->unlockAllSlots();
              },
              [] (QuestionsAcrossARestore& t)
              { t.answerDialog (0); },
              "Nothing unlocked" },
        };
        return all;
    }

    /** Asked and answered in one session: the answer writes. */
    void expectAnsweredWhenAsked (const Question& q)
    {
        q.ask (*this, 1);
        const auto before = allSlots();
        q.answer (*this);
        EXPECT_NE (allSlots(), before);
        while (dialog() != nullptr)
            closeNotice();
    }

    juce::File pendingFile;
};

TEST_F (QuestionsAcrossARestore, AnsweredAfterARestoreWriteNothingAndSayWhyAskedAfterItTheyWrite)
{
    const auto blob = stateToRestore (40);
    for (const auto& q : questions())
    {
        SCOPED_TRACE (q.name);

        // Asked, then the host restores, then answered: the restored
        // session stays as restored, every slot of it.
        q.ask (*this, 0);
        restoreFromAnotherThread (blob);
        const auto restored = allSlots();
        q.answer (*this);
        expectSlots (restored);
        EXPECT_EQ (dialogTitle(), q.dropped);
        EXPECT_EQ (dialogText(), zarn::ui::answerAfterARestore());
        closeNotice();

        // Asked after the restore: the answer is the restored session's.
        expectAnsweredWhenAsked (q);
    }
}

TEST_F (QuestionsAcrossARestore, AnsweredAfterAResetWriteNothingIntoTheDefaultsAndOneUndoGivesTheWorkBack)
{
    for (const auto& q : questions())
    {
        SCOPED_TRACE (q.name);

        // The user's work in slot 6, a question about it, then the reset
        // from the title bar's menu before the answer.
        processor->setSlotPattern (5, patternFrom ("50 52 53"), "Paint notes");
        q.ask (*this, 0);
        const auto users = allSlots();
        processor->resetToDefaultState();
        const auto defaults = allSlots();
        q.answer (*this);
        expectSlots (defaults);
        EXPECT_EQ (dialogTitle(), q.dropped);
        EXPECT_EQ (dialogText(), zarn::ui::answerAfterAReset());
        closeNotice();

        // One undo gives back the work, every slot of it, untouched by the answer.
        EXPECT_TRUE (processor->undo().isNotEmpty());
        expectSlots (users);

        // Asked after the reset: the answer writes as always.
        processor->resetToDefaultState();
        expectAnsweredWhenAsked (q);
    }
}

TEST_F (QuestionsAcrossARestore, AnsweredAfterALoadWriteNothingIntoTheLoadedSessionAndOneUndoGivesTheWorkBack)
{
    const auto blob = stateToRestore (40);
    for (const auto& q : questions())
    {
        SCOPED_TRACE (q.name);

        // The user's work in slot 6, a question about it, then a saved state
        // loaded from the title bar's menu before the answer.
        processor->setSlotPattern (5, patternFrom ("50 52 53"), "Paint notes");
        q.ask (*this, 0);
        const auto users = allSlots();
        ASSERT_TRUE (processor->loadSavedState (blob.getData(), (int) blob.getSize()).isEmpty());
        const auto loaded = allSlots();
        q.answer (*this);
        expectSlots (loaded);
        EXPECT_EQ (dialogTitle(), q.dropped);
        EXPECT_EQ (dialogText(), zarn::ui::answerAfterALoad());
        closeNotice();

        // One undo gives back the work, every slot of it, untouched by the answer.
        EXPECT_TRUE (processor->undo().isNotEmpty());
        expectSlots (users);

        // Asked after the load: the answer writes as always.
        ASSERT_TRUE (processor->loadSavedState (blob.getData(), (int) blob.getSize()).isEmpty());
        expectAnsweredWhenAsked (q);
    }
}

TEST_F (QuestionsAcrossARestore, TheTB03QuestionsAnsweredAfterARestoreWriteNothingToTheDriveOrTheSession)
{
    // "Save to the TB-03?" and "Send all to the TB-03?" were made from the
    // session asked in: answered after a restore, neither the drive nor the
    // restored session gets anything, and a notice says why. (The menu of
    // places answered after a restore says so too.) Asked after the restore,
    // they write the restored session's patterns.
    const auto backup = mountDrive();
    const auto blob = stateToRestore (40);
    const auto driveFiles = [&backup]
    {
        std::map<juce::String, std::string> files;
        for (const auto& f : backup.findChildFiles (juce::File::findFiles, false))
            files[f.getFileName()] = contentOf (f);
        return files;
    };
    const auto i_a6 = backup.getChildFile ("TB03_PTN1_06.PRM");

    struct Case
    {
        const char* name;
        std::function<void()> ask;
        std::function<void()> answer;
    };
    const Case cases[] = {
        { "save to the TB-03, restored while the question is open",
          [this]
          {
              processor->selectSlot (5);
              page->saveToTB03Backup();
              answerMenu (6);
              ASSERT_EQ (dialogTitle(), "Save to the TB-03?");
          },
          [this] { answerDialog (0); } },
        { "save to the TB-03, restored while the menu of places is open",
          [this]
          {
              processor->selectSlot (5);
              page->saveToTB03Backup();
          },
          [this] { answerMenu (6); } },
        { "send all to the TB-03",
          [this]
          {
              page->sendAllTB03();
              ASSERT_EQ (dialogTitle(), "Send all to the TB-03?");
          },
          [this] { answerDialog (0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->setSlotPattern (5, patternFrom ("30 31 33"), "Paint notes");
        c.ask();
        const auto before = driveFiles();
        restoreFromAnotherThread (blob);
        const auto restored = allSlots();

        c.answer();
        EXPECT_EQ (dialogTitle(), "Nothing written");
        EXPECT_EQ (dialogText(), zarn::ui::answerAfterARestore());
        Stage::settle();
        Stage::saveScreenshot (*page, "tb03-answered-after-a-restore");
        closeNotice();
        EXPECT_EQ (dialog(), nullptr);

        EXPECT_EQ (driveFiles(), before) << "nothing written to the drive";
        EXPECT_TRUE (backupsRoot().findChildFiles (juce::File::findDirectories, false).isEmpty()) << "nor copied";
        for (int s = 0; s < 64; ++s)
            EXPECT_TRUE (sameSlot (processor->getSlot (s), restored[(size_t) s])) << "slot " << s;
        EXPECT_FALSE (processor->getTB03FileFor (5, i_a6).has_value()) << "no TB-03 file noted for the restored slot";
    }

    // Asked after the restore: the restored session's slot 6 goes to I-A6.
    processor->selectSlot (5);
    page->saveToTB03Backup();
    answerMenu (6);
    answerDialog (0);
    EXPECT_EQ (dialogTitle(), "Saved to the TB-03") << dialogText();
    EXPECT_EQ (contentOf (i_a6), zarn::fileformat::writeTB03 (processor->getSlotPattern (5)).text);
    EXPECT_EQ (processor->getTB03FileFor (5, i_a6), contentOf (i_a6));
}

TEST_F (QuestionsAcrossARestore, RandomRunsOfQuestionsAndRestoresWriteOnlyIntoTheSessionAsked)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_QUESTION_SEED", 5501u);
    std::mt19937 rng (seed);
    const std::array<juce::MemoryBlock, 3> blobs { stateToRestore (40), stateToRestore (44), stateToRestore (48) };

    int dropped = 0, written = 0, writesIntoARestoredSession = 0, restores = 0;
    for (int round = 0; round < 60; ++round)
    {
        const auto& q = questions()[(size_t) (rng() % questions().size())];
        SCOPED_TRACE (std::string ("round ") + std::to_string (round) + ", " + q.name);

        if (rng() % 3 == 0)
        {
            restoreFromAnotherThread (blobs[rng() % blobs.size()]);
            ++restores;
        }
        q.ask (*this, round);
        const bool restoreBetween = rng() % 2 == 0;
        if (restoreBetween)
        {
            restoreFromAnotherThread (blobs[rng() % blobs.size()]);
            ++restores;
        }
        const auto before = allSlots();
        q.answer (*this);
        const bool changed = allSlots() != before;

        if (restoreBetween)
        {
            writesIntoARestoredSession += changed ? 1 : 0;
            ++dropped;
            EXPECT_EQ (dialogTitle(), q.dropped);
        }
        else
        {
            EXPECT_TRUE (changed);
            ++written;
        }
        while (dialog() != nullptr)
            closeNotice();
    }

    std::cout << "seed " << seed << ": " << restores << " restores, " << written << " answers written, " << dropped
              << " dropped, " << writesIntoARestoredSession << " writes into a restored session\n";
    EXPECT_EQ (writesIntoARestoredSession, 0);
    EXPECT_GT (dropped, 0);
    EXPECT_GT (written, 0);
}

} // namespace
