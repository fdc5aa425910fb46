// A restore, like a pick, starts a new generation: work begun before it
// that ends after it writes nothing into the session it put in place. A
// switch at the pattern's end that the audio thread made for a request
// before a restore or a pick is not followed; a host's restore from its own
// thread waits for a step of several writes to end; and a restored slot
// that waits for its root shows no scale of the session it replaced.

#include "CallbackHarness.h"
#include "support/SlotTestAccess.h"
#include "support/SlotText.h"

#include "core/PatternText.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace kelvane::test;

namespace
{
using Transport = KelvaneAudioProcessor::PatternTransport;

juce::MemoryBlock saved (KelvaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (KelvaneAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

/** A restore on a host's thread of its own. */
void restoreFromAnotherThread (KelvaneAudioProcessor& p, const juce::MemoryBlock& blob)
{
    std::thread host ([&]
                      { restore (p, blob); });
    host.join();
}

/** What a session keeps of a slot (not what a read or a file brought). */
zarn::SlotValue kept (zarn::SlotValue v)
{
    v.dumpExtras.reset();
    v.seqHeader.reset();
    v.tb03File.reset();
    return v;
}

zarn::domain::Pattern shifted (zarn::domain::Pattern pattern, int semitones)
{
    for (auto& s : pattern.steps)
        s.pitch = (std::uint8_t) (s.pitch + semitones);
    return pattern;
}

//==============================================================================
class SwitchAcross : public CallbackTest,
                     public ::testing::WithParamInterface<bool>
{
};

TEST_P (SwitchAcross, ARestoreOrAPickIsNotFollowedWhenTheAudioThreadMadeItBefore)
{
    const bool byRestore = GetParam();
    const auto a = makePattern ("nnnnnnnnnnnnnnnn");
    const auto b = shifted (a, 12); // slot 14, requested at the pattern's end
    const auto c = shifted (a, 5); // slot 9 of the restored session, current there
    const auto d = shifted (a, 7); // slot 5, picked

    // The state a host restores: slot 9 current, playing.
    const auto other = make();
    other->setSlotPattern (8, c, "Paint notes");
    other->selectSlot (8);
    other->setPatternTransport (Transport::play);
    const auto blob = saved (*other);

    p->setChangeAtEnd (true);
    p->setSlotPattern (13, b, "Paint notes");
    p->setSlotPattern (4, d, "Paint notes");
    play (a);
    render (9000, 500);
    p->requestSlot (13);
    ASSERT_EQ (p->queuedSlot.load(), 13);

    // The audio thread makes the switch at the pattern's end...
    render (96000 - 9000 + 1500, 500);
    ASSERT_EQ (CallbackTestAccess::switchReport (*p).second, 13);

    // ...and before the pump follows it, a host restores, or the user
    // switches change-at-end off (which makes the pending switch at once)
    // and picks slot 5.
    if (byRestore)
    {
        restoreFromAnotherThread (*p, blob);
    }
    else
    {
        p->setChangeAtEnd (false);
        p->requestSlot (4);
    }
    p->drainControlChanges();

    const int chosen = byRestore ? 8 : 4;
    EXPECT_EQ (p->getCurrentSlot(), chosen) << "the switch requested before is not followed";
    EXPECT_EQ (p->queuedSlot.load(), -1);

    // From the next block on it plays what the restore or the pick chose,
    // each step on its sample (a step every 6000).
    out.clear();
    render (96000, 500);
    const auto& chosenPattern = byRestore ? c : d;
    int notes = 0;
    for (const auto& h : out)
    {
        if (! h.isNoteOn())
            continue;
        ++notes;
        const auto step = (size_t) ((h.at / 6000) % 16);
        ASSERT_EQ (h.bytes[1], chosenPattern.steps[step].pitch + 12) << "at sample " << h.at;
    }
    EXPECT_EQ (notes, 16);
    EXPECT_EQ (textOf (p->getPattern()), textOf (byRestore ? c : d));
}

INSTANTIATE_TEST_SUITE_P (ByARestoreAndByAPick,
                          SwitchAcross,
                          ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& i)
                          { return std::string (i.param ? "Restore" : "Pick"); });

class PickAtOnce : public CallbackTest
{
};

TEST_F (PickAtOnce, WithdrawsASwitchRequestedForThePatternsEnd)
{
    // A grid drop picks the slot it lands on at once, after its press asked
    // for the pressed slot at the pattern's end.
    const auto a = makePattern ("nnnnnnnnnnnnnnnn");
    const auto d = shifted (a, 7);
    p->setChangeAtEnd (true);
    p->setSlotPattern (13, shifted (a, 12), "Paint notes");
    p->setSlotPattern (4, d, "Paint notes");
    play (a);
    render (9000, 500);
    p->requestSlot (13);
    ASSERT_EQ (p->queuedSlot.load(), 13);

    p->pickSlotNow (4);
    EXPECT_EQ (p->queuedSlot.load(), -1);
    EXPECT_EQ (p->getCurrentSlot(), 4);

    render (2 * 96000, 500);
    p->drainControlChanges();
    EXPECT_EQ (p->getCurrentSlot(), 4) << "the switch requested before the pick is not followed";
    EXPECT_EQ (textOf (p->getPattern()), textOf (d));
}

//==============================================================================
using WorkBegunBeforeARestore = ProcessorTest;

TEST_F (WorkBegunBeforeARestore, AHostsRestoreWaitsForTheEndOfAStepOfSeveralWrites)
{
    const auto other = make();
    other->setSlotPattern (3, patternFrom ("40 41 42"), "Paint notes");
    const auto blob = saved (*other);

    const auto p = make();
    p->setSlotPattern (3, patternFrom ("30 31"), "Paint notes");

    // A read lands in slot 4 as one step of several writes; the host
    // restores from its own thread after the first of them.
    std::atomic<bool> asked { false }, restored { false };
    std::thread host;
    p->changeSlotAsOneStep (3,
                            "Read from unit",
                            [&]
                            {
                                const auto read = patternFrom ("24 . 26 27");
                                p->noteArrivedWithoutScale (3, read);
                                host = std::thread ([&]
                                                    {
                                                        asked = true;
                                                        restore (*p, blob);
                                                        restored = true; });

                                // Every chance to come in between: the
                                // restore does not, however long it is given.
                                while (! asked.load())
                                    std::this_thread::yield();
                                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (200);
                                while (! restored.load() && std::chrono::steady_clock::now() < until)
                                    std::this_thread::yield();
                                EXPECT_FALSE (restored.load()) << "the restore came between the writes of one step";

                                p->setSlotPattern (3, read, "Read from unit");
                                p->noteDumpSourceFor (3, { 0, 3, 0, 0, 0, 0 });
                                p->setSlotSource (3, zarn::SessionState::Origin::unit);
                            });
    host.join();

    for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
        ASSERT_TRUE (sameSlot (p->getSlot (s), kept (other->getSlot (s)))) << "slot " << s << ": nothing of the step in the restored session";
    p->selectSlot (3);
    EXPECT_FALSE (p->canUndo());
}

TEST_F (WorkBegunBeforeARestore, ASlotWaitingForItsRootShowsNoScaleOfTheSessionReplaced)
{
    // A session whose current slot waits for the root of a pattern read
    // without one (the question is on).
    const auto read = patternFrom ("25 27 30 32 34");
    const auto other = make();
    other->noteArrivedWithoutScale (0, read);
    other->setSlotPattern (0, read, "Read from unit");
    ASSERT_TRUE (other->isScaleUnset (0));
    const auto blob = saved (*other);

    // A fresh instance restores it and fits the notes to the scale in force.
    const auto fresh = make();
    restoreFromAnotherThread (*fresh, blob);
    fresh->answerUnsetScale (KelvaneAudioProcessor::UnsetScaleAnswer::ignoreRoot, 0);

    // One that worked in D minor (snap on) before does the same.
    const auto p = make();
    auto tools = p->getEditorSettings();
    tools.scaleRoot = 2;
    tools.scaleMask = 0x05AD;
    tools.fitNotes = true;
    p->setEditorSettings (tools);
    p->selectSlot (1);
    restoreFromAnotherThread (*p, blob);
    ASSERT_TRUE (p->isScaleUnset (0));
    EXPECT_EQ (p->getEditorSettings().scaleRoot, fresh->getEditorSettings().scaleRoot);
    EXPECT_EQ (p->getEditorSettings().scaleMask, fresh->getEditorSettings().scaleMask);

    p->answerUnsetScale (KelvaneAudioProcessor::UnsetScaleAnswer::ignoreRoot, 0);
    EXPECT_EQ (textOf (p->getPattern()), textOf (fresh->getPattern()));
    EXPECT_EQ (textOf (p->getPattern()), "25 27 30 32 34") << "as a fresh instance keeps them";
    EXPECT_TRUE (sameSlot (p->getSlot (0), fresh->getSlot (0)));
}
} // namespace
