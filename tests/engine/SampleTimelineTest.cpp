// Counting a host's position from reports in samples: across tempo steps and
// ramps, reports on every block or only on changes, jumps into places already
// played, stale reports, a changed tempo map, and a host that also reports
// its musical position, rounded to its ticks: its bars and beats in meters of
// every kind, changing within the song.

#include "HostReports.h"
#include "TempoMap.h"
#include "support/Seed.h"

#include "engine/seq/SampleTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <vector>

using kelvane::test::Meters;
using kelvane::test::TempoMap;
using zarn::seq::SampleTimeline;

namespace
{
constexpr double rate = 48000.0;

/** Plays the host's side: blocks from a frame on, with a report on every
    block (like Ardour) or only when the tempo changed (like jalv), in samples
    and tempo, and with `musical` also its bar and beat in the song's meters
    (rounded down to a tick of the beat, as JACK counts; like Ardour's, to the
    nearest tick of a quarter note). Checks the position of every block's
    first sample against the map (and where its last sample is played at the
    tempo the count gives the block). With `againstFresh`, every located start
    also starts a fresh count that hears the same reports from there on: the
    count must play as it does. */
struct Host
{
    const TempoMap& map;
    SampleTimeline& timeline;
    bool reportEveryBlock = true;
    bool musical = false; // reports carry the bar and beat
    bool likeArdour = false; // with `musical`: Ardour's bars and beats, a ramp's first tempo all through it
    const Meters* meters = nullptr; // 4/4 throughout when none
    std::int64_t frame = 0;
    std::int64_t lastBlock = 0; // where the last block began
    double lastBpm = -1.0;
    double worst = 0.0; // quarter notes
    double worstFrames = 0.0; // the same in samples, at the tempo there
    double worstEndFrames = 0.0; // the same at each block's last sample, played at the tempo given for the block
    double largestTick = 0.0; // samples of the host's largest tick at the slowest tempo it reported a beat at
    double largestTickQuarters = 0.0, slowestBpm = 1.0e9;
    std::vector<std::pair<std::int64_t, double>>* counted = nullptr; // each block's first sample and position

    // Off the song's sixteenths (a count that stands a whole number of
    // sixteenths off plays on the grid, another step): the worst in samples,
    // and how often the sixteenths counted off changed within a roll.
    double worstOffGridFrames = 0.0;
    int stepsJumped = 0;
    bool rolling = false;
    double sixteenthsOff = 0.0;

    // A fresh count from the last located start on: how far the count stood
    // from it at worst (samples), and in how many blocks it played another
    // step of the song than the fresh one (another number of sixteenths off).
    bool againstFresh = false;
    std::optional<SampleTimeline> fresh {};
    double worstFromFreshFrames = 0.0;
    int blocksOffFresh = 0;
    int locatedStarts = 0;

    /** The transport starts, or jumps, to `at`: always reported. A start
        where the transport stood goes on; anywhere else it is a located
        start. */
    void locate (std::int64_t at)
    {
        if (againstFresh && (at != frame || ! fresh.has_value()))
        {
            fresh.emplace();
            ++locatedStarts;
        }
        frame = at;
        lastBpm = -1.0;
        rolling = false;
    }

    /** The transport stops where it stands. */
    void stop()
    {
        timeline.stop();
        if (fresh.has_value())
            fresh->stop();
    }

    void play (std::int64_t numSamples, int blockSize)
    {
        for (std::int64_t done = 0; done < numSamples;)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, numSamples - done);
            const auto bpm = map.bpmAt ((double) frame);
            const auto reportedBpm = likeArdour ? map.sectionAt ((double) frame).bpm : bpm;
            double ppq, freshPpq = 0.0;
            if (reportEveryBlock || reportedBpm != lastBpm)
            {
                static const Meters fourFour;
                const auto& song = meters != nullptr ? *meters : fourFour;
                const auto beat = map.beatAt ((double) frame);
                const auto place = zarn::seq::inQuarterNotes (likeArdour ? kelvane::test::ardourReport (song, beat, reportedBpm, frame)
                                                                         : kelvane::test::jackReport (song, beat, reportedBpm, frame))
                                       .place;
                ppq = musical ? timeline.report (frame, reportedBpm, rate, place) : timeline.report (frame, reportedBpm, rate);
                if (fresh.has_value())
                    freshPpq = musical ? fresh->report (frame, reportedBpm, rate, place) : fresh->report (frame, reportedBpm, rate);
                if (musical)
                {
                    largestTickQuarters = std::max (largestTickQuarters, place->rounding);
                    slowestBpm = std::min (slowestBpm, bpm);
                    largestTick = 60.0 * rate / slowestBpm * largestTickQuarters;
                }
                lastBpm = reportedBpm;
            }
            else
            {
                EXPECT_TRUE (timeline.isCounting());
                ppq = timeline.position();
                if (fresh.has_value())
                    freshPpq = fresh->position();
            }
            const auto error = std::abs (ppq - map.beatAt ((double) frame));
            worst = std::max (worst, error);
            worstFrames = std::max (worstFrames, error * 60.0 * rate / bpm);
            const auto off = std::round ((ppq - map.beatAt ((double) frame)) * 4.0) / 4.0;
            worstOffGridFrames = std::max (worstOffGridFrames, std::abs (ppq - map.beatAt ((double) frame) - off) * 60.0 * rate / bpm);
            if (rolling && off != sixteenthsOff)
                ++stepsJumped;
            rolling = true;
            sixteenthsOff = off;
            if (fresh.has_value())
            {
                worstFromFreshFrames = std::max (worstFromFreshFrames, std::abs (ppq - freshPpq) * 60.0 * rate / bpm);
                if (std::round ((freshPpq - map.beatAt ((double) frame)) * 4.0) / 4.0 != off)
                    ++blocksOffFresh;
                fresh->advance (n);
            }
            if (counted != nullptr)
                counted->emplace_back (frame, ppq);
            // Where the block's last sample is played, at the tempo given for it.
            const auto endError = std::abs (ppq + (n - 1) * timeline.tempo() / 60.0 / rate - map.beatAt ((double) (frame + n - 1)));
            worstEndFrames = std::max (worstEndFrames, endError * 60.0 * rate / bpm);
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
    host.stop();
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

namespace
{
TempoMap rampUpAndDown()
{
    // 120 BPM, up to 137 from bar 3 to bar 7, held for two bars, down to 100
    // by bar 11.
    TempoMap map (rate);
    map.ramp (8.0, 137.0, 24.0).ramp (32.0, 100.0, 40.0);
    return map;
}
} // namespace

TEST (SampleTimeline, ARampIsCountedAsARamp)
{
    // Through a ramp the host reports a new tempo on every block: each block
    // ran from the one to the next, and no block is an edited tempo map.
    const auto map = rampUpAndDown();
    for (const bool everyBlock : { true, false })
        for (const int blockSize : { 256, 512, 1000, 1024 })
        {
            SCOPED_TRACE (testing::Message() << (everyBlock ? "every block" : "on changes") << ", blocks of " << blockSize);
            SampleTimeline timeline;
            Host host { map, timeline, everyBlock };
            host.locate (0);
            host.play ((std::int64_t) map.frameOf (48.0), blockSize);
            std::cout << "ramps, blocks of " << blockSize << (everyBlock ? ", every block" : ", on changes") << ": at most "
                      << host.worstFrames << " frames off the host's grid\n";
            EXPECT_LT (host.worstFrames, 2.0);
        }
}

TEST (SampleTimeline, ALoopBackIntoARampLandsWhereTheFirstPassCountedIt)
{
    // After a roll through both ramps the host loops from inside the first
    // ramp, from before it, and over the second: every pass counts what the
    // first counted at the same samples (loops start on block edges, so the
    // blocks of all passes begin at the same samples).
    const auto map = rampUpAndDown();
    for (const int blockSize : { 256, 1024 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        const auto edgeAt = [&] (double beat)
        { return (std::int64_t) (map.frameOf (beat) / blockSize) * blockSize; };
        SampleTimeline timeline;
        Host host { map, timeline, false };
        std::vector<std::pair<std::int64_t, double>> counted;
        host.counted = &counted;
        host.locate (0);
        host.play (edgeAt (48.0), blockSize);
        const std::map<std::int64_t, double> firstPass (counted.begin(), counted.end());

        counted.clear();
        for (const auto& [from, to, passes] : { std::tuple { 12.3, 20.0, 3 }, std::tuple { 5.0, 14.0, 2 }, std::tuple { 30.0, 42.0, 2 } })
            for (int pass = 0; pass < passes; ++pass)
            {
                host.locate (edgeAt (from));
                host.play (edgeAt (to) - edgeAt (from), blockSize);
            }
        double worst = 0.0;
        for (const auto& [frame, ppq] : counted)
        {
            worst = std::max (worst, std::abs (ppq - firstPass.at (frame)));
        }
        std::cout << "loops into ramps, blocks of " << blockSize << ": " << timeline.numStretches() << " stretches known, at most "
                  << worst << " quarter notes from the first pass\n";
        EXPECT_LT (worst, 1.0e-6);
        EXPECT_LT (host.worstFrames, 2.0);
        EXPECT_LE (timeline.numStretches(), 24);
    }
}

TEST (SampleTimeline, ATempoStepOffTheBeatIsKnownToWithinABlock)
{
    // The host reports the new tempo at the first block after it: the step
    // is taken on the last beat the block crossed, or at the block's start.
    TempoMap map (rate);
    map.change (6.37, 150.0).change (13.61, 111.0);
    for (const int blockSize : { 256, 1024, 4096 })
    {
        SampleTimeline timeline;
        Host host { map, timeline, false };
        host.locate (0);
        host.play ((std::int64_t) map.frameOf (20.0), blockSize);
        std::cout << "tempo steps off the beat, blocks of " << blockSize << ": at most " << host.worstFrames << " frames off the host's grid\n";
        EXPECT_LT (host.worstFrames, blockSize);
    }
}

TEST (SampleTimeline, ACountThatAgreesWithTheHostsRoundedBeatGoesOn)
{
    // A host that reports its beat rounded down to its ticks, on changes
    // only: the start is read in the middle of its tick (half a tick, 6.25
    // samples, early here), and tempo steps on the beat stay on the sample,
    // as counted: the count stays those 6.25 samples early all through.
    const auto map = roll120To137To90();
    for (const int blockSize : { 256, 1000, 4096 })
    {
        SampleTimeline timeline;
        Host host { map, timeline, false, true };
        host.locate (0);
        host.play (720000, blockSize);
        EXPECT_NEAR (host.worstFrames, 6.25, 0.02) << "blocks of " << blockSize;
    }
}

TEST (SampleTimeline, TheHostsBeatHoldsWhereTheCountCannotKnowIt)
{
    // A first start mid-song after ramps and steps, a jump ahead past changes
    // never heard, a step off the beat: each lands within the host's
    // rounding (a tick, at most 12.5 samples here) of its grid, in every
    // meter, with bars and beats as JACK or as Ardour counts them (Ardour's
    // in 2/2 tell only the place within the quarter note).
    TempoMap map (rate);
    map.ramp (8.0, 137.0, 16.0).change (22.37, 150.0).change (28.0, 125.0);
    const auto at = [&] (double beat)
    { return (std::int64_t) map.frameOf (beat); };
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> rolls; // from beat, to beat
    };
    const Case cases[] = {
        { "first start mid-song", { { 30.5, 34.0 } } },
        { "jump ahead past unheard changes", { { 0.0, 2.0 }, { 26.2, 31.0 } } },
        { "roll from the start", { { 0.0, 34.0 } } },
        { "back into the ramp after a jump ahead", { { 0.0, 2.0 }, { 26.2, 27.0 }, { 11.5, 24.0 } } },
    };
    const std::pair<int, int> meters[] = { { 4, 4 }, { 7, 8 }, { 6, 8 }, { 2, 2 }, { 5, 16 } };
    for (const auto& c : cases)
        for (const auto& [beats, unit] : meters)
            for (const bool likeArdour : { false, true })
                for (const int blockSize : { 256, 4096 })
                {
                    SCOPED_TRACE (testing::Message() << c.name << ", " << beats << "/" << unit << (likeArdour ? ", Ardour" : ", JACK")
                                                     << ", blocks of " << blockSize);
                    const Meters song (beats, unit);
                    SampleTimeline timeline;
                    Host host { map, timeline, likeArdour, true };
                    host.meters = &song;
                    for (const auto& [from, to] : c.rolls)
                    {
                        host.locate (at (from));
                        host.play (at (to) - at (from), blockSize);
                    }
                    EXPECT_LE (host.worstFrames, host.largestTick);
                }
}

TEST (SampleTimeline, ALocatedStartTakesTheHostsBarsAsTheyStandAndARollKeepsItsFooting)
{
    // 3/4 for two bars, 4/4 for one, a bar of 2/4, 7/8 for two, 4/4 again:
    // the host's bars stand 0, 2, 4, 3 and then 5 quarter notes off the song
    // (they count every bar before at the meter reported now). With tempo
    // steps. Rolled from the start through every change, the count stays
    // where the song is: no note struck twice or left out at a change. Then,
    // with all of it played, the transport stops, locates and rolls, also
    // back across the changes: each start takes the host's bars as they
    // stand, exactly as a fresh count started there does, and keeps its
    // footing rolling on. Reported on every block or only at starts, jumps
    // and tempo changes.
    TempoMap map (rate);
    map.change (9.0, 137.0).change (15.0, 100.0);
    Meters song (3, 4);
    song.change (2, 4, 4).change (1, 2, 4).change (1, 7, 8).change (2, 4, 4);
    const auto at = [&] (double beat)
    { return (std::int64_t) map.frameOf (beat); };
    const std::vector<std::pair<double, double>> located = { { 4.3, 13.1 }, { 12.4, 20.0 }, { 19.2, 22.0 }, { 7.0, 9.5 }, { 1.0, 3.0 }, { 21.3, 23.0 } };
    for (const bool likeArdour : { false, true })
        for (const int blockSize : { 64, 256, 1000, 4096 })
        {
            SCOPED_TRACE (testing::Message() << (likeArdour ? "Ardour" : "JACK") << ", blocks of " << blockSize);
            SampleTimeline timeline;
            Host host { map, timeline, likeArdour, true };
            host.meters = &song;
            host.locate (0);
            host.play (at (24.0), blockSize);
            EXPECT_LE (host.worstFrames, host.largestTick) << "rolled from the start";

            host.againstFresh = true;
            for (const auto& [from, to] : located)
            {
                host.stop();
                host.locate (at (from));
                host.play (at (to) - at (from), blockSize);
                EXPECT_NEAR (std::round ((timeline.position() - map.beatAt ((double) host.frame)) * 4.0) / 4.0, song.barsAhead (from), 1.0e-9)
                    << "located at beat " << from;
            }
            EXPECT_EQ (host.locatedStarts, (int) located.size());
            EXPECT_LE (host.worstFromFreshFrames, host.largestTick);
            EXPECT_EQ (host.blocksOffFresh, 0);
            EXPECT_LE (host.worstOffGridFrames, host.largestTick);
            EXPECT_EQ (host.stepsJumped, 0);
        }
}

TEST (SampleTimeline, AStartWhereTheHostsPlaceIsRoundedDownLandsWithinHalfATick)
{
    // JACK rounds its bars and beats down to a tick (1/1920 of a beat): a
    // start anywhere within a tick lands within half a tick of its place, in
    // quarter notes and in eighths, whatever was played before.
    for (const int unit : { 4, 8 })
    {
        const Meters song (unit == 4 ? 4 : 7, unit);
        const auto tick = 4.0 / unit / 1920.0;
        double worst = 0.0;
        for (int k = 0; k < 200; ++k)
        {
            const auto quarters = 10.0 + k * tick * 0.37;
            const auto frame = (std::int64_t) (quarters * 24000.0);
            const auto place = zarn::seq::inQuarterNotes (kelvane::test::jackReport (song, quarters, 120.0, frame)).place;
            SampleTimeline timeline;
            worst = std::max (worst, std::abs (timeline.report (frame, 120.0, rate, place) - quarters));
        }
        EXPECT_LE (worst, tick / 2.0 + 1.0e-6) << "beats of 1/" << unit;
    }
}

TEST (SampleTimeline, AHostsBeatsShowItsPaceWhereItsTempoDoesNot)
{
    // A host that reports its beat on every block (rounded to the nearest
    // tick) but a ramp's first tempo all through the ramp, as Ardour does:
    // played at that tempo, a block's last sample would come up to a block
    // times the tempo's error late (32 samples in blocks of 256); at the pace
    // the host's beats show, block starts and ends stay within a tick.
    const auto map = rampUpAndDown();
    for (const int blockSize : { 256, 1024 })
    {
        SampleTimeline timeline;
        Host host { map, timeline, true, true, true };
        host.locate (0);
        host.play ((std::int64_t) map.frameOf (44.0), blockSize);
        std::cout << "a host that reports a ramp's first tempo, blocks of " << blockSize << ": block starts at most " << host.worstFrames
                  << " frames off, block ends " << host.worstEndFrames << "\n";
        EXPECT_LE (host.worstFrames, host.largestTick);
        EXPECT_LE (host.worstEndFrames, host.largestTick);
    }
}

TEST (SampleTimeline, APlaceThatJumpsWhileTheHostsSampleRunsOnStartsThePaceAgain)
{
    // Ardour reports its place on every block. A place that jumps while its
    // sample runs on (its tempo map edited while it rolls) holds, and the
    // pace is measured from there on, never across the jump: the count goes
    // on at the host's tempo, not at the jump's.
    SampleTimeline timeline;
    const auto place = [] (double quarters)
    { return zarn::seq::HostPlace { quarters, zarn::seq::HostPlace::Kind::song }; };
    double quarters = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        if (block == 20)
            quarters += 0.3;
        EXPECT_NEAR (timeline.report (block * 256, 120.0, rate, place (quarters)), quarters, 1.0e-9) << "block " << block;
        EXPECT_NEAR (timeline.tempo(), 120.0, 1.0e-6) << "block " << block;
        timeline.advance (256);
        quarters += 256.0 / 24000.0;
    }
}

TEST (SampleTimeline, RandomTempoChangesRampsMetersAndJumpsStayOnTheHostsGrid)
{
    // Tempo steps on random beats and, in some runs, ramps; the transport
    // rolls in blocks of random sizes, jumps back to places played before,
    // jumps ahead, and stops and starts again where it stood. Without the
    // host's beat a jump ahead goes only where the host's time can be known
    // (within the held tempo of the furthest block played, not across a
    // change inside the last block before it), and a ramp is counted to
    // within 2 frames at blocks of up to 1024; with the host's beat (rounded
    // to its ticks) the transport also jumps ahead anywhere, and every block
    // is within a tick of the slowest tempo the host reported its beat at (a
    // count taken from the host keeps its rounding in time).
    //
    // Most runs with the host's beat have random meters changing every few
    // bars (bars and beats as JACK or as Ardour counts them). Every block is
    // then on the song's sixteenths within a tick, and none stands another
    // number of sixteenths off than the block before it in a roll (no note
    // struck twice, none left out). Every jump and every start away from
    // where the transport stood plays, block for block, as a fresh count
    // that heard the same reports from there on: it counts the bars before
    // at the meter reported there, whatever was played before.
    const auto seed = zarn::test::campaignSeed ("KELVANE_TIMING_SEED", 3801u);
    int runs = 40;
    if (const char* text = std::getenv ("KELVANE_TIMING_RUNS"))
        runs = std::max (1, std::atoi (text));

    int meterRuns = 0;
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE (testing::Message() << "KELVANE_TIMING_SEED=" << seed + (unsigned) run << " KELVANE_TIMING_RUNS=1");
        std::mt19937 random (seed + (unsigned) run);
        const auto uniform = [&random] (int lo, int hi)
        { return std::uniform_int_distribution<int> (lo, hi) (random); };

        const bool ramps = uniform (0, 1) == 1;
        const bool musical = uniform (0, 1) == 1;

        // The meters draw from a generator of their own, so that a seed
        // plays the same transport with meters or without; with meters, the
        // tempo changes sit on beats of the meter in force, as a host's
        // tempo markers do.
        std::mt19937 meterRandom (seed + (unsigned) run + 7919u);
        const bool metered = musical && std::uniform_int_distribution<int> (0, 2) (meterRandom) > 0;
        const bool jumpsAhead = ! metered || std::uniform_int_distribution<int> (0, 1) (meterRandom) == 1;
        const auto meters = Meters::randomSong (meterRandom, 260.0);
        meterRuns += metered ? 1 : 0;
        const auto map = TempoMap::randomSong (random, rate, ramps, 40, 300, 5, [&] (double beat)
                                               { return metered ? meters.beatAtOrBefore (beat) : beat; });

        SampleTimeline timeline;
        const bool everyBlock = uniform (0, 1) == 1;
        Host host { map, timeline, everyBlock, musical, musical && everyBlock && uniform (0, 1) == 1 };
        if (metered)
            host.meters = &meters;
        host.againstFresh = musical;
        host.locate (0);
        std::int64_t furthest = 0;
        for (int action = 0; action < 150; ++action)
        {
            const int length = uniform (1, 40000);
            host.play (length, uniform (1, ramps ? 1024 : 4096));
            furthest = std::max (furthest, host.lastBlock);
            const int what = uniform (0, 9);
            if (what < 5)
            {
                host.locate (uniform (0, (int) furthest));
            }
            else if (what < 7)
            {
                const auto& section = map.sectionAt ((double) furthest);
                const double next = &section == &map.sections.back() ? 1.0e12 : (&section + 1)->frame;
                if (musical)
                {
                    const auto ahead = uniform (0, 400000);
                    host.locate (jumpsAhead ? furthest + ahead : ahead % (furthest + 1));
                }
                else if (section.bpmPerBeat == 0.0)
                {
                    host.locate (std::max (furthest, (std::int64_t) std::min (next - 1.0, (double) furthest + uniform (0, 200000))));
                }
            }
            else if (what < 9)
            {
                host.stop();
                host.locate (host.frame);
            }
        }
        if (musical)
        {
            SCOPED_TRACE (testing::Message() << (metered ? "changing meters" : "4/4") << (jumpsAhead ? ", jumps ahead" : ""));
            // A count taken from the host keeps its rounding: where the
            // meter changes, a tick of a coarser beat may be carried into
            // bars of finer ones.
            const auto tolerance = (metered ? 2.0 : 1.0) * host.largestTick;
            EXPECT_LE (host.worstOffGridFrames, tolerance);
            // Every located start plays as a fresh count started there.
            EXPECT_EQ (host.blocksOffFresh, 0);
            EXPECT_LE (host.worstFromFreshFrames, tolerance);
            // (A host that reports a ramp's first tempo through it, as Ardour
            // does, shows its pace from the second block after a jump: where
            // the first crosses a change of meter, the count cannot tell the
            // new footing from its own error over the block.)
            if (! metered || ! (ramps && host.likeArdour))
            {
                EXPECT_EQ (host.stepsJumped, 0);
            }
            if (! metered)
            {
                EXPECT_LE (host.worstFrames, tolerance);
            }
        }
        else if (ramps)
        {
            EXPECT_LT (host.worstFrames, 2.0);
        }
        else
        {
            EXPECT_LT (host.worst, 1.0e-6);
        }
    }
    std::cout << runs << " runs from KELVANE_TIMING_SEED=" << seed << ", " << meterRuns << " of them in changing meters\n";
}
