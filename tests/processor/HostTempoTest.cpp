// The plug-in on a host's grid when the host's tempo changes within a roll:
// through JUCE's LV2 wrapper (the host's time in samples and its tempo, on
// every block or only when something changed) and through a host that gives
// its quarter notes (VST3); with relocations, loops back over the changes,
// stops and starts.

#include "CallbackHarness.h"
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
    quarterNotes, // every block, in quarter notes (VST3)
    samplesEveryBlock, // every block, only in samples (LV2 in Ardour)
    samplesOnChanges, // only in samples, and only when the tempo changed or the transport started or jumped (LV2 in jalv)
};

const char* nameOf (Reports r)
{
    return r == Reports::quarterNotes ? "quarter notes" : r == Reports::samplesEveryBlock ? "samples every block"
                                                                                          : "samples on changes";
}

/** A note-on heard, placed in the host's time. */
struct Placed
{
    double frame; // the host's sample
    int note;
    bool atJump; // the first sample of a block that followed a jump
};

class HostTempo : public CallbackTest
{
protected:
    explicit HostTempo (Reports r) : reports (r)
    {
        deliverable = KelvaneAudioProcessor::Deliverable::plugin;
        wrapper = r == Reports::quarterNotes ? juce::AudioProcessor::wrapperType_VST3 : juce::AudioProcessor::wrapperType_LV2;
        channels = 0;
    }

    void SetUp() override
    {
        CallbackTest::SetUp();
        // A note on every sixteenth: note k of the pattern is step k.
        p->setPatternLive (makePattern ("nnnnnnnnnnnnnnnn"));
    }

    /** The host rolls from its sample `frame` on for `numSamples`. */
    void roll (const TempoMap& map, std::int64_t numSamples, int blockSize)
    {
        for (std::int64_t done = 0; done < numSamples;)
        {
            const int n = (int) std::min<std::int64_t> (blockSize, numSamples - done);
            const auto bpm = map.bpmAt ((double) frame);
            head.playing = true;
            head.bpm = bpm;
            head.hasPpq = reports == Reports::quarterNotes;
            head.hasTime = ! head.hasPpq;
            head.ppq = map.beatAt ((double) frame);
            head.timeInSamples = frame;
            head.present = reports != Reports::samplesOnChanges || jumped || bpm != reportedBpm;
            if (head.present)
                reportedBpm = bpm;

            blocks.push_back ({ sample, frame, jumped });
            lastBlock = frame;
            render (n, n);
            jumped = false;
            frame += n;
            done += n;
        }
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
        blocks.push_back ({ sample, frame, true });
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
            placed.push_back ({ (double) (block->frame + h.at - block->sample), h.bytes[1], block->jumped && h.at == block->sample });
        }
        return placed;
    }

    /** Every note-on falls within a sample of a sixteenth of the host's grid
        and plays that sixteenth's step (a note struck again under the play
        head at a jump only plays its step); returns how many did. */
    int expectOnTheGrid (const TempoMap& map) const
    {
        int onGrid = 0;
        for (const auto& n : placedNoteOns())
        {
            const auto sixteenth = map.beatAt (n.frame) * 4.0;
            const auto step = n.atJump ? std::floor (sixteenth + 1.0e-9) : std::round (sixteenth);
            EXPECT_EQ (n.note, 36 + (int) std::fmod (step, 16.0)) << "host sample " << n.frame;
            if (n.atJump)
                continue;
            EXPECT_NEAR (n.frame, map.frameOf (step / 4.0), 1.0) << "note " << n.note << ", sixteenth " << step;
            ++onGrid;
        }
        return onGrid;
    }

    struct Block
    {
        std::int64_t sample; // the harness's
        std::int64_t frame; // the host's
        bool jumped;
    };

    const Reports reports;
    std::int64_t frame = 0;
    std::int64_t lastBlock = 0; // where the last block began
    bool jumped = true;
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
    EXPECT_EQ (expectOnTheGrid (map), 96);
    EXPECT_EQ (placedNoteOns().size(), 97u);
}

INSTANTIATE_TEST_SUITE_P (ReportsAndBlocks,
                          TempoChangesWithinARoll,
                          ::testing::Values (std::pair { Reports::quarterNotes, 256 },
                                             std::pair { Reports::quarterNotes, 1024 },
                                             std::pair { Reports::samplesEveryBlock, 256 },
                                             std::pair { Reports::samplesEveryBlock, 1024 },
                                             std::pair { Reports::samplesOnChanges, 256 },
                                             std::pair { Reports::samplesOnChanges, 4096 }),
                          [] (const ::testing::TestParamInfo<std::pair<Reports, int>>& c)
                          {
                              const auto r = c.param.first;
                              return std::string (r == Reports::quarterNotes ? "QuarterNotes" : r == Reports::samplesEveryBlock ? "SamplesEveryBlock"
                                                                                                                                : "SamplesOnChanges")
                                     + "Block" + std::to_string (c.param.second);
                          });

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
    // stops, and starts again where it stopped: a place played before is
    // found again after a jump.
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
    EXPECT_GE (expectOnTheGrid (map), 71 + 3 * 32);
}

INSTANTIATE_TEST_SUITE_P (Reports,
                          LoopOverTempoChanges,
                          ::testing::Values (Reports::quarterNotes, Reports::samplesEveryBlock, Reports::samplesOnChanges),
                          [] (const ::testing::TestParamInfo<Reports>& c)
                          { return std::string (c.param == Reports::quarterNotes ? "QuarterNotes" : c.param == Reports::samplesEveryBlock ? "SamplesEveryBlock"
                                                                                                                                          : "SamplesOnChanges"); });

namespace
{
int timingRuns()
{
    if (const char* text = std::getenv ("KELVANE_TIMING_RUNS"))
        return std::max (1, std::atoi (text));
    return 6;
}
} // namespace

class RandomTempoChangesAndJumps : public HostTempo,
                                   public ::testing::WithParamInterface<int>
{
protected:
    RandomTempoChangesAndJumps() : HostTempo (GetParam() % 3 == 0 ? Reports::quarterNotes : GetParam() % 3 == 1 ? Reports::samplesEveryBlock
                                                                                                                : Reports::samplesOnChanges) {}
};

TEST_P (RandomTempoChangesAndJumps, KeepEveryNoteOnTheHostsSixteenths)
{
    // Tempo changes on random beats, blocks of random sizes, jumps back to
    // places played before and ahead within the tempo of the last block
    // played, stops and starts where the host stood. (A tempo change inside
    // the last block before a jump is never heard: the jumps go where the
    // host's time can be known.)
    unsigned seed = 3802u;
    if (const char* text = std::getenv ("KELVANE_TIMING_SEED"))
        seed = (unsigned) std::strtoul (text, nullptr, 10);
    seed += (unsigned) GetParam();
    std::cout << "KELVANE_TIMING_SEED=" << seed << " KELVANE_TIMING_RUNS=1 (" << nameOf (reports) << ")\n";
    SCOPED_TRACE (testing::Message() << "KELVANE_TIMING_SEED=" << seed);

    std::mt19937 random (seed);
    const auto uniform = [&random] (int lo, int hi)
    { return std::uniform_int_distribution<int> (lo, hi) (random); };
    TempoMap map (48000.0, uniform (60, 200));
    for (int beat = uniform (1, 12); beat < 200; beat += uniform (1, 24))
        map.change (beat, uniform (50, 250));

    std::int64_t furthest = 0;
    int total = 0;
    for (int action = 0; action < 40; ++action)
    {
        // Blocks shorter than a sixteenth at the fastest tempo: a block's notes
        // all play at the tempo of its first sample.
        const int length = uniform (2000, 60000);
        roll (map, length, uniform (16, 2048));
        furthest = std::max (furthest, lastBlock);
        total += expectOnTheGrid (map);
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
            locate (std::max (furthest, (std::int64_t) std::min (next - 1.0, (double) furthest + uniform (0, 200000))));
        }
        else if (what < 9)
        {
            stopFor (uniform (16, 2048));
        }
    }
    EXPECT_GT (total, 100);
}

INSTANTIATE_TEST_SUITE_P (Seeds, RandomTempoChangesAndJumps, ::testing::Range (0, timingRuns()));
