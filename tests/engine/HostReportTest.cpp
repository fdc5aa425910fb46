// What real hosts reported, and the quarter notes the plug-in plays from it:
// single reports as probed (an LV2 plug-in that logged every time:Position
// key jalv and Ardour 7.3 sent, Ardour's own bbt_at and quarters_at beside
// them), then runs of reports through the host clock.

#include "HostReports.h"
#include "TempoMap.h"
#include "support/Seed.h"

#include "engine/seq/HostClock.h"
#include "engine/seq/HostReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

using kelvane::test::Meters;
using zarn::seq::HostClock;
using zarn::seq::HostConvention;
using zarn::seq::HostPlace;
using zarn::seq::HostReport;
using zarn::seq::inQuarterNotes;

namespace
{
HostReport lv2 (HostConvention convention, std::int64_t bar, double barBeat, double beatsPerBar, double unit, double bpm)
{
    HostReport r;
    r.convention = convention;
    r.playing = true;
    r.tempo = bpm;
    r.bar = bar;
    r.barBeat = (double) (float) barBeat;
    r.beatsPerBar = beatsPerBar;
    r.beatUnit = unit;
    return r;
}

struct Read
{
    const char* what;
    HostReport report;
    double tempo; // quarter notes a minute
    double position; // quarter notes
    HostPlace::Kind kind;
    double barLength;
};

const auto ardour = HostConvention::ardour;
const auto jack = HostConvention::lv2;
using Kind = HostPlace::Kind;
} // namespace

TEST (HostReport, RealHostsReportsReadAsQuarterNotes)
{
    HostReport vst3;
    vst3.tempo = 120.0;
    vst3.quarters = 6.25;
    HostReport withBeat = lv2 (jack, 1, 3.0, 6.0, 8.0, 240.0);
    withBeat.beat = 9.0;

    const Read table[] = {
        // Ardour 7.3, 7/8 at 120 quarter notes a minute: bbt_at gives 1|1|480
        // at sample 6000 and 1|2|0 at 12000; the LV2 report at 12032 says
        // barBeat 1.00156248 (beat 2, tick 3 of a quarter note).
        { "Ardour 7/8, sample 6000", lv2 (ardour, 0, 0.25, 7.0, 8.0, 120.0), 120.0, 0.25, Kind::bars, 3.5 },
        { "Ardour 7/8, sample 12032", lv2 (ardour, 0, 1.00156248, 7.0, 8.0, 120.0), 120.0, 0.50156248, Kind::bars, 3.5 },
        { "Ardour 7/8, bar 2 at sample 84224", lv2 (ardour, 1, 0.00937500037, 7.0, 8.0, 120.0), 120.0, 3.509375, Kind::bars, 3.5 },
        // A tempo marker in eighths: Ardour reports 240, and does not say
        // which note it counts (the pace of its beats tells from the next
        // block on).
        { "Ardour 6/8, a tempo marker of 240 eighths", lv2 (ardour, 0, 1.0104166, 6.0, 8.0, 240.0), 240.0, 0.5104166, Kind::bars, 3.0 },
        // 2/2: bbt_at gives 1|2|0 at quarter notes 1 and 2; at sample 51200
        // (2.1333 quarter notes) the report says bar 0, barBeat 1.1333: only
        // the place within the quarter note holds.
        { "Ardour 2/2, sample 51200", lv2 (ardour, 0, 1.13333333, 2.0, 2.0, 120.0), 120.0, 0.13333333, Kind::withinQuarter, 4.0 },
        { "Ardour 4/4", lv2 (ardour, 2, 3.5, 4.0, 4.0, 137.0), 137.0, 11.5, Kind::bars, 4.0 },
        // jalv with a JACK timebase master: beats and ticks of the unit, the
        // tempo in those beats a minute.
        { "jalv 7/8, bar 3 beat 5.6", lv2 (jack, 2, 4.5999999, 7.0, 8.0, 240.0), 120.0, 9.3, Kind::bars, 3.5 },
        { "jalv 6/8, tempo in eighths", lv2 (jack, 0, 4.5999999, 6.0, 8.0, 240.0), 120.0, 2.3, Kind::bars, 3.0 },
        { "jalv 2/2, tempo in half notes", lv2 (jack, 1, 0.5, 2.0, 2.0, 60.0), 120.0, 5.0, Kind::bars, 4.0 },
        // Two bars of 3/4, then 4/4: the transport stopped at 12.0104 quarter
        // notes reports bar 3, barBeat 2.0104 (bars counted at 4/4: 2 quarter
        // notes ahead of the song).
        { "jalv 4/4 after two bars of 3/4", lv2 (jack, 3, 2.01041675, 4.0, 4.0, 120.0), 120.0, 14.0104167, Kind::bars, 4.0 },
        { "an LV2 host with time:beat, 6/8", withBeat, 120.0, 4.5, Kind::song, 0.0 },
        { "VST3", vst3, 120.0, 6.25, Kind::song, 0.0 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.what);
        const auto read = inQuarterNotes (row.report);
        ASSERT_TRUE (read.tempo.has_value());
        EXPECT_NEAR (*read.tempo, row.tempo, 1.0e-4);
        ASSERT_TRUE (read.place.has_value());
        EXPECT_NEAR (read.place->position, row.position, 1.0e-6);
        EXPECT_EQ (read.place->kind, row.kind);
        EXPECT_NEAR (read.place->barLength, row.barLength, 1.0e-9);
        // JACK's bars and beats are rounded down to a tick, Ardour's ticks to
        // the nearest.
        EXPECT_EQ (read.place->roundedDown, row.report.convention == HostConvention::lv2 && row.kind == Kind::bars);
    }
}

TEST (HostReport, WhatIsMissingOrNotANumberGivesNoPlace)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    auto noBeats = lv2 (jack, 1, 1.0, 0.0, 4.0, 120.0);
    auto noBar = lv2 (jack, 1, 1.0, 4.0, 4.0, 120.0);
    noBar.bar.reset();
    auto notANumber = lv2 (ardour, 1, nan, 4.0, 4.0, nan);
    for (const auto& report : { noBeats, noBar, notANumber })
        EXPECT_FALSE (inQuarterNotes (report).place.has_value());
    EXPECT_FALSE (inQuarterNotes (notANumber).tempo.has_value());

    // Without a beat unit, beats are quarter notes.
    auto noUnit = lv2 (jack, 1, 1.0, 4.0, 4.0, 90.0);
    noUnit.beatUnit.reset();
    EXPECT_NEAR (inQuarterNotes (noUnit).place->position, 5.0, 1.0e-9);
    EXPECT_NEAR (*inQuarterNotes (noUnit).tempo, 90.0, 1.0e-9);
}

namespace
{
/** Runs of reports through the host clock: the reports a host made, block
    by block, and where the plug-in plays. */
struct Blocks
{
    HostClock clock;
    std::int64_t frame = 0;
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    /** One block, with a report (or none). */
    HostClock::Block play (const std::optional<HostReport>& report, bool nowAndThen)
    {
        const auto b = clock.follow (report, nowAndThen, rate, block, 120.0);
        frame += block;
        return b;
    }
};

constexpr double samplesPerQuarter = 24000.0; // at 120 BPM and 48 kHz
} // namespace

TEST (HostClock, ArdoursSevenEightRolledFromTheStartPlaysTheSongsQuarterNotes)
{
    // Ardour reports on every block: in 7/8 its barBeat moves in quarter
    // notes within each eighth and steps to the next eighth's number.
    const Meters song (7, 8);
    Blocks run;
    double worst = 0.0;
    for (int b = 0; b < 800; ++b)
    {
        const auto quarters = (double) run.frame / samplesPerQuarter;
        const auto played = run.play (kelvane::test::ardourReport (song, quarters, 120.0, run.frame), false);
        ASSERT_TRUE (played.playing);
        worst = std::max (worst, std::abs (played.position - quarters));
        EXPECT_NEAR (played.tempo, 120.0, 1.0e-3);
    }
    EXPECT_LE (worst, 0.5 / 1920.0 + 1.0e-6);
}

TEST (HostClock, JalvInSixEightWithTheTempoInEighthsCountsOnAtTheQuarterNoteTempo)
{
    // jalv reports once at the start; the plug-in counts on from there.
    const Meters song (6, 8);
    Blocks run;
    run.frame = 55200;
    const auto first = run.play (kelvane::test::jackReport (song, 2.3, 120.0, 55200), true);
    EXPECT_NEAR (first.position, 2.3, 0.25 / 1920.0 + 1.0e-6); // within half a tick of an eighth
    EXPECT_NEAR (first.tempo, 120.0, 1.0e-9);
    HostClock::Block later;
    for (int b = 0; b < 100; ++b)
        later = run.play (std::nullopt, true);
    EXPECT_NEAR (later.position, first.position + 100.0 * 256.0 / samplesPerQuarter, 1.0e-9);
}

TEST (HostClock, AMeterChangeEarlierInTheSongKeepsTheRollsStepsAndALocatedStartTakesTheHostsBars)
{
    // Two bars of 3/4, then 4/4, at 120: the song's quarter note 10.25 is
    // bar 3 beat 1.25 of the host's bars, which counted at 4/4 say 12.25.
    Meters song (3, 4);
    song.change (2, 4, 4);
    const auto tick = 1.0 / 1920.0;

    // jalv: a report at the start, none at the change: the roll plays the
    // song's quarter notes. The transport stops and starts again at quarter
    // note 10.25: the plug-in counts the bars before at 4/4, as a fresh
    // instance started there does, within half of jalv's tick.
    {
        Blocks run;
        run.play (kelvane::test::jackReport (song, 0.0, 120.0, 0), true);
        HostClock::Block rolled;
        while (run.frame < (std::int64_t) (10.25 * samplesPerQuarter))
            rolled = run.play (std::nullopt, true);
        EXPECT_NEAR (rolled.position, (double) (run.frame - 256) / samplesPerQuarter + tick / 2.0, 1.0e-6) << "jalv, rolled into";
        auto stopped = kelvane::test::jackReport (song, (double) run.frame / samplesPerQuarter, 120.0, run.frame);
        stopped.playing = false;
        run.play (stopped, true);
        const auto at = (std::int64_t) (10.25 * samplesPerQuarter);
        run.frame = at;
        const auto located = run.play (kelvane::test::jackReport (song, 10.25, 120.0, at), true);
        EXPECT_NEAR (located.position, 12.25, tick / 2.0 + 1.0e-6) << "jalv, located after the roll";

        Blocks fresh;
        fresh.frame = at;
        EXPECT_EQ (fresh.play (kelvane::test::jackReport (song, 10.25, 120.0, at), true).position, located.position);
    }

    // Ardour: a report on every block, the bars 2 quarter notes ahead from
    // the change on; rolled across the change the count keeps the song's
    // quarter notes; a loop back across it starts where the bars stand
    // (before the change, where the song is) and rolls into the change again.
    {
        Blocks run;
        double worst = 0.0;
        for (int pass = 0; pass < 2; ++pass)
        {
            run.frame = pass == 0 ? 0 : (std::int64_t) (4.15 * samplesPerQuarter);
            while (run.frame < (std::int64_t) (12.0 * samplesPerQuarter))
            {
                const auto quarters = (double) run.frame / samplesPerQuarter;
                const auto played = run.play (kelvane::test::ardourReport (song, quarters, 120.0, run.frame), false);
                worst = std::max (worst, std::abs (played.position - quarters));
            }
        }
        EXPECT_LE (worst, 0.5 / 1920.0 + 1.0e-6) << "Ardour, rolled and looped across the change";
    }
}

namespace
{
/** A host of one of three kinds, block after block through a tempo map and
    a song's meters: jalv (JACK's bars, reported only at a start, a stop, a
    jump or a new tempo), Ardour's LV2 reports (its bars on every block, a
    ramp's first tempo all through the ramp) or a VST3 (quarter notes on every
    block, rounded to Ardour's ticks; Ardour reports a ramp's first tempo
    all through the ramp in both formats). */
struct RandomHost
{
    enum class Kind
    {
        jalv,
        ardourLv2,
        vst3
    };

    const kelvane::test::TempoMap& map;
    const Meters& song;
    Kind kind;
    std::int64_t frame = 0;
    double lastTempo = -1.0; // the last tempo reported; -1 after a stop or a jump

    static constexpr double rate = 48000.0;

    std::optional<HostReport> reportFor (bool playing)
    {
        const auto quarters = map.beatAt ((double) frame);
        const auto section = map.sectionAt ((double) frame);
        const auto tempo = kind == Kind::jalv ? map.bpmAt ((double) frame) : section.bpm;
        if (playing && kind == Kind::jalv && tempo == lastTempo)
            return std::nullopt;
        lastTempo = playing ? tempo : -1.0;
        auto r = kind == Kind::vst3 ? kelvane::test::quarterNoteReport (quarters, tempo, frame, true)
                                    : kind == Kind::jalv ? kelvane::test::jackReport (song, quarters, tempo, frame)
                                                         : kelvane::test::ardourReport (song, quarters, tempo, frame);
        r.playing = playing;
        return r;
    }
};
} // namespace

TEST (HostClock, ALocatedStartPlaysAsAFreshInstanceStartedThere)
{
    // Random songs: tempo steps and ramps, meters changing every few bars
    // (quarter notes, eighths, halves and sixteenths); jalv, Ardour's LV2 and
    // a VST3. The transport rolls from the start, then stops, locates
    // anywhere (ahead, back, across changes of meter, before the first) and
    // rolls, again and again, in blocks of random sizes. At each located
    // start a fresh clock hears the same reports from there on: every block
    // plays the same step of the song as in the fresh clock, within one of
    // the host's ticks.
    const auto seed = zarn::test::campaignSeed ("KELVANE_RELOCATION_SEED", 6007u);
    int runs = 30;
    if (const char* text = std::getenv ("KELVANE_RELOCATION_RUNS"))
        runs = std::max (1, std::atoi (text));

    int starts = 0;
    double worstFrames = 0.0;
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE (testing::Message() << "KELVANE_RELOCATION_SEED=" << seed + (unsigned) run << " KELVANE_RELOCATION_RUNS=1");
        std::mt19937 random (seed + (unsigned) run);
        const auto uniform = [&random] (int lo, int hi)
        { return std::uniform_int_distribution<int> (lo, hi) (random); };

        const auto song = Meters::randomSong (random, 200.0);
        const auto map = kelvane::test::TempoMap::randomSong (random, RandomHost::rate, uniform (0, 1) == 1, 40, 300, 5, [&song] (double beat)
                                                              { return song.beatAtOrBefore (beat); });
        RandomHost host { map, song, (RandomHost::Kind) uniform (0, 2) };
        const auto songEnd = (std::int64_t) map.frameOf (190.0);

        HostClock clock;
        std::optional<HostClock> fresh;
        const auto playFor = [&] (std::int64_t samples)
        {
            for (std::int64_t done = 0; done < samples;)
            {
                const int n = (int) std::min<std::int64_t> (uniform (1, 2048), samples - done);
                const auto report = host.reportFor (true);
                const bool nowAndThen = host.kind == RandomHost::Kind::jalv;
                const auto played = clock.follow (report, nowAndThen, RandomHost::rate, n, 120.0);
                if (fresh.has_value())
                {
                    const auto expected = fresh->follow (report, nowAndThen, RandomHost::rate, n, 120.0);
                    ASSERT_TRUE (played.playing && expected.playing);
                    const auto song16 = [&] (double position)
                    { return std::round ((position - map.beatAt ((double) host.frame)) * 4.0); };
                    EXPECT_EQ (song16 (played.position), song16 (expected.position)) << "at frame " << host.frame;
                    const auto frames = std::abs (played.position - expected.position) * 60.0 * RandomHost::rate / map.bpmAt ((double) host.frame);
                    worstFrames = std::max (worstFrames, frames);
                    EXPECT_LE (frames, 2.0 / 1920.0 * 60.0 * RandomHost::rate / map.bpmAt ((double) host.frame)) << "at frame " << host.frame;
                }
                host.frame += n;
                done += n;
            }
        };
        const auto stop = [&]
        {
            const auto report = host.reportFor (false);
            clock.follow (report, host.kind == RandomHost::Kind::jalv, RandomHost::rate, 256, 120.0);
            if (fresh.has_value())
                fresh->follow (report, host.kind == RandomHost::Kind::jalv, RandomHost::rate, 256, 120.0);
        };

        playFor (uniform (48000, 20 * 48000));
        for (int roll = 0; roll < 12; ++roll)
        {
            stop();
            host.frame = uniform (0, (int) songEnd);
            host.lastTempo = -1.0;
            fresh.emplace();
            ++starts;
            playFor (uniform (2000, 4 * 48000));
        }
    }
    std::cout << runs << " runs from KELVANE_RELOCATION_SEED=" << seed << ": " << starts << " located starts, at most " << worstFrames
              << " frames from a fresh instance\n";
}

TEST (HostClock, AReportThatContradictsItsOwnTempoIsPlayedAtThePaceOfItsPlace)
{
    // Ardour through a ramp from 120 to 137 over 8 quarter notes reports 120
    // all along; its place, rounded to its ticks, moves on faster. Both
    // formats follow the pace of the place from the third block on.
    for (const bool quarterNotes : { true, false })
    {
        SCOPED_TRACE (quarterNotes ? "VST3" : "LV2");
        Blocks run;
        double quarters = 0.0;
        double worstLate = 0.0;
        for (int b = 0; b < 1000; ++b)
        {
            const auto bpm = std::min (137.0, 120.0 + 17.0 * quarters / 8.0);
            const auto report = quarterNotes ? kelvane::test::quarterNoteReport (quarters, 120.0, run.frame, true)
                                             : kelvane::test::ardourReport (Meters(), quarters, 120.0, run.frame);
            const auto played = run.play (report, false);
            const auto next = quarters + 256.0 * bpm / 60.0 / Blocks::rate;
            if (b >= 2)
                worstLate = std::max (worstLate, std::abs (played.position + 256.0 * played.tempo / 60.0 / Blocks::rate - next));
            quarters = next;
        }
        // At the block's end, within two of Ardour's ticks (instead of a
        // block times the tempo's error: 256 x (1 - 120/137) samples).
        EXPECT_LT (worstLate, 2.0 / 1920.0);
    }
}

TEST (HostClock, AReportThatHasNotMovedSaysNothingNew)
{
    // A host that hands the same sample and place to several blocks.
    Blocks run;
    run.play (kelvane::test::quarterNoteReport (2.0, 120.0, 48000, false), false);
    const auto again = run.play (kelvane::test::quarterNoteReport (2.0, 120.0, 48000, false), false);
    EXPECT_NEAR (again.position, 2.0 + 256.0 / samplesPerQuarter, 1.0e-12);

    // The same place while the sample moves on: the count goes on.
    const auto stale = run.play (kelvane::test::quarterNoteReport (2.0, 120.0, 48512, false), false);
    EXPECT_NEAR (stale.position, 2.0 + 512.0 / samplesPerQuarter, 1.0e-12);

    // A sample that stands still while the place moves on: the place holds.
    const auto moved = run.play (kelvane::test::quarterNoteReport (3.0, 120.0, 48512, false), false);
    EXPECT_NEAR (moved.position, 3.0, 1.0e-12);

    // A place without a sample that stays the same: counted on from it.
    HostClock clock;
    HostReport noSample;
    noSample.playing = true;
    noSample.tempo = 120.0;
    noSample.quarters = 4.0;
    clock.follow (noSample, false, 48000.0, 500, 120.0);
    EXPECT_NEAR (clock.follow (noSample, false, 48000.0, 500, 120.0).position, 4.0 + 500.0 / samplesPerQuarter, 1.0e-12);
}
