// Work begun before a restore writes nothing into the session the restore
// put in its place: a read from the unit whose reply comes after it (the
// controller says so), a question answered after it, and, in a randomized
// run, steps of several writes, gestures, reads and switches at the
// pattern's end on the message thread against a host that restores saved
// states from a thread of its own while the audio thread plays.
//
// The run's seed is printed; KELVANE_RESTORE_SEED repeats it and
// KELVANE_RESTORE_ACTIONS sets its length (1500 by default).

#include "ControllerBench.h"
#include "core/PatternText.h"
#include "support/Seed.h"
#include "support/SlotTestAccess.h"
#include "support/SlotText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using kelvane::test::ControllerBench;
using kelvane::test::decoded;
using kelvane::test::located;
using kelvane::test::patternFrom;
using kelvane::test::sameSlot;
using zarn::domain::Pattern;
using Answer = zarn::sim::SimulatedTd3::Answer;

namespace
{
// What the simulated unit holds in both read tests. They compare the editor with the decoded bytes
// of the unit's slot, not with this value.
const Pattern riff = patternFrom ("24 25a - 27s . 30 31", 7);

// The state as a host would store it at this moment; edits made after the call are not in the
// block, which the tests rely on.
juce::MemoryBlock saved (KelvaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Joins before it returns, so the restore is complete when the caller goes on and the lambda's
// references outlive the thread. The single tests therefore have a fixed order of events, while
// the call itself still comes from a foreign thread.
void restoreFromAnotherThread (KelvaneAudioProcessor& p, const juce::MemoryBlock& blob)
{
    std::thread host ([&]
                      { p.setStateInformation (blob.getData(), (int) blob.getSize()); });
    host.join();
}

/** What a session keeps of a slot. */
zarn::SlotValue kept (zarn::SlotValue v)
{
    // These three fields do not come back with a saved state, so they are cleared from the
    // expected value before it is compared with a restored slot. The argument is a copy; the
    // processor's slot keeps its own.
    v.dumpExtras.reset();
    v.seqHeader.reset();
    v.tb03File.reset();
    return v;
}

/** Until the unit holds back a reply (the link's time-out is not run). */
bool untilHeld (ControllerBench& bench)
{
    return zarn::sim::pumpUntil ([&bench]
                                 { return bench.unit.heldReplies() > 0; },
                                 5000);
}
} // namespace

// The reply is held back in the unit so that the restore surely falls between the request and its
// answer. The edit after the save makes the live slot differ from the saved one, so the last
// comparison shows both that the restore took effect and that the read did not.
TEST (ReadFromTheUnit, WhoseReplyComesAfterARestoreLandsNothingAndSaysSo)
{
    ControllerBench bench;
    auto& p = bench.processor;
    auto& c = *bench.controller;

    // The state the host will restore: slot 5 holds a pattern of its own.
    p.selectSlot (4);
    p.setSlotPattern (4, patternFrom ("40 41 42"), "Paint notes");
    const auto blob = saved (p);
    // Taken before the edit below, so it matches the blob and not the live slot.
    const auto restored = kept (p.getSlot (4));
    p.applyEdit (patternFrom ("30 31"), "Paint notes");

    bench.unit.setSlotPattern (4, riff);
    // Has to be queued before readCurrent(), since it decides how the unit answers the next
    // request.
    bench.unit.then (Answer::held());
    c.readCurrent();
    ASSERT_TRUE (untilHeld (bench));
    // Noted while the read is in flight; a different id after the restore is what marks the read
    // as belonging to a replaced session.
    const auto readIn = p.currentSession();

    restoreFromAnotherThread (p, blob);
    EXPECT_NE (p.currentSession(), readIn) << "a restore starts a new session";
    bench.unit.releaseHeld();
    ASSERT_TRUE (bench.runToIdle());

    EXPECT_TRUE (sameSlot (p.getSlot (4), restored)) << "the restored slot as the state holds it";
    EXPECT_FALSE (p.canUndo()) << "and no \"Read from unit\" step";
    EXPECT_TRUE (c.statusIsError);
    EXPECT_EQ (c.status, "Nothing loaded: a saved state was restored while group 1, pattern 5 was being read, and the read "
                         "belongs to the session it replaced. Read it again to load it. The editor is unchanged.");
    // The reply is dropped for the session but still recorded as the unit's contents, because a
    // restore changes the editor's state and not the unit.
    EXPECT_EQ (p.getUnitBytes (4), bench.unit.slot (4)) << "what the unit holds is known all the same";

    // Read again: it lands.
    c.readCurrent();
    // The same read with no restore in between does land, so the refusal above came from the
    // change of session and leaves the controller able to read.
    ASSERT_TRUE (bench.runToIdle());
    EXPECT_EQ (p.getSlotPattern (4), located (decoded (bench.unit.slot (4)), 4));
    EXPECT_EQ (p.undoDescription(), "Read from unit");
}

// The counterpart of the test above: a pick changes the current slot but not the session, so the
// read is kept. It has to go to slot 4, which was current when it was asked for, and not to slot
// 1, which is current when the reply comes.
TEST (ReadFromTheUnit, WhoseReplyComesAfterAPickLandsInTheSlotItRead)
{
    ControllerBench bench;
    auto& p = bench.processor;
    auto& c = *bench.controller;
    p.selectSlot (4);
    // Slot 1 gets contents of its own, so that a reply written to the wrong slot would show.
    p.setSlotPattern (1, patternFrom ("33"), "Paint notes");
    const auto other = p.getSlot (1);

    bench.unit.setSlotPattern (4, riff);
    bench.unit.then (Answer::held());
    c.readCurrent();
    ASSERT_TRUE (untilHeld (bench));

    p.requestSlot (1);
    bench.unit.releaseHeld();
    ASSERT_TRUE (bench.runToIdle());

    EXPECT_EQ (p.getCurrentSlot(), 1);
    EXPECT_TRUE (sameSlot (p.getSlot (1), other)) << "the slot picked is not the one read";
    EXPECT_EQ (p.getSlotPattern (4), located (decoded (bench.unit.slot (4)), 4));
    EXPECT_EQ (c.status, "Read group 1, pattern 5 from the unit. Ctrl+Z undoes it.");
    // The undo description is asked for with slot 4 current again, as that is the slot the read
    // changed.
    p.selectSlot (4);
    EXPECT_EQ (p.undoDescription(), "Read from unit");
}

// Here the work in flight is an open question and not a reply. The file is loaded as far as the
// question, the state is restored, and then the question is answered with yes.
TEST (LoadBackup, AnsweredAfterARestoreLoadsNothingIntoTheRestoredSession)
{
    ControllerBench bench;
    auto& p = bench.processor;
    kelvane::test::TempFolder temp;
    std::vector<std::uint8_t> all;
    // Builds one file out of four dumps laid end to end. The patterns go to the simulated unit
    // alone, which serves as the encoder; the processor's slots stay as they are and are what the
    // restore must bring back.
    for (int s = 0; s < 4; ++s)
    {
        bench.unit.setSlotPattern (s, patternFrom ("24 26 28", 3 + s));
        const auto d = bench.unit.slot (s);
        all.insert (all.end(), d.begin(), d.end());
    }
    const auto file = temp.folder.getChildFile ("four.syx");
    kelvane::test::writeBytes (file, all);

    const auto blob = saved (p);
    std::array<zarn::SlotValue, 4> restored;
    for (int s = 0; s < 4; ++s)
        restored[(size_t) s] = kept (p.getSlot (s));

    // Must be set before loadBackup(), so that the bench keeps the callback in heldAnswer instead
    // of answering at once. The assertion below stops the test if no question was asked, before an
    // empty callback is called.
    bench.holdAnswers = true;
    bench.controller->loadBackup (file);
    ASSERT_NE (bench.heldAnswer, nullptr);
    restoreFromAnotherThread (p, blob);
    bench.heldAnswer (true);

    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE (sameSlot (p.getSlot (s), restored[(size_t) s])) << "slot " << s;
    EXPECT_TRUE (bench.controller->statusIsError);
    EXPECT_TRUE (bench.controller->status.startsWith ("Nothing loaded: a saved state was restored while the question was open"));
}

//==============================================================================
// The randomized run

namespace
{
// Work, picks and restored patterns all stay within these few slots, so they collide often;
// check() looks at these slots and no others.
constexpr int slotsInPlay = 8;

/** A pattern that names the work that wrote it: its first four steps spell
    the number, the fifth (pitch 36) marks it. Restored states hold pitches
    from 40 up only. */
Pattern marked (int id)
{
    // The number is written in base 36, lowest digit first. For id 100 the digits are 100 % 36 =
    // 28 and then 100 / 36 = 2, so the pitches are 28, 2, 0, 0. Four digits tell 36^4 = 1679616
    // ids apart; beyond that they would repeat.
    Pattern p;
    for (int k = 0; k < 4; ++k)
    {
        p.steps[(size_t) k].rest = false;
        p.steps[(size_t) k].pitch = (std::uint8_t) (id % 36);
        id /= 36;
    }
    p.steps[4].rest = false;
    p.steps[4].pitch = 36;
    p.stepCount = 6;
    return p;
}

// The inverse of marked(): nothing if the fifth step is not a note of pitch 36, otherwise the id,
// rebuilt from the highest digit down. Pitches 28, 2, 0, 0 give 0, 0, 2 and then 2 * 36 + 28 =
// 100. The mask keeps the low seven bits of the pitch.
std::optional<int> markOf (const Pattern& p)
{
    const auto notes = zarn::domain::played (p);
    if (notes[4].kind != zarn::domain::Played::note || (notes[4].pitch & 0x7F) != 36)
        return std::nullopt;
    int id = 0;
    for (int k = 3; k >= 0; --k)
        id = id * 36 + (notes[(size_t) k].pitch & 0x7F);
    return id;
}

// Changed on the message thread alone; the other two threads count in atomics that are copied in
// after they are joined. The test asserts on restores and writesIntoARestoredSession, and the rest
// is printed to show how much the run exercised. The latter also counts a current slot chosen in
// an earlier session.
struct Counts
{
    int restores = 0, steps = 0, gestureWrites = 0, gestureWritesRefused = 0, readsStarted = 0, readsLanded = 0,
        readsDropped = 0, switchesAsked = 0, switchesMade = 0, picks = 0, checks = 0, writesIntoARestoredSession = 0;
};
} // namespace

// Each piece of work is booked under the session it began in, and its pattern carries its number.
// After every action check() reads the slots, looks up whose work they hold and compares that
// session with the current one, so a late write is found whichever path it took.
TEST (RestoresFromAnotherThread, WriteNothingOfWorkBegunBeforeThemIntoTheRestoredSession)
{
    // The seed repeats the choices of action, slot and pattern, but not how the three threads
    // interleave, so a failure may need several runs to show again.
    const auto seed = zarn::test::campaignSeed ("KELVANE_RESTORE_SEED", 20260611u);
    // Text that is not a number becomes 0 in atoi and is raised to 1, so at least one action is
    // run.
    int actions = 1500;
    if (const char* text = std::getenv ("KELVANE_RESTORE_ACTIONS"))
        actions = std::max (1, std::atoi (text));
    std::cout << "KELVANE_RESTORE_SEED=" << seed << " (" << actions << " actions)\n";

    ControllerBench bench;
    auto& p = bench.processor;
    auto& c = *bench.controller;
    std::mt19937 random (seed);
    const auto pick = [&random] (int n)
    { return std::uniform_int_distribution<int> (0, n - 1) (random); };

    // The states the host restores, each with a slot of its own current, the
    // pattern playing and switches at the pattern's end on.
    p.prepareToPlay (48000.0, 512);
    p.setChangeAtEnd (true);
    p.setPatternTransport (KelvaneAudioProcessor::PatternTransport::play);
    struct State
    {
        juce::MemoryBlock blob;
        int current = 0;
        std::array<Pattern, slotsInPlay> patterns;
    };
    std::vector<State> states (4);
    for (auto& state : states)
    {
        for (int s = 0; s < slotsInPlay; ++s)
        {
            // Short patterns: their ends, and the switches there, come often.
            Pattern restoredPattern;
            for (auto& step : restoredPattern.steps)
            {
                step.rest = pick (3) == 0;
                // Pitches 40 to 48 can be neither the marker 36 nor a digit from 0 to 35, so a
                // restored pattern is not mistaken for work.
                step.pitch = (std::uint8_t) (40 + pick (9));
            }
            restoredPattern.stepCount = (std::uint8_t) (1 + pick (4));
            p.setSlotPattern (s, restoredPattern, "Paint notes");
            // Read back from the processor, so that later comparisons use the form it holds and
            // not the one passed in.
            state.patterns[(size_t) s] = p.getSlotPattern (s);
        }
        state.current = pick (slotsInPlay);
        p.selectSlot (state.current);
        state.blob = saved (p);
    }

    // Which state each session is: the restores in order (a restore starts
    // exactly one new session).
    std::mutex restoredLock;
    std::vector<int> restoredStates;
    // Taken after the states are built and before the first restore, so session firstSession + 1
    // maps to index 0, firstSession + 2 to index 1 and so on. The session firstSession itself has
    // no entry.
    const auto firstSession = p.currentSession();
    const auto stateOf = [&] (KelvaneAudioProcessor::SessionId session)
    {
        const std::scoped_lock l (restoredLock);
        return restoredStates[(size_t) (session - firstSession - 1)];
    };
    const auto restoreState = [&] (int k)
    {
        {
            // The entry goes in before the restore starts, so stateOf() finds it as soon as the
            // new session is visible. The lock is let go before the restore, because check() calls
            // stateOf() while it holds the processor's lock, and holding both here in the other
            // order could deadlock. Restores never overlap, so the entries keep their order.
            const std::scoped_lock l (restoredLock);
            restoredStates.push_back (k);
        }
        p.setStateInformation (states[(size_t) k].blob.getData(), (int) states[(size_t) k].blob.getSize());
    };
    // The run starts in a restored session, since check() needs an entry for the current one.
    restoreState (0);

    // What the message thread began, and in which session.
    std::map<int, KelvaneAudioProcessor::SessionId> workSession;
    std::map<KelvaneAudioProcessor::SessionId, std::set<int>> chosen; // picks and switches asked for
    int nextWork = 1;
    Counts counts;

    // The host restores from its own thread, and the audio thread plays.
    std::atomic<bool> done { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
                      {
                          // A generator of its own, as std::mt19937 must not be shared between
                          // threads without a lock.
                          std::mt19937 hostRandom (seed + 1);
                          while (! done.load())
                          {
                              // Waits 500 to 15499 microseconds, then looks at the flag again so
                              // that no restore begins once the run is seen to be over.
                              std::this_thread::sleep_for (std::chrono::microseconds (500 + hostRandom() % 15000));
                              if (done.load())
                                  break;
                              restoreState ((int) (hostRandom() % states.size()));
                              ++restores;
                          } });
    std::atomic<int> switchesMade { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;
                           int lastReport = -1;
                           while (! done.load())
                           {
                               buffer.clear();
                               midi.clear();
                               p.processBlock (buffer, midi);
                               if (const int report = SlotTestAccess::switchReport (p).first; report != lastReport)
                               {
                                   lastReport = report;
                                   ++switchesMade;
                               }
                               // A block is 512 / 48000 s, about 10.7 ms of music, but the wait is
                               // about 0.1 ms, so patterns reach their ends far more often than in
                               // real time.
                               std::this_thread::sleep_for (std::chrono::microseconds (100));
                           } });

    // Every slot in play holds what the restored state says, or what work
    // begun in this session wrote; the current slot is the state's, or one
    // chosen in this session.
    const auto check = [&] (const std::string& where)
    {
        // Session, slots and current slot have to be of one moment. A restore between two of these
        // reads would pair one session's id with another's patterns and report a fault that is not
        // there.
        SlotTestAccess::underLock (p,
                                   [&]
                                   {
                                       const auto session = p.currentSession();
                                       const auto& state = states[(size_t) stateOf (session)];
                                       ++counts.checks;
                                       for (int s = 0; s < slotsInPlay; ++s)
                                       {
                                           const auto pattern = p.getSlotPattern (s);
                                           if (const auto id = markOf (pattern))
                                           {
                                               const auto work = workSession.find (*id);
                                               // Fails for a number that was never booked as well
                                               // as for one booked in another session.
                                               if (work == workSession.end() || work->second != session)
                                               {
                                                   ++counts.writesIntoARestoredSession;
                                                   ADD_FAILURE() << "slot " << s << " holds work " << *id << " begun before the restore; " << where;
                                               }
                                           }
                                           else if (pattern != state.patterns[(size_t) s])
                                           {
                                               ADD_FAILURE() << "slot " << s << " changed by no work of this session: " << kelvane::test::textOf (pattern) << "; " << where;
                                           }
                                       }
                                       const int current = p.getCurrentSlot();
                                       // Any slot chosen in this session is accepted, not just the
                                       // latest, because a switch asked for at the pattern's end
                                       // is made some time later. A session without choices gets
                                       // an empty set here and so allows the state's own slot
                                       // alone.
                                       if (current != state.current && chosen[session].count (current) == 0)
                                       {
                                           ++counts.writesIntoARestoredSession;
                                           ADD_FAILURE() << "slot " << current << " is current, chosen before the restore; " << where;
                                       }
                                   });
    };

    // 0 stands for no gesture begun yet. gestureBegun is the session the open gesture belongs to.
    KelvaneAudioProcessor::GestureId gesture = 0;
    KelvaneAudioProcessor::SessionId gestureBegun = 0;
    bool reading = false;

    // Failures in check() do not stop the test by themselves, so the loop ends at the first one
    // and its message names the action that showed it.
    for (int i = 0; i < actions && ! ::testing::Test::HasFailure(); ++i)
    {
        const auto where = "action " + std::to_string (i);
        // Of nine equal chances, steps and gestures get two each, a read, a switch and a pick one
        // each, and passing time the last two.
        switch (pick (9))
        {
            case 0: // a step of several writes
            case 1:
            {
                const int slot = pick (slotsInPlay);
                p.changeSlotAsOneStep (slot,
                                       "Read from unit",
                                       [&]
                                       {
                                           // The session is noted inside the step, before its
                                           // first write. The yields invite the host's thread in
                                           // between the writes; if a restore could get in there,
                                           // the later setSlotPattern() would put this id into a
                                           // session it is not booked under.
                                           const auto session = p.currentSession();
                                           const int id = nextWork++;
                                           workSession[id] = session;
                                           p.noteArrivedWithoutScale (slot, marked (id));
                                           std::this_thread::yield();
                                           p.setSlotPattern (slot, marked (id), "Read from unit");
                                           std::this_thread::yield();
                                           zarn::domain::StepLocks locks;
                                           locks.note = (zarn::domain::StepSet) pick (65536);
                                           p.setStepLocks (slot, locks);
                                           p.setSlotSource (slot, zarn::SessionState::Origin::unit);
                                       });
                ++counts.steps;
                break;
            }
            case 2: // a gesture: begun, a step of it, ended
            case 3:
            {
                // The first time, and then one time in six, the old gesture is ended and a new one
                // begun; otherwise the open one goes on. It may thus stay open across several
                // restores.
                if (gesture == 0 || pick (6) == 0)
                {
                    p.endGesture (gesture);
                    // Under the lock, so that no restore falls between noting the session and
                    // beginning the gesture in it.
                    SlotTestAccess::underLock (p,
                                               [&]
                                               {
                                                   gestureBegun = p.currentSession();
                                                   gesture = p.beginGesture ("Paint notes");
                                               });
                    break;
                }
                const int id = nextWork++;
                // Booked under the session the gesture began in, not the current one. If a restore
                // has come since, the write must be refused, and one that landed would be found by
                // check().
                workSession[id] = gestureBegun;
                if (p.setPatternLive (gesture, marked (id)))
                    ++counts.gestureWrites;
                else
                    ++counts.gestureWritesRefused;
                break;
            }
            case 4: // a read from the unit of the current slot
            {
                if (c.isBusy() || bench.link().isRequestPending())
                    break;
                // The session, the slot and the request are taken together, so the id put into the
                // unit belongs to the very session the read begins in. The reply comes in a later
                // action, perhaps after a restore.
                SlotTestAccess::underLock (p,
                                           [&]
                                           {
                                               const int id = nextWork++;
                                               workSession[id] = p.currentSession();
                                               bench.unit.setSlotPattern (p.getCurrentSlot(), marked (id));
                                               c.readCurrent();
                                           });
                reading = c.isBusy();
                counts.readsStarted += reading ? 1 : 0;
                break;
            }
            case 5: // a switch at the pattern's end
            {
                SlotTestAccess::underLock (p,
                                           [&]
                                           {
                                               const int target = pick (slotsInPlay);
                                               // Booked along with the request, since the switch
                                               // itself may be made at any time afterwards.
                                               chosen[p.currentSession()].insert (target);
                                               p.requestSlot (target);
                                           });
                ++counts.switchesAsked;
                break;
            }
            case 6: // a pick: change-at-end off, which makes a pending switch at once, and a slot
            {
                // Done as one under the lock, so that the choice is booked in the session it is
                // made in. Change-at-end is on again when the lock is released, as the later
                // switches need it. A pending switch made on the way was booked when it was asked
                // for.
                SlotTestAccess::underLock (p,
                                           [&]
                                           {
                                               const int target = pick (slotsInPlay);
                                               chosen[p.currentSession()].insert (target);
                                               p.setChangeAtEnd (false);
                                               p.requestSlot (target);
                                               p.setChangeAtEnd (true);
                                           });
                ++counts.picks;
                break;
            }
            default: // time passes: replies arrive, the pump follows switches
                // The condition is never true, so messages are pumped for the whole time given, 1
                // to 8.
                zarn::sim::pumpUntil ([]
                                      { return false; },
                                      1 + pick (8));
                break;
        }

        // The read has ended, in this action or while time passed. The status tells how; a read
        // that ends with any other message is counted in neither column.
        if (reading && ! c.isBusy())
        {
            reading = false;
            if (c.status.startsWith ("Read "))
                ++counts.readsLanded;
            else if (c.status.startsWith ("Nothing loaded: a saved state was restored"))
                ++counts.readsDropped;
        }
        check (where);
    }

    // Both threads use locals of this test by reference and must be joined before it ends. Only
    // then is the last read run to its end, so that the final check sees a session no restore can
    // replace.
    done = true;
    host.join();
    audio.join();
    bench.runToIdle();
    check ("at the end");

    counts.restores = restores.load();
    counts.switchesMade = switchesMade.load();
    std::cout << "restores on the host's thread " << counts.restores << ", steps " << counts.steps << ", gesture writes "
              << counts.gestureWrites << " (refused after their gesture ended " << counts.gestureWritesRefused << "), reads "
              << counts.readsStarted << " (landed " << counts.readsLanded << ", dropped after a restore " << counts.readsDropped
              << "), switches asked " << counts.switchesAsked << " (made by the audio thread " << counts.switchesMade << "), picks "
              << counts.picks << ", checks " << counts.checks << ", writes into a restored session " << counts.writesIntoARestoredSession
              << '\n';
    EXPECT_EQ (counts.writesIntoARestoredSession, 0);
    // Without a restore the zero above would prove nothing, so a run in which the host's thread
    // never got its turn fails.
    EXPECT_GT (counts.restores, 0);
}
