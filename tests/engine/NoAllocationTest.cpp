// The audio-thread parts of the sound engine must never allocate: a long
// render after the first block runs with every allocation of this program
// counted.

#include "ParamHost.h"
#include "SeqHarness.h"

#include "engine/ParameterReader.h"
#include "engine/seq/BeatClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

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
    SeqEvent events[maxEventsPerBlock];
    int beats[maxBeatsPerStretch];
    double ppq = 0.0;
    long blocks = 0;

    const auto block = [&] (int n)
    {
        const auto& pattern = patterns[(blocks / 200) % 3];
        // A host loop of two bars, a jump now and then, and a stop.
        const auto playing = blocks % 997 != 0;
        if (blocks % 313 == 0)
            ppq += 0.37;
        const BlockTiming t { playing, ppq, 133.0, 44100.0, n, true, 0.0, 8.0 };
        const auto count = seq.process (pattern, t, events, maxEventsPerBlock);
        int beatCount = 0;
        clock.segment (t, 0, beats, maxBeatsPerStretch, beatCount);
        const auto preview = reader.read();
        const auto effects = reader.readEffects();
        ppq += n * 133.0 / 60.0 / 44100.0;
        if (ppq >= 8.0)
            ppq -= 8.0;
        ++blocks;
        return count + beatCount + (int) preview.cutoffHz + (int) effects.delayBeats;
    };

    block (512);
    counting = true;
    long sink = 0;
    for (int i = 0; i < 20000; ++i)
        sink += block (i % 3 == 0 ? 64 : 511);
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_NE (sink, 0);
}
