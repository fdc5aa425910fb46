// The audio-thread parts of the sound engine must never allocate: a long
// render after the first block runs with every allocation of this program
// counted.

#include "ParamHost.h"
#include "SeqHarness.h"

#include "engine/Delay.h"
#include "engine/Effects.h"
#include "engine/Equaliser.h"
#include "engine/KickDrum.h"
#include "engine/ParameterReader.h"
#include "engine/PreFilterInsert.h"
#include "engine/PreviewEngine.h"
#include "engine/seq/BeatClock.h"
#include "engine/stomp/Rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

namespace
{
// The gate and the tally behind the three tests: each runs a first block uncounted, clears the
// tally, opens the gate for its loop and closes it before the checks, so what the test framework
// allocates stays out.
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

// Touches nothing but two atomics, so noting an allocation cannot allocate in turn. Relaxed order
// is enough, as no other data is handed over through either of them.
void noteAllocation() noexcept
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#include "support/CountedAllocation.h"

TEST (AudioThread, SequencerBeatClockAndReaderAllocateNothing)
{
    using namespace zarn::seq;
    kelvane::test::ParamHost host;
    const zarn::params::Reader reader { host.calibration, host.model, host.state };

    const zarn::domain::Pattern patterns[] = {
        kelvane::test::makePattern ("n-sa.s-nx.an-s.n"),
        kelvane::test::makePattern ("nnn", 3, true),
        kelvane::test::makePattern ("sss-", 4),
    };

    Sequencer seq;
    BeatClock clock;
    // Fixed arrays on the stack take the results, so the test's own buffers add nothing to the
    // count.
    SeqEvent events[maxEventsPerBlock];
    int beats[maxBeatsPerStretch];
    double ppq = 0.0;
    long blocks = 0;

    const auto block = [&] (int n)
    {
        // Taken by reference, since a copy of a pattern could itself allocate. The pattern changes
        // every 200 blocks: block 200 starts the second, block 600 is back at the first.
        const auto& pattern = patterns[(blocks / 200) % 3];
        // A host loop of two bars, a jump now and then, and a stop.
        const auto playing = blocks % 997 != 0;
        // Comes before the wrap below, so after a jump a block may begin slightly past beat 8.
        if (blocks % 313 == 0)
            ppq += 0.37;
        const BlockTiming t { playing, ppq, 133.0, 44100.0, n, true, 0.0, 8.0 };
        const auto count = seq.process (pattern, t, events, maxEventsPerBlock);
        int beatCount = 0;
        clock.segment (t, 0, beats, maxBeatsPerStretch, beatCount);
        const auto preview = reader.read();
        const auto effects = reader.readEffects();
        // Must use the tempo and rate given in the timing above: 511 samples at 133 beats a minute
        // and 44.1 kHz are about 0.026 beats.
        ppq += n * 133.0 / 60.0 / 44100.0;
        if (ppq >= 8.0)
            ppq -= 8.0;
        ++blocks;
        // Every result goes into the sum, so none of the calls can be dropped as unused.
        return count + beatCount + (int) preview.cutoffHz + (int) effects.delayBeats;
    };

    // Block 0 is a stopped one (0 % 997 is 0), so the first playing block already runs counted.
    block (512);
    allocations = 0;
    counting = true;
    long sink = 0;
    for (int i = 0; i < 20000; ++i)
        sink += block (i % 3 == 0 ? 64 : 511);
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_NE (sink, 0);
}

namespace
{
/** A pre-filter insert that only scales its chunk, with a latency. */
class HalvingInsert final : public zarn::audio::PreFilterInsert
{
public:
    // The latency is only a reported number, 1 ms at this test's 48 kHz; process() scales in place
    // and delays nothing.
    int latencySamples() override { return 48; }
    void process (float* mono, int n) override
    {
        for (int i = 0; i < n; ++i)
            mono[i] *= 0.5f;
    }
};
} // namespace

TEST (AudioThread, VoiceAndEffectsAllocateNothing)
{
    using namespace zarn::audio;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    PreviewEngine voice;
    Effects preFilter, postFilter;
    Equaliser eq;
    Delay delay;
    KickDrum kick;
    HalvingInsert insert;
    PreviewParams params;
    EffectParams fx;
    fx.distOn = true;
    fx.eqOn = true;
    fx.eqMidDb = 6.0f;
    fx.delayOn = true;
    fx.delayPingPong = true;

    voice.prepare (rate, params);
    preFilter.prepare (rate);
    postFilter.prepare (rate);
    // The voice is given the address of preFilter, so beginDistortion() on it in each block sets
    // up the stage the voice uses.
    voice.setPreDistortion (&preFilter);
    eq.prepare (rate);
    delay.prepare (rate);
    kick.setSampleRate (rate);
    std::vector<float> left (blockSize), right (blockSize);

    long blocks = 0;
    const auto block = [&]
    {
        // Every few blocks something changes: notes, slides, accents, the
        // distortion type and place, the filter model, the insert.
        params.filter303 = (blocks / 40) % 2 == 1;
        // Changes half as often as filter303, so each version runs 40 blocks with the flag off and
        // 40 with it on; all four take 320 blocks.
        params.filter303Version = 1 + (int) (blocks / 80) % 4;
        params.waveform = (int) (blocks / 30) % 2;
        fx.distType = (int) (blocks / 7) % Effects::numTypes;
        fx.distPreFilter = (blocks / 50) % 2 == 0;
        fx.distortion303 = (blocks / 90) % 2 == 0;
        fx.delayOn = blocks % 500 < 400;
        voice.params = params;
        voice.setInsert (blocks % 300 < 150 ? &insert : nullptr);
        preFilter.beginDistortion (fx, fx.distPreFilter);

        // The block is rendered in two parts, 100 and 156 samples, so that notes start and stop
        // inside it.
        voice.render (left.data(), 100);
        if (blocks % 4 == 0)
            voice.sequencerNoteOn (36 + (int) (blocks % 12), blocks % 3 == 0, blocks % 5 == 0);
        else if (blocks % 4 == 2)
            voice.sequencerNoteOff();
        // The held key repeats every 9 blocks and the sequencer's notes every 4, so within 36
        // blocks they meet in every alignment.
        if (blocks % 9 == 0)
            voice.noteOn (48, true);
        if (blocks % 9 == 4)
            voice.noteOff (48);
        voice.render (left.data() + 100, blockSize - 100);

        // Gets the opposite of the flag given to preFilter, so the distortion is asked for in one
        // place at a time.
        postFilter.beginDistortion (fx, ! fx.distPreFilter);
        for (auto& v : left)
            v = postFilter.distortSample (v, 1.0f);
        eq.process (left.data(), blockSize, fx);
        delay.process (left.data(), right.data(), blockSize, fx, 120.0 + (double) (blocks % 7));
        if (blocks % 24 == 0)
            kick.strike (blocks % 48 == 0, 300.0f);
        kick.render (left.data(), blockSize, 0.5f);
        ++blocks;
        return left[0] + right[blockSize - 1];
    };

    (void) block();
    allocations = 0;
    counting = true;
    float sink = 0.0f;
    for (int i = 0; i < 4000; ++i)
        sink += block();
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
    // A NaN or infinity in any of the summed samples would stay in the sum and show here.
    EXPECT_TRUE (std::isfinite (sink));
}

// The pedalboard as the audio callback drives it, while pedals, slots, the
// split, the oversampling and the board's switches change under it.
TEST (AudioThread, PedalboardAllocatesNothingWhileSwitching)
{
    kelvane::test::ParamHost host;
    stomp::Rig rig (host.state);
    const auto set = [&] (int row, float value)
    {
        // Parameter changes come from the message thread: not counted.
        const auto was = counting.exchange (false);
        host.param (stomp::spec (row).id).setValueNotifyingHost (host.param (stomp::spec (row).id).convertTo0to1 (value));
        // Puts back what exchange() returned, so the calls made before the measured loop leave
        // counting off.
        counting = was;
    };
    set (38, 1.0f);
    set (39, 3.0f);
    set (37, 3.0f);
    for (int slot = 0; slot < 6; ++slot)
        set (5 * slot, (float) (8 + slot % 5));
    rig.prepare (48000.0);

    std::vector<float> voice (256), kick (256), right (256);
    const auto block = [&] (long i)
    {
        if (rig.followSwitches())
            voice[0] = 0.0f; // the voice's insert would be detached here
        rig.writeSettings();
        // The phase runs on from block to block. Blocks 3, 703 and 1403 are infinite throughout,
        // so the handling of such input is counted too.
        for (size_t n = 0; n < voice.size(); ++n)
            voice[n] = kick[n] = (float) std::sin (0.05 * (double) (i * 256 + (long) n)) * (i % 700 == 3 ? std::numeric_limits<float>::infinity() : 0.6f);
        if (rig.wantsInsert())
            rig.process (voice.data(), 256);
        rig.processAfter (voice.data(), 256);
        rig.alignKick (kick.data(), 256);
        // Both vectors hold 256 samples, so the copy reuses the storage of right; a different size
        // could allocate here.
        right = voice;
        rig.applyFade (voice.data(), right.data(), 256);
    };

    block (0);
    allocations = 0;
    counting = true;
    for (long i = 1; i < 1500; ++i)
    {
        // 7 shares no factor with 6 or 17, so within 714 blocks each of the six slots gets every
        // value from 0 to 16.
        if (i % 7 == 0)
            set (5 * (int) (i % 6), (float) (i % 17));
        if (i % 11 == 0)
            set (5 * (int) (i % 6) + 1, (float) (i % 2));
        if (i % 97 == 0)
            set (39, (float) (i % 7));
        if (i % 131 == 0)
            set (37, (float) (i % 4));
        // The row starts at 1, so block 211 changes nothing; block 422 is the first to turn it off
        // and 633 turns it on again.
        if (i % 211 == 0)
            set (38, i % 422 == 0 ? 0.0f : 1.0f);
        if (i % 53 == 0)
        {
            // The three rows move together between two sets: 150, -50 and 1 at block 53, then 20,
            // -80 and 0 at block 106.
            set (33, i % 106 == 0 ? 20.0f : 150.0f);
            set (34, i % 106 == 0 ? -80.0f : -50.0f);
            set (35, (float) (i % 2));
        }
        block (i);
    }
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
}
