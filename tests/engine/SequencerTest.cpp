#include "SeqHarness.h"

#include <gtest/gtest.h>

using namespace kelvane::test;
using zarn::seq::BlockTiming;
using zarn::seq::SeqEvent;
using zarn::seq::Sequencer;

namespace
{
// 120 BPM at 48 kHz: a sixteenth is 6000 samples, half of it 3000.
constexpr std::int64_t stepLen = 6000;

Events playFromStart (const zarn::domain::Pattern& p, std::int64_t total, int block = 1000)
{
    Sequencer seq;
    double ppq = 0.0;
    return play (seq, p, ppq, total, block);
}

struct GateCase
{
    const char* steps;
    Events expected;
};
} // namespace

TEST (Sequencer, GatesOfNotesTiesAndSlides)
{
    const GateCase cases[] = {
        { "n", { "on 0 n36 s0", "off 3000 s0" } },
        { "a", { "on 0 n36 s0 +acc", "off 3000 s0" } },
        { ".n", { "on 6000 n37 s1", "off 9000 s1" } },
        { "n-", { "on 0 n36 s0", "off 9000 s1" } },
        { "n--", { "on 0 n36 s0", "off 15000 s2" } },
        { "sn", { "on 0 n36 s0 +slide", "on 6000 n37 s1 +into", "off 9000 s1" } },
        { "s.", { "on 0 n36 s0 +slide", "off 9000 s1" } },
        { "s-.", { "on 0 n36 s0 +slide", "off 15000 s2" } },
        { "x", {} },
        { "sx", { "on 0 n36 s0 +slide", "off 9000 s1" } }, // too high to play: a rest
        { "xn", { "on 6000 n37 s1", "off 9000 s1" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.steps);
        EXPECT_EQ (playFromStart (makePattern (c.steps), 16 * stepLen), c.expected);
    }
}

TEST (Sequencer, EventsDoNotDependOnTheBlockSize)
{
    const auto pattern = makePattern ("n-sa.s-nx.an-s.n");
    const auto reference = playFromStart (pattern, 3 * 16 * stepLen, 1);
    ASSERT_FALSE (reference.empty());
    for (int block : { 7, 64, 480, 2999, 3000, 3001, 48000 })
        EXPECT_EQ (playFromStart (pattern, 3 * 16 * stepLen, block), reference) << block;
}

TEST (Sequencer, ShortPatternsRepeatAtTheirStepCount)
{
    EXPECT_EQ (playFromStart (makePattern ("n.", 2), 4 * stepLen),
               (Events { "on 0 n36 s0", "off 3000 s0", "on 12000 n36 s0", "off 15000 s0" }));

    // A tie on the first step continues the last step's note across the wrap.
    EXPECT_EQ (playFromStart (makePattern ("-.n", 3), 6 * stepLen),
               (Events { "on 12000 n38 s2", "off 21000 s0", "on 30000 n38 s2" }));
}

TEST (Sequencer, StartingInsideAStepWaitsForTheNextStep)
{
    Sequencer seq;
    double ppq = 0.3 / 4.0; // 0.3 of the way into step 1
    EXPECT_EQ (play (seq, makePattern ("n-n"), ppq, 3 * stepLen, 512),
               (Events { "on 10200 n38 s2", "off 13200 s2" }));
}

TEST (Sequencer, AJumpEndsTheNoteAndStrikesTheOneUnderThePlayHead)
{
    const auto pattern = makePattern ("n...n...a-");
    Sequencer seq;
    double ppq = 0.0;
    EXPECT_EQ (play (seq, pattern, ppq, 1000, 1000), (Events { "on 0 n36 s0" }));

    // Into step 5 while its gate is still open: end, strike, close on time.
    ppq = 4.2 / 4.0;
    EXPECT_EQ (play (seq, pattern, ppq, 3000, 3000), (Events { "off 0 s0", "on 0 n40 s4", "off 1800 s4" }));

    // Into step 5 after its gate closed: only the closing note-off.
    ppq = 4.75 / 4.0;
    EXPECT_EQ (play (seq, pattern, ppq, 1000, 1000), (Events { "off 0 s0" }));

    // Into a tied note: its gate stays open for the whole step.
    ppq = 8.8 / 4.0;
    EXPECT_EQ (play (seq, pattern, ppq, 6000, 6000), (Events { "off 0 s0", "on 0 n44 s8 +acc", "off 4200 s9" }));
}

TEST (Sequencer, AStepThatBeganWithinASampleBeforeTheStartIsPlayed)
{
    Sequencer seq;
    double ppq = 0.5 / stepLen / 4.0; // half a sample into step 1
    EXPECT_EQ (play (seq, makePattern ("n"), ppq, 6000, 6000), (Events { "on 0 n36 s0", "off 3000 s0" }));
}

TEST (Sequencer, HostLoopOfWholePatternsWrapsWithoutAJump)
{
    const auto pattern = makePattern ("n..............n");
    const auto linear = playFromStart (pattern, 3 * 16 * stepLen, 777);

    // The loop end falls inside blocks (777) and on block starts (1000).
    for (int block : { 777, 1000 })
    {
        Sequencer seq;
        double ppq = 0.0;
        HostRun loop;
        loop.looping = true;
        loop.loopStart = 0.0;
        loop.loopEnd = 4.0;
        EXPECT_EQ (play (seq, pattern, ppq, 3 * 16 * stepLen, block, loop), linear) << block;
    }

    // Two pattern lengths loop just as well.
    Sequencer seq;
    double ppq = 0.0;
    HostRun twice;
    twice.looping = true;
    twice.loopEnd = 8.0;
    EXPECT_EQ (play (seq, pattern, ppq, 3 * 16 * stepLen, 999, twice), linear);
}

TEST (Sequencer, HostLoopOfAnotherLengthJumpsAtTheWrap)
{
    Sequencer seq;
    double ppq = 2.9;
    HostRun loop;
    loop.looping = true;
    loop.loopStart = 0.0;
    loop.loopEnd = 3.0; // 12 steps of a 16-step pattern
    const auto events = play (seq, makePattern ("n..........n"), ppq, 2400 + 4000, 6400, loop);
    EXPECT_EQ (events, (Events { "off 2400 s0", "on 2400 n36 s0", "off 5400 s0" }));
}

TEST (Sequencer, TripletPatternsHaveThreeStepsABeat)
{
    EXPECT_EQ (playFromStart (makePattern ("nnn", 16, true), 16000 + 1),
               (Events { "on 0 n36 s0", "off 4000 s0", "on 8000 n37 s1", "off 12000 s1", "on 16000 n38 s2" }));

    // Switching the triplet flag while playing counts as a jump.
    Sequencer seq;
    double ppq = 0.0;
    EXPECT_EQ (play (seq, makePattern ("n-"), ppq, 1000, 1000), (Events { "on 0 n36 s0" }));
    EXPECT_EQ (play (seq, makePattern ("n-", 16, true), ppq, 1000, 1000), (Events { "off 0 s0", "on 0 n36 s0" }));
}

TEST (Sequencer, StoppingEndsTheNoteOnceAndResets)
{
    Sequencer seq;
    double ppq = 0.0;
    play (seq, makePattern ("n-"), ppq, 1000, 1000);

    SeqEvent events[64];
    BlockTiming stopped { false, ppq, 120.0, 48000.0, 512 };
    ASSERT_EQ (seq.process (makePattern ("n-"), stopped, events, 64), 1);
    EXPECT_EQ (describe (0, events[0]), "off 0 s0");
    EXPECT_EQ (seq.process (makePattern ("n-"), stopped, events, 64), 0);
    EXPECT_FALSE (seq.running);
    EXPECT_EQ (seq.stepPosition, -1.0);

    // No samples, no tempo, no steps: the same as stopped.
    for (auto t : { BlockTiming { true, 0.0, 120.0, 48000.0, 0 }, BlockTiming { true, 0.0, 0.0, 48000.0, 64 }, BlockTiming { true, 0.0, 120.0, 0.0, 64 } })
        EXPECT_EQ (seq.process (makePattern ("n"), t, events, 64), 0);
    EXPECT_EQ (seq.process (makePattern ("n", 0), BlockTiming { true, 0.0, 120.0, 48000.0, 64 }, events, 64), 0);
}

TEST (Sequencer, PublishesWhereInThePatternTheStretchBegan)
{
    Sequencer seq;
    double ppq = 0.0;
    play (seq, makePattern ("n", 4), ppq, 5 * stepLen + 1500, 5 * stepLen + 1500);
    play (seq, makePattern ("n", 4), ppq, 100, 100);
    EXPECT_NEAR (seq.stepPosition, 1.25, 1.0e-9);
}

TEST (Sequencer, RebaseStartsTheNewPatternOnTheBoundary)
{
    Sequencer seq;
    double ppq = 0.0;
    const auto a = makePattern ("n", 12);
    const auto b = makePattern (".n");
    EXPECT_EQ (play (seq, a, ppq, 12 * stepLen, 1000), (Events { "on 0 n36 s0", "off 3000 s0" }));

    seq.rebase (3.0); // A's 12 steps end at quarter note 3
    EXPECT_EQ (play (seq, b, ppq, 4 * stepLen, 1000, {}, 12 * stepLen), (Events { "on 78000 n37 s1", "off 81000 s1" }));
}

TEST (Sequencer, PlaysOnThroughACountInBeforeTheOrigin)
{
    // From a bar before the origin the pattern runs on as anywhere else: no
    // block is taken for a jump.
    const auto pattern = makePattern ("n-sa.s-nx.an-s.n");
    Sequencer fromCountIn;
    double ppq = -4.0;
    const auto early = play (fromCountIn, pattern, ppq, 32 * stepLen, 1000);

    Sequencer fromBarOne;
    ppq = 0.0;
    EXPECT_EQ (early, play (fromBarOne, pattern, ppq, 32 * stepLen, 1000));
}

TEST (Sequencer, OverflowingBlockDropsNoteOnsButNeverANoteOff)
{
    const auto pattern = makePattern ("nnnnnnnnnnnnnnnn");
    const auto reference = playFromStart (pattern, 48 * stepLen, 1000);

    // 40 steps of plain notes in one block: 80 events for an array of 64.
    Sequencer seq;
    double ppq = 0.0;
    const auto big = play (seq, pattern, ppq, 40 * stepLen, 40 * stepLen);
    ASSERT_LE (big.size(), 64u);
    ASSERT_GE (big.size(), 62u);
    for (size_t i = 0; i < big.size(); ++i)
        EXPECT_EQ (big[i].substr (0, 3) == "off", i % 2 == 1) << big[i];
    EXPECT_EQ (big.back().substr (0, 3), "off");
    EXPECT_FALSE (seq.pendingNoteOff);

    // The state moved on as if nothing had been dropped.
    const auto next = play (seq, pattern, ppq, 8 * stepLen, 1000, {}, 40 * stepLen);
    const Events tail (reference.end() - (std::ptrdiff_t) next.size(), reference.end());
    EXPECT_EQ (next, tail);
}

TEST (Sequencer, ANoteOffWithoutRoomGoesOutFirstInTheNextBlock)
{
    const auto pattern = makePattern ("n");
    Sequencer seq;
    double ppq = 0.0;
    EXPECT_EQ (play (seq, pattern, ppq, 1000, 1000), (Events { "on 0 n36 s0" }));

    HostRun full;
    full.maxEvents = 0;
    EXPECT_TRUE (play (seq, pattern, ppq, 3000, 3000, full).empty()); // its note-off fell here
    EXPECT_TRUE (seq.pendingNoteOff);
    EXPECT_EQ (play (seq, pattern, ppq, 1000, 1000), (Events { "off 0 s0" }));
    EXPECT_FALSE (seq.pendingNoteOff);

    // The same when the transport stops while the array is full.
    ppq = 0.0;
    Sequencer stopping;
    play (stopping, pattern, ppq, 1000, 1000);
    SeqEvent events[64];
    EXPECT_EQ (stopping.process (pattern, BlockTiming { false }, events, 0), 0);
    ASSERT_EQ (stopping.process (pattern, BlockTiming { false }, events, 64), 1);
    EXPECT_EQ (events[0].kind, SeqEvent::noteOff);
    EXPECT_EQ (stopping.process (pattern, BlockTiming { false }, events, 64), 0);
}

TEST (Sequencer, NoteOnsKeepAPlaceForTheirNoteOff)
{
    // Room for one event only: a note-on would leave its note-off nowhere.
    HostRun room;
    room.maxEvents = 1;
    Sequencer one;
    double ppq = 0.0;
    EXPECT_TRUE (play (one, makePattern ("n"), ppq, 1000, 1000, room).empty());
    EXPECT_FALSE (one.noteSounding);

    room.maxEvents = 2;
    Sequencer two;
    ppq = 0.0;
    EXPECT_EQ (play (two, makePattern ("n"), ppq, 6000, 6000, room), (Events { "on 0 n36 s0", "off 3000 s0" }));
}

TEST (SequencerRules, ClosesGate)
{
    const auto pl = [] (const char* steps) { return zarn::domain::played (makePattern (steps)); };
    const std::tuple<const char*, int, int, bool> cases[] = {
        { "n.", 16, 0, true },    // plain note
        { "n-", 16, 0, false },   // continues into a tie
        { "n-.", 16, 1, true },   // the tie closes
        { "s.", 16, 0, false },   // a slide stays open
        { "s.", 16, 1, true },    // and closes in the silent step after it
        { "..", 16, 1, false },   // silence after silence
        { "x.", 16, 0, false },   // too high to play
        { "n", 0, 0, false },     // no steps
        { "-n", 2, 0, true },     // wraps back to the last step's note
        { "s", 1, 0, false },     // a one-step slide slides into itself
    };
    for (const auto& [steps, n, step, closes] : cases)
        EXPECT_EQ (zarn::seq::rules::closesGate (pl (steps), n, step), closes) << steps << " step " << step;
}

TEST (Sequencer, ATimingItCannotFollowCountsAsStopped)
{
    // Host values far outside anything playable: the walk would outgrow the
    // block, or positions could not be counted in whole steps.
    struct Case
    {
        const char* name;
        BlockTiming timing;
    };
    const Case cases[] = {
        { "a step shorter than a sample", { true, 0.1, 1.0e12, 48000.0, 512 } },
        { "a position too far out", { true, 1.0e30, 120.0, 48000.0, 512 } },
        { "a loop wrapping to a position too far out", { true, 0.99, 120.0, 48000.0, 512, true, -1.0e30, 1.0 } },
    };
    const auto pattern = makePattern ("n-");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sequencer seq;
        double ppq = 0.0;
        ASSERT_EQ (play (seq, pattern, ppq, 1000, 1000), (Events { "on 0 n36 s0" }));

        SeqEvent events[64];
        ASSERT_EQ (seq.process (pattern, c.timing, events, 64), 1);
        EXPECT_EQ (describe (0, events[0]), "off 0 s0");
        EXPECT_FALSE (seq.running);
    }

    // A loop end too far away to fall in any block is no loop end.
    const auto linear = playFromStart (pattern, 4 * stepLen);
    Sequencer seq;
    double ppq = 0.0;
    HostRun farLoop;
    farLoop.looping = true;
    farLoop.loopEnd = 1.0e300;
    EXPECT_EQ (play (seq, pattern, ppq, 4 * stepLen, 1000, farLoop), linear);
}

TEST (Sequencer, ATempoChangeInsideTheLastStretchIsNoJump)
{
    // The host changed its tempo 96 samples into a block that was walked at
    // the old tempo: the next block begins away from where the old tempo
    // would have brought it, by no more than the change explains. The notes
    // go on (no closing note-off, no strike again); steps passed already
    // sound at once.
    const auto pattern = makePattern ("nnnnnnnnnnnnnnnn");
    const auto blockAt = [&] (Sequencer& seq, double ppq, double bpm)
    {
        zarn::seq::SeqEvent events[zarn::seq::maxEventsPerBlock];
        const auto count = seq.process (pattern, { true, ppq, bpm, 48000.0, 4096 }, events, zarn::seq::maxEventsPerBlock);
        Events out;
        for (int i = 0; i < count; ++i)
            out.push_back (describe (4096 + events[i].offset, events[i]));
        return out;
    };

    for (const double bpm : { 60.0, 240.0 })
    {
        SCOPED_TRACE (bpm);
        Sequencer seq;
        double ppq = 0.0;
        EXPECT_EQ (play (seq, pattern, ppq, 4096, 4096), (Events { "on 0 n36 s0", "off 3000 s0" }));
        const double now = 96.0 / 24000.0 + 4000.0 * bpm / 60.0 / 48000.0;
        if (bpm < 120.0)
            EXPECT_EQ (blockAt (seq, now, bpm), Events {});
        else
            EXPECT_EQ (blockAt (seq, now, bpm), (Events { "on 4096 n37 s1", "off 4548 s1", "on 6048 n38 s2", "off 7548 s2" }));
    }

    // Beyond what the change explains, it is a jump.
    Sequencer seq;
    double ppq = 0.0;
    play (seq, pattern, ppq, 4096, 4096);
    EXPECT_EQ (blockAt (seq, 0.3373 + 0.02, 240.0).front(), "off 4096 s0");
}
