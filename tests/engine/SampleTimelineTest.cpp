// Counting a host's position from reports in samples: across tempo changes,
// reports on every block or only on changes, jumps into places already
// played, stale reports and a changed tempo map.

#include "TempoMap.h"

#include "engine/seq/SampleTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>

using kelvane::test::TempoMap;
using zarn::seq::SampleTimeline;

namespace
{
constexpr double rate = 48000.0;

/** Plays the host's side: blocks from a frame on, with a report on every
    block (like Ardour) or only when the tempo changed (like jalv). Checks the
    position of every block's first sample against the map. */
struct Host
{
    const TempoMap& map;
    SampleTimeline& timeline;
    bool reportEveryBlock = true;
    std::int64_t frame = 0;
    std::int64_t lastBlock = 0; // where the last block began
    double lastBpm = -1.0;
    double worst = 0.0; // quarter notes

    /** The transport starts, or jumps, to `at`: always reported. */
    void locate (std::int64_t at)
    {
        frame = at;
        lastBpm = -1.0;
    }

    void play (std::int64_t numSamples, int blockSize)
    {
        for (std::int64_t done = 0; done < numSamples;)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, numSamples - done);
            const auto bpm = map.bpmAt ((double) frame);
            double ppq;
            if (reportEveryBlock || bpm != lastBpm)
            {
                ppq = timeline.report (frame, bpm, rate);
                lastBpm = bpm;
            }
            else
            {
                EXPECT_TRUE (timeline.isCounting());
                ppq = timeline.position();
                EXPECT_EQ (timeline.tempo(), bpm);
            }
            worst = std::max (worst, std::abs (ppq - map.beatAt ((double) frame)));
            lastBlock = frame;
            timeline.advance (n);
            frame += n;
            done += n;
        }
    }
};

TempoMap roll120To137To90()
{
    // Bar 3 at 137 BPM, bar 5 at 90: bar 5 falls inside a block.
    TempoMap map (rate);
    map.change (8.0, 137.0).change (16.0, 90.0);
    return map;
}
} // namespace

TEST (SampleTimeline, ATempoChangeWithinARollKeepsTheHostsBeats)
{
    const auto map = roll120To137To90();
    for (const bool everyBlock : { true, false })
        for (const int blockSize : { 64, 256, 1000, 4096 })
        {
            SCOPED_TRACE (testing::Message() << (everyBlock ? "every block" : "on changes") << ", blocks of " << blockSize);
            SampleTimeline timeline;
            Host host { map, timeline, everyBlock };
            host.locate (0);
            host.play (720000, blockSize);
            EXPECT_LT (host.worst, 1.0e-9);
        }
}

TEST (SampleTimeline, ATempoChangeBetweenBeatsIsTakenAtTheBlocksStart)
{
    // The previous block crossed no beat: the change counts from the report.
    SampleTimeline timeline;
    EXPECT_EQ (timeline.report (0, 120.0, rate), 0.0);
    timeline.advance (1000);
    EXPECT_NEAR (timeline.report (1000, 60.0, rate), 1000.0 / 24000.0, 1.0e-12);
    timeline.advance (1000);
    EXPECT_NEAR (timeline.position(), 1000.0 / 24000.0 + 1000.0 / 48000.0, 1.0e-12);
}

TEST (SampleTimeline, JumpsLandOnPlacesAlreadyPlayedAcrossTempoChanges)
{
    // A loop from beat 6 to beat 18 spans both tempo changes; a jump back to
    // 0, one forward inside the last tempo, and a stop and start where it
    // stopped.
    const auto map = roll120To137To90();
    SampleTimeline timeline;
    Host host { map, timeline };
    host.locate (0);
    host.play ((std::int64_t) map.frameOf (18.0), 256);
    for (int pass = 0; pass < 3; ++pass)
    {
        host.locate ((std::int64_t) map.frameOf (6.0));
        host.play ((std::int64_t) (map.frameOf (18.0) - map.frameOf (6.0)), 256);
    }
    host.locate (0);
    host.play (30000, 256);
    host.locate ((std::int64_t) map.frameOf (40.0));
    host.play (30000, 256);
    timeline.stop();
    host.locate (host.frame);
    host.play (30000, 256);
    EXPECT_LT (host.worst, 1.0e-9);
}

TEST (SampleTimeline, AJumpWithNothingKnownCountsFromSampleZeroAtTheReportedTempo)
{
    SampleTimeline timeline;
    EXPECT_NEAR (timeline.report (96000, 137.0, rate), 96000.0 * 137.0 / 60.0 / rate, 1.0e-12);

    // A place counted at another tempo: the host's map has changed.
    timeline.advance (48000);
    timeline.stop();
    EXPECT_NEAR (timeline.report (120000, 100.0, rate), 120000.0 * 100.0 / 60.0 / rate, 1.0e-12);
    EXPECT_EQ (timeline.numStretches(), 0);
}

TEST (SampleTimeline, TheSameReportAgainIsAJumpBack)
{
    // A host that loops reports the loop's start on each pass, and nothing
    // in between.
    SampleTimeline timeline;
    EXPECT_NEAR (timeline.report (48000, 120.0, rate), 2.0, 1.0e-12);
    timeline.advance (500);
    timeline.advance (500);
    EXPECT_NEAR (timeline.position(), 2.0 + 1000.0 / 24000.0, 1.0e-12);
    EXPECT_NEAR (timeline.report (48000, 120.0, rate), 2.0, 1.0e-12);
}

TEST (SampleTimeline, ANewSampleRateForgetsEverything)
{
    SampleTimeline timeline;
    timeline.report (0, 120.0, rate);
    timeline.advance (48000);
    EXPECT_NEAR (timeline.report (44100, 120.0, 44100.0), 2.0, 1.0e-12);
    EXPECT_EQ (timeline.numStretches(), 0);
}

TEST (SampleTimeline, ManyTempoChangesKeepTheNewestStretches)
{
    // A tempo change on every beat for 200 beats: the count stays exact and
    // the oldest stretches make way.
    TempoMap map (rate);
    for (int beat = 1; beat <= 200; ++beat)
        map.change (beat, 100.0 + (beat * 37) % 90);
    SampleTimeline timeline;
    Host host { map, timeline, false };
    host.locate (0);
    host.play ((std::int64_t) map.frameOf (200.5), 512);
    EXPECT_EQ (timeline.numStretches(), SampleTimeline::maxStretches);

    // The last beats are still known.
    host.locate ((std::int64_t) map.frameOf (190.25));
    host.play (20000, 512);
    EXPECT_LT (host.worst, 1.0e-9);
}

TEST (SampleTimeline, RandomTempoChangesAndJumpsStayOnTheHostsBeats)
{
    // Tempo changes on random beats; the transport rolls in blocks of random
    // sizes, jumps back to places played before, jumps ahead within the
    // tempo it played at, and stops and starts again where it stood. (A
    // tempo change inside the last block before a jump is never heard: the
    // jumps go where the host's time can be known.)
    unsigned seed = 3801u;
    int runs = 20;
    if (const char* text = std::getenv ("KELVANE_TIMING_SEED"))
        seed = (unsigned) std::strtoul (text, nullptr, 10);
    if (const char* text = std::getenv ("KELVANE_TIMING_RUNS"))
        runs = std::max (1, std::atoi (text));
    std::cout << "KELVANE_TIMING_SEED=" << seed << " (" << runs << " runs)\n";

    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE (testing::Message() << "KELVANE_TIMING_SEED=" << seed + (unsigned) run << " KELVANE_TIMING_RUNS=1");
        std::mt19937 random (seed + (unsigned) run);
        const auto uniform = [&random] (int lo, int hi)
        { return std::uniform_int_distribution<int> (lo, hi) (random); };

        TempoMap map (rate, uniform (60, 200));
        for (int beat = uniform (1, 12); beat < 200; beat += uniform (1, 24))
            map.change (beat, uniform (40, 300));

        SampleTimeline timeline;
        Host host { map, timeline, uniform (0, 1) == 1 };
        host.locate (0);
        std::int64_t furthest = 0;
        for (int action = 0; action < 150; ++action)
        {
            const int length = uniform (1, 40000);
            host.play (length, uniform (1, 4096));
            furthest = std::max (furthest, host.lastBlock);
            const int what = uniform (0, 9);
            if (what < 5)
            {
                host.locate (uniform (0, (int) furthest));
            }
            else if (what < 7)
            {
                // Ahead within the tempo of the furthest block played.
                const auto& section = map.sectionAt ((double) furthest);
                const double next = &section == &map.sections.back() ? 1.0e12 : (&section + 1)->frame;
                const auto ahead = (std::int64_t) std::min (next - 1.0, (double) furthest + uniform (0, 200000));
                host.locate (std::max (furthest, ahead));
            }
            else if (what < 9)
            {
                timeline.stop();
                host.locate (host.frame);
            }
        }
        EXPECT_LT (host.worst, 1.0e-6);
    }
}
