// The plug-in on a host's grid when the host's tempo steps or ramps within a
// roll: through JUCE's LV2 wrapper (the host's time in samples and its tempo,
// with or without its bar and beat rounded to its ticks, as jalv and as
// Ardour count them, on every block or only when something changed) and
// through a host that gives its quarter notes (VST3, with or without its
// time in samples); with relocations, loops back over the changes, jumps
// ahead, first starts mid-song, stops and starts; in meters whose beat is
// not a quarter note, and across a change of meter.

#include "CallbackHarness.h"
#include "engine/HostReports.h"
#include "engine/TempoMap.h"

#include <cstdlib>
#include <iostream>
#include <random>

using namespace kelvane::test;
namespace id = zarn::params::id;

namespace
{
/** How the host reports its place. */
enum class Reports
{
    quarterNotes, // every block, in quarter notes without samples
    samplesEveryBlock, // every block, only in samples
    samplesOnChanges, // only in samples, and only when the tempo changed or the transport started or jumped
    beatsEveryBlock, // every block, in samples and in Ardour's bars and beats, a ramp's first tempo all through it (LV2 in Ardour)
    beatsOnChanges, // in samples and in bars and beats of JACK's transport, only when something changed (LV2 in jalv)
    quarterNotesAndSamples, // every block, in samples and in quarter notes rounded to the nearest tick, a ramp's first tempo all through it (VST3 in Ardour)
};

const char* nameOf (Reports r)
{
    switch (r)
    {
        case Reports::quarterNotes:
            return "QuarterNotes";
        case Reports::samplesEveryBlock:
            return "SamplesEveryBlock";
        case Reports::samplesOnChanges:
            return "SamplesOnChanges";
        case Reports::beatsEveryBlock:
            return "BeatsEveryBlock";
        case Reports::beatsOnChanges:
            return "BeatsOnChanges";
        case Reports::quarterNotesAndSamples:
            break;
    }
    return "QuarterNotesAndSamples";
}

bool givesBeats (Reports r)
{
    return r == Reports::beatsEveryBlock || r == Reports::beatsOnChanges;
}

/** Reports as Ardour makes them: rounded to the nearest tick, a ramp's first
    tempo all through it. */
bool likeArdour (Reports r)
{
    return r == Reports::beatsEveryBlock || r == Reports::quarterNotesAndSamples;
}

bool onChanges (Reports r)
{
    return r == Reports::samplesOnChanges || r == Reports::beatsOnChanges;
}

/** A note-on heard, placed in the host's time. */
struct Placed
{
    double frame; // the host's sample
    int note;
    bool atJump; // the first sample of a block that followed a jump
    double ahead; // quarter notes the host's count stood ahead of the song where the roll began
};

class HostTempo : public CallbackTest
{
protected:
    explicit HostTempo (Reports r) : reports (r)
    {
        deliverable = KelvaneAudioProcessor::Deliverable::plugin;
        wrapper = r == Reports::quarterNotes || r == Reports::quarterNotesAndSamples ? juce::AudioProcessor::wrapperType_VST3
                                                                                     : juce::AudioProcessor::wrapperType_LV2;
        channels = 0;
    }

    void SetUp() override
    {
        CallbackTest::SetUp();
        // A note on every sixteenth: note k of the pattern is step k.
        p->setPatternLive (makePattern ("nnnnnnnnnnnnnnnn"));
        // The LV2 wrapper hands on the host's bar and beat.
        if (givesBeats (reports))
            p->setPlayHead (&lv2Head);
    }

    void TearDown() override
    {
        if (p != nullptr)
            p->setPlayHead (&head);
        CallbackTest::TearDown();
    }

    /** The host rolls from its sample `frame` on for `numSamples`. */
    void roll (const TempoMap& map, std::int64_t numSamples, int blockSize)
    {
        for (std::int64_t done = 0; done < numSamples;)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, numSamples - done);
            // LV2 carries the tempo and the beat within the bar as floats,
            // and the bar and beat are counted in ticks.
            const auto tempo = likeArdour (reports) ? map.sectionAt ((double) frame).bpm : map.bpmAt ((double) frame);
            const auto bpm = reports == Reports::quarterNotes || reports == Reports::quarterNotesAndSamples ? tempo : (double) (float) tempo;
            head.playing = true;
            head.bpm = bpm;
            head.hasPpq = reports == Reports::quarterNotes || reports == Reports::quarterNotesAndSamples;
            head.hasTime = reports != Reports::quarterNotes;
            head.ppq = map.beatAt ((double) frame);
            if (reports == Reports::quarterNotesAndSamples)
                head.ppq = std::round (head.ppq * 1920.0) / 1920.0;
            head.timeInSamples = frame;
            head.present = ! onChanges (reports) || jumped || bpm != reportedBpm;
            lv2Head.report.reset();
            if (head.present && givesBeats (reports))
                lv2Head.report = reports == Reports::beatsEveryBlock ? ardourReport (meters, head.ppq, reportedTempo (tempo), frame)
                                                                     : jackReport (meters, head.ppq, tempo, frame);

            if (head.present)
                reportedBpm = bpm;

            blocks.push_back ({ sample, frame, jumped, ahead });
            lastBlock = frame;
            render (n, n);
            jumped = false;
            frame += n;
            done += n;
        }
    }

    /** Rolls each stretch (from, to) in quarter notes, the host jumping to
        each (the first after a stop for a block when `afterAStop`), and
        returns how many sixteenths they hold. A start takes the place the
        host reports, as a fresh instance started there would: where the
        host gives its bars, every bar before at the meter there. Each begins after the gate of
        its first beat's note has closed (a jump strikes again a note whose
        gate is open) and ends a little before its last beat: a host that
        rounds its beat to the nearest tick may put a sixteenth on either
        side of an edge. */
    int rollStretches (const TempoMap& map, const std::vector<std::pair<double, double>>& stretches, int blockSize, bool afterAStop)
    {
        if (afterAStop)
            stopFor (blockSize);
        int sixteenths = 0;
        for (const auto& [from, to] : stretches)
        {
            const auto start = (std::int64_t) map.frameOf (from + 0.15);
            ahead = givesBeats (reports) ? meters.barsAhead (from + 0.15) : 0.0;
            locate (start);
            roll (map, (std::int64_t) map.frameOf (to - 0.02) - start, blockSize);
            sixteenths += (int) (std::floor (to * 4.0 - 0.08) - std::ceil (from * 4.0 + 0.6)) + 1;
        }
        return sixteenths;
    }

    /** The host jumps to its sample `to` (and goes on rolling). */
    void locate (std::int64_t to)
    {
        frame = to;
        jumped = true;
    }

    /** The host stops for a block. */
    void stopFor (int numSamples)
    {
        head.playing = false;
        head.present = true;
        zarn::seq::HostReport stopped;
        stopped.convention = reports == Reports::beatsEveryBlock ? zarn::seq::HostConvention::ardour : zarn::seq::HostConvention::lv2;
        stopped.frame = frame;
        stopped.tempo = reportedBpm;
        lv2Head.report = stopped;
        blocks.push_back ({ sample, frame, true, ahead });
        render (numSamples, numSamples);
        jumped = true;
    }

    std::vector<Placed> placedNoteOns() const
    {
        std::vector<Placed> placed;
        for (const auto& h : only (out, [] (const Heard& h)
                                   { return h.isNoteOn(); }))
        {
            auto block = blocks.begin();
            for (auto b = blocks.begin(); b != blocks.end() && b->sample <= h.at; ++b)
                block = b;
            placed.push_back ({ (double) (block->frame + h.at - block->sample), h.bytes[1], block->jumped && h.at == block->sample, block->ahead });
        }
        return placed;
    }

    /** Every note-on falls within `tolerance` samples of a sixteenth of the
        host's grid and plays the step the host's count puts there (a note
        struck again under the play head at a jump only plays its step);
        returns how many did. A negative tolerance: within that many of the
        host's ticks there (`tick` quarter notes; -1 one tick, -0.5 half of
        one) and the sample the note is rounded to. */
    int expectOnTheGrid (const TempoMap& map, double tolerance = 1.0) const
    {
        int onGrid = 0;
        for (const auto& n : placedNoteOns())
        {
            const auto sixteenth = map.beatAt (n.frame) * 4.0;
            const auto within = tolerance >= 0.0 ? tolerance : 60.0 * 48000.0 / map.bpmAt (n.frame) * tick * -tolerance + 1.0;
            const auto noteOf = [] (double step)
            { return 36 + (int) std::fmod (step, 16.0); };
            if (n.atJump)
            {
                // The step under the play head, as far as the host's rounding tells.
                const auto early = (map.beatAt (n.frame - within) + n.ahead) * 4.0, late = (map.beatAt (n.frame + within) + n.ahead) * 4.0;
                EXPECT_TRUE (n.note == noteOf (std::floor (early + 1.0e-9)) || n.note == noteOf (std::floor (late + 1.0e-9)))
                    << "note " << n.note << " at host sample " << n.frame << ", sixteenth " << sixteenth;
                continue;
            }
            const auto step = std::round (sixteenth);
            EXPECT_EQ (n.note, noteOf (step + n.ahead * 4.0)) << "host sample " << n.frame;
            EXPECT_NEAR (n.frame, map.frameOf (step / 4.0), within) << "note " << n.note << ", sixteenth " << step;
            ++onGrid;
        }
        return onGrid;
    }

    /** The tolerance of a start: a host that rounds its place to a tick
        (to the nearest, or down, read then in the middle of the tick) is
        followed within half of one; one that gives its place exactly, or
        only its samples, within the sample a note is rounded to. */
    double startTolerance() const
    {
        return reports == Reports::beatsOnChanges || reports == Reports::quarterNotesAndSamples ? -0.5 : 1.0;
    }

    struct Block
    {
        std::int64_t sample; // the harness's
        std::int64_t frame; // the host's
        bool jumped;
        double ahead; // as Placed::ahead
    };

    /** The tempo as the host reports it: Ardour in its tempo marker's note. */
    double reportedTempo (double quarterBpm) const { return quarterBpm * tempoNote / 4.0; }

    const Reports reports;
    kelvane::test::Meters meters; // 4/4 unless a test says otherwise
    double tempoNote = 4.0; // the note Ardour's tempo marker counts
    double tick = 1.0 / 1920.0; // the host's tick, quarter notes
    ScriptedLv2PlayHead lv2Head;
    std::int64_t frame = 0;
    std::int64_t lastBlock = 0; // where the last block began
    bool jumped = true;
    double ahead = 0.0; // as Placed::ahead, for the roll being played
    double reportedBpm = -1.0;
    std::vector<Block> blocks;
};

/** 120 BPM, 137 from bar 3, 90 from bar 5 (which falls inside a block). */
TempoMap roll120To137To90()
{
    TempoMap map (48000.0);
    map.change (8.0, 137.0).change (16.0, 90.0);
    return map;
}

} // namespace

class TempoChangesWithinARoll : public HostTempo,
                                public ::testing::WithParamInterface<std::pair<Reports, int>>
{
protected:
    TempoChangesWithinARoll() : HostTempo (GetParam().first) {}
};

TEST_P (TempoChangesWithinARoll, KeepEveryNoteOnTheHostsSixteenths)
{
    const auto map = roll120To137To90();
    roll (map, (std::int64_t) map.frameOf (24.0) + 100, GetParam().second);

    // The sixteenths from 0 to 96, each once, in order.
    EXPECT_EQ (expectOnTheGrid (map, startTolerance()), 96);
    EXPECT_EQ (placedNoteOns().size(), 97u);
}

INSTANTIATE_TEST_SUITE_P (ReportsAndBlocks,
                          TempoChangesWithinARoll,
                          ::testing::Values (std::pair { Reports::quarterNotes, 256 },
                                             std::pair { Reports::quarterNotes, 1024 },
                                             std::pair { Reports::samplesEveryBlock, 256 },
                                             std::pair { Reports::samplesEveryBlock, 1024 },
                                             std::pair { Reports::samplesOnChanges, 256 },
                                             std::pair { Reports::samplesOnChanges, 4096 },
                                             std::pair { Reports::beatsOnChanges, 256 },
                                             std::pair { Reports::beatsOnChanges, 4096 },
                                             std::pair { Reports::quarterNotesAndSamples, 256 }),
                          [] (const ::testing::TestParamInfo<std::pair<Reports, int>>& c)
                          { return std::string (nameOf (c.param.first)) + "Block" + std::to_string (c.param.second); });

class LoopOverTempoChanges : public HostTempo,
                             public ::testing::WithParamInterface<Reports>
{
protected:
    LoopOverTempoChanges() : HostTempo (GetParam()) {}
};

TEST_P (LoopOverTempoChanges, ComesBackOnTheHostsSixteenthsEveryPass)
{
    // The host rolls from the start into bar 5, then loops from beat 10
    // (after the first change) to beat 18 (after the second) three times,
    // stops, and starts again where it stopped: each start takes the host's
    // place, within its rounding.
    const auto map = roll120To137To90();
    const auto loopStart = (std::int64_t) map.frameOf (10.0);
    const auto loopEnd = (std::int64_t) map.frameOf (18.0);
    roll (map, loopEnd, 512);
    for (int pass = 0; pass < 3; ++pass)
    {
        locate (loopStart);
        roll (map, loopEnd - loopStart, 512);
    }
    stopFor (512);
    roll (map, 30000, 512);
    EXPECT_GE (expectOnTheGrid (map, startTolerance()), 71 + 3 * 32);
}

INSTANTIATE_TEST_SUITE_P (Reports,
                          LoopOverTempoChanges,
                          ::testing::Values (Reports::quarterNotes,
                                             Reports::samplesEveryBlock,
                                             Reports::samplesOnChanges,
                                             Reports::beatsOnChanges,
                                             Reports::quarterNotesAndSamples),
                          [] (const ::testing::TestParamInfo<Reports>& c)
                          { return std::string (nameOf (c.param)); });

namespace
{
/** 120 BPM, up to 137 from bar 2 to bar 4, 150 from beat 22 and 125 from
    beat 28. */
TempoMap rampThenSteps()
{
    TempoMap map (48000.0);
    map.ramp (4.0, 137.0, 12.0).change (22.0, 150.0).change (28.0, 125.0);
    return map;
}

/** What the host does: rolls from a beat to a beat, each roll a jump (or a
    start) to its first beat. */
struct Rolls
{
    const char* name;
    std::vector<std::pair<double, double>> rolls;
    bool needsBeats; // where the host goes past changes the plug-in never heard
};

const Rolls rollsThroughRamps[] = {
    { "ThroughTheRamp", { { 0.0, 30.0 } }, false },
    { "LoopedInsideAndBeforeTheRamp", { { 0.0, 14.0 }, { 6.0, 10.0 }, { 6.0, 10.0 }, { 6.0, 10.0 }, { 2.0, 8.0 }, { 2.0, 8.0 } }, false },
    { "JumpAheadPastUnheardChanges", { { 0.0, 2.0 }, { 23.5, 30.0 } }, true },
    { "FirstStartMidSong", { { 24.5, 30.0 } }, true },
};
} // namespace

class RampsJumpsAndFirstStarts : public HostTempo,
                                 public ::testing::WithParamInterface<std::tuple<Reports, int, int>>
{
protected:
    RampsJumpsAndFirstStarts() : HostTempo (std::get<0> (GetParam())) {}
};

TEST_P (RampsJumpsAndFirstStarts, KeepEveryNoteOnTheHostsSixteenths)
{
    // A block plays at the tempo of its first sample, so through a ramp a
    // note may come a sample late even on exact quarter notes. Without the
    // host's beat a ramp is counted to within 2 samples; with it every note
    // is within the host's rounding (a tick).
    const auto& what = rollsThroughRamps[std::get<1> (GetParam())];

    const auto map = rampThenSteps();
    const int sixteenths = rollStretches (map, what.rolls, std::get<2> (GetParam()), false);
    expectOnTheGrid (map, givesBeats (reports) || reports == Reports::quarterNotesAndSamples ? -1.0 : 2.0);
    EXPECT_EQ ((int) placedNoteOns().size(), sixteenths);
}

namespace
{
/** Every host with every roll it can be followed through: a host that gives
    no beat cannot be followed past changes it never heard. */
std::vector<std::tuple<Reports, int, int>> rampCases()
{
    std::vector<std::tuple<Reports, int, int>> cases;
    for (const auto r : { Reports::quarterNotes,
                          Reports::samplesEveryBlock,
                          Reports::samplesOnChanges,
                          Reports::beatsEveryBlock,
                          Reports::beatsOnChanges,
                          Reports::quarterNotesAndSamples })
        for (int i = 0; i < (int) std::size (rollsThroughRamps); ++i)
            for (const int blockSize : { 256, 1024 })
                if (! rollsThroughRamps[i].needsBeats || givesBeats (r) || r == Reports::quarterNotes || r == Reports::quarterNotesAndSamples)
                    cases.emplace_back (r, i, blockSize);
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (ReportsRollsAndBlocks,
                          RampsJumpsAndFirstStarts,
                          ::testing::ValuesIn (rampCases()),
                          [] (const ::testing::TestParamInfo<std::tuple<Reports, int, int>>& c)
                          {
                              return std::string (nameOf (std::get<0> (c.param))) + rollsThroughRamps[std::get<1> (c.param)].name + "Block"
                                     + std::to_string (std::get<2> (c.param));
                          });

namespace
{
/** Meters whose beat is not a quarter note, as they were tried in real hosts:
    with a tempo marker in quarter notes, or in the meter's beats. */
struct MeterCase
{
    const char* name;
    int beats, unit;
    double tempoNote; // the note Ardour's tempo marker counts
};

const MeterCase metersNotOfQuarterNotes[] = {
    { "SevenEight", 7, 8, 4.0 },
    { "SixEightTempoInEighths", 6, 8, 8.0 },
    { "TwoTwo", 2, 2, 4.0 },
    { "FiveSixteen", 5, 16, 4.0 },
};
} // namespace

class MetersWhoseBeatIsNotAQuarterNote : public HostTempo,
                                         public ::testing::WithParamInterface<std::tuple<Reports, int, int>>
{
protected:
    MetersWhoseBeatIsNotAQuarterNote() : HostTempo (std::get<0> (GetParam())) {}
};

TEST_P (MetersWhoseBeatIsNotAQuarterNote, KeepEveryNoteOnTheHostsSixteenths)
{
    // Through tempo steps: a roll from the start, a first start mid-song, a
    // jump back while rolling. Every note within one of the host's ticks
    // (jalv's are of the meter's beat) of its sixteenth, none left out, none
    // twice. Ardour's bars in 2/2 tell only the place within the quarter
    // note: its first start mid-song is known where the tempo held since the
    // song's start.
    const auto& meter = metersNotOfQuarterNotes[std::get<1> (GetParam())];
    meters = Meters (meter.beats, meter.unit);
    tempoNote = meter.tempoNote;
    tick = reports == Reports::beatsOnChanges ? 4.0 / meter.unit / 1920.0 : 1.0 / 1920.0;

    const auto map = reports == Reports::beatsEveryBlock && meter.unit < 4 ? TempoMap (48000.0) : roll120To137To90();
    const int blockSize = std::get<2> (GetParam());
    int sixteenths = 0;
    const std::vector<std::vector<std::pair<double, double>>> plan = { { { 0.0, 14.0 } }, { { 21.0, 26.0 }, { 2.0, 6.0 } } };
    for (const auto& rolls : plan)
        sixteenths += rollStretches (map, rolls, blockSize, true);
    expectOnTheGrid (map, -1.0);
    EXPECT_EQ ((int) placedNoteOns().size(), sixteenths);
}

INSTANTIATE_TEST_SUITE_P (ReportsMetersAndBlocks,
                          MetersWhoseBeatIsNotAQuarterNote,
                          ::testing::Combine (::testing::Values (Reports::beatsEveryBlock, Reports::beatsOnChanges),
                                              ::testing::Range (0, (int) std::size (metersNotOfQuarterNotes)),
                                              ::testing::Values (256, 1024)),
                          [] (const ::testing::TestParamInfo<std::tuple<Reports, int, int>>& c)
                          {
                              return std::string (nameOf (std::get<0> (c.param))) + metersNotOfQuarterNotes[std::get<1> (c.param)].name + "Block"
                                     + std::to_string (std::get<2> (c.param));
                          });

class AChangeOfMeter : public HostTempo,
                       public ::testing::WithParamInterface<std::pair<Reports, int>>
{
protected:
    AChangeOfMeter() : HostTempo (GetParam().first) {}
};

TEST_P (AChangeOfMeter, PlaysEachSongPlaceOnTheSameStepRolledIntoOrLocatedThere)
{
    // Two bars of 3/4, then 4/4, with a tempo step in the 4/4: the host's
    // bars count every bar before at 4/4 (2 quarter notes ahead of the song)
    // where it gives no quarter notes. Rolled from the start across the
    // change, located into a place after it, looped across it, jumped back
    // over it: every note on its sixteenth of the song, on the step the
    // host's count puts there where the roll began (a roll through the change
    // keeps its count, a start after it is 8 steps on, as a fresh instance
    // started there plays); none struck twice at the change, none left out.
    meters = Meters (3, 4);
    meters.change (2, 4, 4);
    TempoMap map (48000.0);
    map.change (11.0, 137.0);
    const int blockSize = GetParam().second;
    int sixteenths = 0;
    const std::vector<std::vector<std::pair<double, double>>> plan = { { { 0.0, 14.0 } },
                                                                       { { 10.0, 13.0 } },
                                                                       { { 4.0, 9.0 }, { 4.0, 9.0 }, { 4.0, 9.0 } },
                                                                       { { 12.0, 13.0 }, { 1.0, 8.0 } } };
    for (const auto& rolls : plan)
        sixteenths += rollStretches (map, rolls, blockSize, true);
    expectOnTheGrid (map, -1.0);
    EXPECT_EQ ((int) placedNoteOns().size(), sixteenths);
}

INSTANTIATE_TEST_SUITE_P (ReportsAndBlocks,
                          AChangeOfMeter,
                          ::testing::Values (std::pair { Reports::beatsEveryBlock, 256 },
                                             std::pair { Reports::beatsEveryBlock, 1024 },
                                             std::pair { Reports::beatsOnChanges, 256 },
                                             std::pair { Reports::beatsOnChanges, 4096 },
                                             std::pair { Reports::quarterNotesAndSamples, 256 }),
                          [] (const ::testing::TestParamInfo<std::pair<Reports, int>>& c)
                          { return std::string (nameOf (c.param.first)) + "Block" + std::to_string (c.param.second); });

namespace
{
int timingRuns()
{
    if (const char* text = std::getenv ("KELVANE_TIMING_RUNS"))
        return std::max (1, std::atoi (text));
    return 10;
}
} // namespace

class RandomTempoChangesAndJumps : public HostTempo,
                                   public ::testing::WithParamInterface<int>
{
protected:
    RandomTempoChangesAndJumps() : HostTempo ((Reports) (GetParam() % 6)) {}
};

TEST_P (RandomTempoChangesAndJumps, KeepEveryNoteOnTheHostsSixteenths)
{
    // Tempo steps on random beats and, in some runs, gentle ramps; blocks of
    // random sizes, jumps back to places played before, jumps ahead, stops
    // and starts where the host stood. A host that gives only samples is
    // followed ahead only where its time can be known (within the held tempo
    // of the last block played: a tempo change inside the last block before
    // a jump is never heard), and through a ramp to within 3 samples; one
    // that gives its beat is followed anywhere, within a tick of the slowest
    // tempo (a place taken from the host keeps its rounding in time). A host
    // that gives its bar and beat plays a song in a meter of its own (any of
    // 2/4 to 7/4, 3/8 to 13/8, 2/2, 3/2, 5/16 to 15/16).
    unsigned seed = 3802u;
    if (const char* text = std::getenv ("KELVANE_TIMING_SEED"))
        seed = (unsigned) std::strtoul (text, nullptr, 10);
    seed += (unsigned) GetParam();
    std::cout << "KELVANE_TIMING_SEED=" << seed << " KELVANE_TIMING_RUNS=1 (" << nameOf (reports) << ")\n";
    SCOPED_TRACE (testing::Message() << "KELVANE_TIMING_SEED=" << seed);

    std::mt19937 random (seed);
    const auto uniform = [&random] (int lo, int hi)
    { return std::uniform_int_distribution<int> (lo, hi) (random); };
    // A host that reports a ramp's first tempo through the ramp (as Ardour
    // does) tells its pace only by its beats on the blocks it plays: the first
    // block after a jump into a ramp is played at the tempo it reports (its
    // ramps are followed in RampsJumpsAndFirstStarts).
    const bool ramps = ! likeArdour (reports) && uniform (0, 1) == 1;
    auto map = TempoMap::randomSong (random, 48000.0, ramps, 50, 250, 4);

    // The meter draws from a generator of its own, so that a seed plays the
    // same tempo map and transport in any meter.
    if (givesBeats (reports))
    {
        std::mt19937 meterRandom (seed + 7919u);
        meters = Meters::randomSong (meterRandom, 0.0);
        const auto& meter = meters.meters.front();
        tick = reports == Reports::beatsOnChanges ? meter.beatLength() / 1920.0 : 1.0 / 1920.0;
        std::cout << "  in " << meter.beats << "/" << meter.unit << "\n";
    }

    // Ardour's bars in a meter of half notes tell only the place within the
    // quarter note: the plug-in knows the rest where it played, and where the
    // tempo held since the song's start (so it plays such a song at one
    // tempo), and past tempo changes it never heard counts as a host that
    // gives only samples does.
    const bool onlyWithinTheQuarter = reports == Reports::beatsEveryBlock && meters.meters.front().unit < 4;
    if (onlyWithinTheQuarter)
        map = TempoMap (48000.0, map.sections.front().bpm);
    double slowest = 1.0e9;
    for (const auto& section : map.sections)
        slowest = std::min (slowest, section.bpm);
    // A ramp: 2 samples of count and the sample a note is rounded to.
    const auto tolerance = givesBeats (reports) || reports == Reports::quarterNotesAndSamples ? 60.0 * 48000.0 / slowest * tick + 1.0
                           : ramps                                                            ? 3.0
                                                                                              : 1.0;
    const bool followsAnywhere = (givesBeats (reports) && ! onlyWithinTheQuarter) || reports == Reports::quarterNotes
                                 || reports == Reports::quarterNotesAndSamples;

    std::int64_t furthest = 0;
    int total = 0;
    for (int action = 0; action < 40; ++action)
    {
        // Blocks shorter than a sixteenth at the fastest tempo: a block's notes
        // all play at the tempo of its first sample.
        const int length = uniform (2000, 60000);
        roll (map, length, uniform (16, ramps ? 1024 : 2048));
        furthest = std::max (furthest, lastBlock);
        total += expectOnTheGrid (map, tolerance);
        out.clear();
        blocks.clear();

        const int what = uniform (0, 9);
        if (what < 5)
        {
            locate (uniform (0, (int) furthest));
        }
        else if (what < 7)
        {
            const auto& section = map.sectionAt ((double) furthest);
            const double next = &section == &map.sections.back() ? 1.0e12 : (&section + 1)->frame;
            if (followsAnywhere)
                locate (furthest + uniform (0, 400000));
            else if (section.bpmPerBeat == 0.0)
                locate (std::max (furthest, (std::int64_t) std::min (next - 1.0, (double) furthest + uniform (0, 200000))));
        }
        else if (what < 9)
        {
            stopFor (uniform (16, 2048));
        }
    }
    EXPECT_GT (total, 50);
}

INSTANTIATE_TEST_SUITE_P (Seeds, RandomTempoChangesAndJumps, ::testing::Range (0, timingRuns()));
