// The audio callback never allocates and never takes a lock: ten minutes of
// audio with everything switched under it, with every allocation and every
// mutex lock on the rendering thread counted while processBlock runs.

#include "CallbackHarness.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Each thread has its own flag, so what other threads allocate or lock while processBlock runs is
// not counted.
thread_local bool inCallback = false;
std::atomic<long> allocations { 0 };
std::atomic<long> locks { 0 };

// Counts with a relaxed atomic add and is noexcept, so counting neither allocates nor locks; only
// the total matters, not its order against other memory.
void noteAllocation() noexcept
{
    if (inCallback)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

using LockFunction = int (*) (pthread_mutex_t*);

// RTLD_NEXT finds the definition that follows this one in the library search order. Calling
// pthread_mutex_lock by name from the replacement below would only call the replacement again.
LockFunction nextLock (const char* name)
{
    return reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
}
} // namespace

#include "support/CountedAllocation.h"

// Every mutex of the framework and the standard library comes through here.
extern "C" int pthread_mutex_lock (pthread_mutex_t* m)
{
    static const auto next = nextLock ("pthread_mutex_lock");
    if (inCallback)
        locks.fetch_add (1, std::memory_order_relaxed);
    return next (m);
}

// An attempt is counted before its result is known, so a try-lock that fails counts as much as one
// that succeeds.
extern "C" int pthread_mutex_trylock (pthread_mutex_t* m)
{
    static const auto next = nextLock ("pthread_mutex_trylock");
    if (inCallback)
        locks.fetch_add (1, std::memory_order_relaxed);
    return next (m);
}

using namespace kelvane::test;
using Transport = KelvaneAudioProcessor::PatternTransport;
namespace id = zarn::params::id;

class CallbackAllocations : public CallbackTest
{
protected:
    // The counters are globals shared by the tests of this program, so each test starts them from
    // zero before SetUp builds the processor.
    CallbackAllocations()
    {
        allocations = 0;
        locks = 0;
    }

    // The harness calls this right before and right after processBlock, so the buffers and lists
    // it fills itself stay outside the count.
    void aroundBlock (bool entering) override { inCallback = entering && counting; }

    bool counting = false;
};

// Everything is changed between blocks, on the same thread but with inCallback false: what a
// setter allocates is not counted, what processBlock does in answer to it is.
TEST_F (CallbackAllocations, TenMinutesOfEverythingChangingAllocateAndLockNothing)
{
    constexpr int blockSize = 256;
    constexpr int scenes = 60; // ten seconds each
    // 10 s * 48000 / 256 = 1875 blocks a scene, 112500 in all.
    constexpr int blocksPerScene = (int) (10.0 * rate / blockSize);

    // No test here checks when a message is sent, so the clock need not step through every sample
    // of every block.
    coarseDrain = true;
    lanes (true, true);
    p->tb03KnobMirror = true;
    p->td3KnobMirror = true;
    p->setChangeAtEnd (true);
    CallbackTestAccess::route (*p, 1, 20, id::cutoff, 1);
    CallbackTestAccess::route (*p, 1, 64, id::kickOn, 3);
    CallbackTestAccess::route (*p, 1, 21, id::midiOutStyle, 2);
    CallbackTestAccess::route (*p, 1, 22, "stompSlot1Drive", 1);
    CallbackTestAccess::setNoteFitScale (*p, 2, 0xAB5);

    const zarn::domain::Pattern patterns[] = {
        makePattern ("asn-sa.n-snax.s"),
        makePattern ("nnn-ssaa", 8, true),
        makePattern ("sssssssssssssss"),
        makePattern ("a.a.a.a.a.a.a.a."),
    };
    // All 64 slots are filled, so the requests below, taken modulo 64, find a pattern in each;
    // slot 5 gets patterns[1].
    for (int slot = 0; slot < 64; ++slot)
        p->setSlotPattern (slot, patterns[slot % 4], "Test");

    set (id::previewOn, 1.0f);
    set (id::kickOn, 1.0f);
    set (id::fxDistOn, 1.0f);
    set (id::eqOn, 1.0f);
    set (id::eqMidGain, 6.0f);
    set (id::fxDelayOn, 1.0f);
    set ("stompOn", 1.0f);
    set ("stompOversampling", 1.0f);
    for (int k = 1; k <= 6; ++k)
        set (("stompSlot" + std::to_string (k) + "Type").c_str(), (float) k);

    // One block is rendered before counting starts, so the work of the very first callback is left
    // out.
    play (patterns[0]);
    render (blockSize, blockSize);
    counting = true;

    // The switches below repeat with different periods (2, 3, 4, 5, 7, 11, 13, 18), so their
    // combinations keep shifting from scene to scene.
    for (int s = 0; s < scenes; ++s)
    {
        // Transport: the own clock, the host (looping now and then), pause
        // and stop.
        head = {};
        head.playing = s % 5 == 1;
        head.looping = s % 10 == 1;
        // The loop starts at 0. Scene 1 runs at 91 BPM, about 15.2 quarter notes in ten seconds,
        // so it wraps twice, after 6 and after 12.
        head.loopEnd = 6.0;
        head.bpm = 90.0 + s;
        p->setPatternTransport (s % 5 == 2 ? Transport::pause : s % 5 == 4 ? Transport::stop
                                                                           : Transport::play);
        set (id::tempo, (float) (100 + 3 * s));

        // Sound and output switches.
        set (id::incomingMidi, (float) (s % 4));
        set (id::midiOutChannel, s % 3 == 0 ? 16.0f : (float) (s % 16));
        set (id::midiOutStyle, (float) (s % 3));
        set (id::fxDistPre, (float) (s % 2));
        set (id::fxDistType, (float) (s % 18));
        set ("stompSplit", (float) (s % 7));
        // The first condition wins: scene 16 meets both and gets 2, scene 4 gets 1, scene 1 gets
        // 0.
        set ("stompOversampling", s % 11 == 5 ? 2.0f : s % 4 == 0 ? 1.0f
                                                                  : 0.0f);
        set ("stompOn", s % 13 == 12 ? 0.0f : 1.0f);
        p->recordArmed = s % 4 == 1;
        p->recordMode = s % 3;
        p->recordStartCount = s;
        // What prepareToPlay allocates is not counted, as it runs between callbacks. The
        // 256-sample blocks still fit the new maximum of 512.
        if (s == 30)
            p->prepareToPlay (rate, 512); // the device restarts

        for (int b = 0; b < blocksPerScene; ++b)
        {
            // At most 17 * 12 = 204 samples in, so the message always falls inside the next block
            // of 256.
            const auto at = sample + 17 * (b % 13);
            if (b % 40 == 0)
                send (at, juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) (60 + b % 60)));
            // Nine blocks later the same formula gives the key back: b = 40 strikes note 64, and b
            // = 49 releases 48 + 40 % 24 = 64.
            if (b % 40 == 9)
                send (at, juce::MidiMessage::noteOff (1, 48 + (b - 9) % 24));
            if (b % 25 == 3)
                send (at, juce::MidiMessage::controllerEvent (1, 20, b % 128));
            // Alternates the two ends for the toggle route: b = 7 sends 127, b = 97 sends 0.
            if (b % 90 == 7)
                send (at, juce::MidiMessage::controllerEvent (1, 64, (b / 90) % 2 == 0 ? 127 : 0));
            if (b % 25 == 13)
                send (at, juce::MidiMessage::controllerEvent (1, 22, (b * 7) % 128));
            if (b % 333 == 50)
                send (at, juce::MidiMessage::allNotesOff (1));
            if (b % 120 == 60)
                CallbackTestAccess::pushNotesInput (*p, 0x90, (juce::uint8) (60 + b % 5), 100);
            if (b % 120 == 70)
                CallbackTestAccess::pushNotesInput (*p, 0x80, (juce::uint8) (60 + (b - 10) % 5), 0);
            if (b % 400 == 200)
            {
                // Swaps a stomp slot's type while audio runs: in scene 0, b = 200 puts type 8 into
                // slot 3.
                set (("stompSlot" + std::to_string (1 + b % 6) + "Type").c_str(), (float) ((s + b) % 16));
                set (id::cutoff, (float) (200 + (b * 37) % 3000));
            }
            if (b % 700 == 350)
                p->requestSlot ((s * 7 + b) % 64);
            if (b % 1500 == 1000)
                p->setPatternLive (patterns[(s + b) % 4]);

            render (blockSize, blockSize);

            if (b % 50 == 0)
            {
                // The pump's side of the queues, and what the harness keeps.
                (void) CallbackTestAccess::recorded (*p);
                (void) CallbackTestAccess::hostCcs (*p);
                (void) CallbackTestAccess::slotRequests (*p);
                // Every message sent so far lay in a block already rendered, so clearing loses
                // none and keeps both lists short over the long run.
                incoming.clear();
                out.clear();
            }
        }
    }
    // TearDown renders further blocks to stop the pattern; they are not part of the count.
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    // Proves that sound was made, so that the zeros above do not come from a silent callback.
    EXPECT_GT (peak, 0.0f);
}

class PlugInAllocations : public CallbackAllocations
{
protected:
    // SetUp builds the processor from these members, so they must be set here, before it runs.
    PlugInAllocations()
    {
        deliverable = KelvaneAudioProcessor::Deliverable::plugin;
        wrapper = juce::AudioProcessor::wrapperType_VST3;
        channels = 0;
    }
};

TEST_F (PlugInAllocations, TwoMinutesInAHostAllocateAndLockNothing)
{
    // The host's transport with "playPattern" on and off, the incoming-notes
    // modes changing while keys are held, and the knob CCs into the track.
    constexpr int blockSize = 512;
    constexpr int scenes = 24; // five seconds each
    // 468.75 is cut to 468 blocks, so a scene is slightly shorter than five seconds.
    constexpr int blocksPerScene = (int) (5.0 * rate / blockSize);

    p->tb03KnobMirror = true;
    p->td3KnobMirror = true;
    p->setChangeAtEnd (true);
    const zarn::domain::Pattern patterns[] = { makePattern ("asn-sa.n-snax.s"), makePattern ("nnn-ssaa", 8, true) };
    for (int slot = 0; slot < 64; ++slot)
        p->setSlotPattern (slot, patterns[slot % 2], "Test");

    head.playing = true;
    render (blockSize, blockSize);
    counting = true;
    size_t heardTotal = 0;

    for (int s = 0; s < scenes; ++s)
    {
        head.playing = s % 4 != 3;
        head.looping = s % 6 == 1;
        // The play head is not reset between scenes: it stands near quarter note 10 when scene 1
        // turns the loop on, and its first advance folds it back below 3.
        head.loopEnd = 3.0;
        head.present = s % 8 != 5;
        p->setNonRealtime (s % 9 == 4);
        set (id::playPattern, s % 5 == 2 ? 0.0f : 1.0f);
        set (id::incomingMidi, (float) (s % 4));
        set (id::midiOutStyle, (float) (s % 3));
        // The scenes in between leave the transport alone: scene 6 stops it and scene 7 starts it
        // again.
        if (s % 7 == 6)
            p->setPatternTransport (Transport::stop);
        else if (s % 7 == 0)
            p->setPatternTransport (Transport::play);

        for (int b = 0; b < blocksPerScene; ++b)
        {
            const auto at = sample + 17 * (b % 13);
            if (b % 20 == 0)
                send (at, juce::MidiMessage::noteOn (1 + b % 16, 36 + b % 60, (juce::uint8) 100));
            // Releases the key struck 13 blocks before, on its own channel: b = 20 and b = 33 both
            // give channel 5, note 56.
            if (b % 20 == 13)
                send (at, juce::MidiMessage::noteOff (1 + (b - 13) % 16, 36 + (b - 13) % 60));
            if (b % 60 == 30)
                set (id::cutoff, (float) (200 + (b * 37) % 3000));
            if (b % 200 == 100)
                p->requestSlot ((s * 7 + b) % 64);

            render (blockSize, blockSize);

            if (b % 50 == 0)
            {
                (void) CallbackTestAccess::hostCcs (*p);
                (void) CallbackTestAccess::slotRequests (*p);
                heardTotal += out.size();
                incoming.clear();
                out.clear();
            }
        }
    }
    counting = false;
    p->setNonRealtime (false);

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
    // There is no audio to measure with zero channels, so the MIDI output shows that the callback
    // had work to do.
    EXPECT_GT (heardTotal, 1000u);
}

class HostWithoutMidiRoom : public CallbackAllocations
{
protected:
    HostWithoutMidiRoom() { hostMidiRoom = 0; }
};

TEST_F (HostWithoutMidiRoom, ABufferOfNoRoomIsNeverGrownInTheCallback)
{
    // JUCE's standalone player hands a MIDI buffer that starts without room:
    // the output still never makes anything grow, also on all 16 channels
    // with every message passed through.
    set (id::midiOutChannel, 16.0f);
    set (id::midiOutStyle, 2.0f);
    set (id::incomingMidi, 2.0f);
    // Counting starts before the first block here, so the first callback is counted too.
    counting = true;
    play (makePattern ("asn-sa.n-snax.s"));
    for (int b = 0; b < 2000; ++b)
    {
        // Keys above the pattern's notes, so that both can be told apart.
        for (int k = 0; k < 64; ++k)
        {
            // The 64 keys are distinct pairs of channel and note: k = 0 and k = 40 share note 64,
            // but on channels 1 and 9.
            if (b % 10 == 0)
                send (sample + k, juce::MidiMessage::noteOn (1 + k % 16, 64 + k % 40, (juce::uint8) 90));
            if (b % 10 == 5)
                send (sample + k, juce::MidiMessage::noteOff (1 + k % 16, 64 + k % 40));
        }
        render (256, 256);
        if (b % 50 == 9)
        {
            incoming.clear();
            out.clear();
        }
    }
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}

class Lv2HostAllocations : public CallbackAllocations
{
protected:
    Lv2HostAllocations()
    {
        deliverable = KelvaneAudioProcessor::Deliverable::plugin;
        wrapper = juce::AudioProcessor::wrapperType_LV2;
        channels = 0;
        hostMidiRoom = 8192; // as JUCE's LV2 wrapper reserves
    }
};

TEST_F (Lv2HostAllocations, TempoChangesJumpsAndLoopsAllocateNothing)
{
    // JUCE's LV2 wrapper: the host's time in samples and its tempo, now on
    // every block and now only on changes; the tempo changes, the transport
    // jumps back and ahead (filling the count's memory of stretches) and
    // stops.
    constexpr int blockSize = 512;
    const zarn::domain::Pattern pattern = makePattern ("asn-sa.n-snax.s");
    p->setPatternLive (pattern);
    head.playing = true;
    head.hasPpq = false;
    head.hasTime = true;
    render (blockSize, blockSize);
    counting = true;

    // The uncounted block covered the host's samples 0 to 511.
    std::int64_t frame = blockSize;
    for (int s = 0; s < 400; ++s)
    {
        head.bpm = 80.0 + (s * 53) % 150;
        // In scene 3 the host stands at 31232 and jumps back to 13385, which is not on a block
        // boundary of the earlier roll.
        if (s % 7 == 3)
            frame = (frame * 3) / 7; // back to somewhere played before
        if (s % 11 == 5)
            frame += 100000; // ahead
        head.playing = s % 13 != 12;
        for (int b = 0; b < 20; ++b)
        {
            // Even scenes report on every block, odd ones only on their first, leaving 19 blocks
            // without a position.
            head.present = s % 2 == 0 || b == 0;
            // Overwrites what the play head's own advance added, so `frame` alone decides the
            // host's place.
            head.timeInSamples = frame;
            render (blockSize, blockSize);
            frame += blockSize;
        }
        if (s % 25 == 0)
        {
            (void) CallbackTestAccess::hostCcs (*p);
            out.clear();
        }
    }
    counting = false;

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (locks.load(), 0);
}
