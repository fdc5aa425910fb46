/*
 * Plays a simulated host transport through BeatClock and checks the sample positions at which
 * beats tick. Most cases go through beatsOf, which keeps one clock for the whole run, feeds it
 * block by block and turns block offsets into positions from the start. The last two tests call
 * segment directly to reach its output limit and extreme timings.
 */
#include "engine/seq/BeatClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

using zarn::seq::BeatClock;
using zarn::seq::BlockTiming;

namespace
{
// Positions are in beats; the end is exclusive, since playback there continues from start.
struct Loop
{
    bool on = false;
    double start = 0.0;
    double end = 0.0;
};

// Plays `total` samples at 120 BPM and 48 kHz (a beat is 24000 samples) in
// blocks, splitting a block at the loop end as the audio callback does.
std::vector<std::int64_t> beatsOf (double ppq, std::int64_t total, int block, Loop loop = {})
{
    constexpr double bps = 120.0 / 60.0 / 48000.0;
    BeatClock clock;
    std::vector<std::int64_t> out;
    for (std::int64_t done = 0; done < total;)
    {
        const auto n = (int) std::min<std::int64_t> (block, total - done);
        int beats[16];
        int count = 0;
        BlockTiming t { true, ppq, 120.0, 48000.0, n, loop.on, loop.start, loop.end };

        // First sample at or past the loop end, counted from the block start. The small
        // subtraction keeps rounding error from pushing an exact sample up by one.
        const auto k = loop.on && ppq < loop.end ? (std::int64_t) std::ceil ((loop.end - ppq) / bps - 1.0e-6) : 0;
        if (k > 0 && k < n)
        {
            auto head = t;
            head.numSamples = (int) k;
            clock.segment (head, 0, beats, 16, count);
            auto tail = t;
            tail.numSamples = n - (int) k;
            tail.ppq = ppq + (double) k * bps - (loop.end - loop.start);
            // Continues with the same count, so the tail's beats land after the head's.
            clock.segment (tail, (int) k, beats, 16, count);
        }
        else
        {
            clock.segment (t, 0, beats, 16, count);
        }

        for (int i = 0; i < count; ++i)
            out.push_back (done + beats[i]);
        ppq += n * bps;
        // Also catches a loop end exactly on the block boundary, where k equals n and nothing was
        // split. Only one loop length is subtracted, so a block must not outlast the loop.
        if (loop.on && ppq >= loop.end - 1.0e-9)
            ppq -= loop.end - loop.start;
        done += n;
    }
    return out;
}

// The next beat would fall on sample 144000, just past the run.
const std::vector<std::int64_t> everyBeat { 0, 24000, 48000, 72000, 96000, 120000 };
} // namespace

TEST (BeatClock, TicksEachBeatOnceWhateverTheBlockSize)
{
    for (int block : { 1, 333, 1000, 24000, 144000 })
        EXPECT_EQ (beatsOf (0.0, 144000, block), everyBeat) << block;
}

TEST (BeatClock, ABeatWithinOneSampleBeforeTheStartTicksAtOffsetZero)
{
    constexpr double halfSample = 0.5 * 120.0 / 60.0 / 48000.0;
    EXPECT_EQ (beatsOf (halfSample, 1000, 1000), (std::vector<std::int64_t> { 0 }));
    EXPECT_TRUE (beatsOf (3.0 * halfSample, 1000, 1000).empty());
}

TEST (BeatClock, HostLoopsWrapWithoutTickingTwice)
{
    // 1000 divides the 48000-sample loop, so it wraps between blocks; 777 does not: 61 blocks
    // reach 47397 and the next splits at k = 603.
    for (int block : { 1000, 777 })
    {
        Loop loop { true, 0.0, 2.0 };
        EXPECT_EQ (beatsOf (0.0, 144000, block, loop), everyBeat) << block;
    }

    // A loop of a part of a beat is a jump back: the beat at its start ticks again.
    Loop half { true, 0.0, 0.5 };
    EXPECT_EQ (beatsOf (0.0, 36000, 1000, half), (std::vector<std::int64_t> { 0, 12000, 24000 }));
}

TEST (BeatClock, HoldsAtMostSixteenBeatsAStretch)
{
    BeatClock clock;
    int beats[16];
    int count = 0;
    clock.segment (BlockTiming { true, 0.0, 120.0, 48000.0, 20 * 24000 }, 0, beats, 16, count);
    EXPECT_EQ (count, 16);
    EXPECT_EQ (beats[15], 15 * 24000);
    EXPECT_EQ (clock.lastBeat, 19); // the dropped beats do not come back later

    // The caller resets count, as segment appends to it.
    count = 0;
    clock.segment (BlockTiming { true, 20.0, 120.0, 48000.0, 100 }, 0, beats, 16, count);
    EXPECT_EQ (count, 1);
    EXPECT_EQ (beats[0], 0);
}

TEST (BeatClock, TicksNothingForATimingItCannotFollow)
{
    const BlockTiming timings[] = {
        { true, 0.0, 1.0e12, 48000.0, 512 }, // more than a beat a sample
        { true, 1.0e30, 120.0, 48000.0, 512 }, // too far out to count
    };
    for (const auto& t : timings)
    {
        BeatClock clock;
        int beats[16];
        int count = 0;
        clock.segment (t, 0, beats, 16, count);
        EXPECT_EQ (count, 0) << t.bpm << " " << t.ppq;
    }
}
