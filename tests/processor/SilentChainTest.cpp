// The preview chain at rest. Once nothing has sounded for a while (the voice
// idle, the tails of the distortion, EQ, delay, kick and pedals below
// hearing), the callback leaves the chain's work out until a note, the
// transport or a setting needs it again. Two processors are fed alike, one
// that rests and one that works on through the silence: what they play must
// be the same, block after block, but for what the resting one's filters keep
// of tails far below hearing. Settings reach them every way a value can
// change: the host's automation, the pages, controllers mapped to parameters
// (the host's on the audio thread, a controller input's on the message
// thread) and the sound-model switches, in real time and while the callback
// renders ahead of it (offline, or faster than the clock), when the host is
// told only later.

#include "CallbackHarness.h"
#include "support/Seed.h"

#include "engine/ParamIds.h"
#include "engine/SeqHarness.h"
#include "engine/Silence.h"
#include "engine/stomp/Rig.h"

#include <functional>
#include <map>
#include <random>

using namespace kelvane::test;
namespace id = zarn::params::id;

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 4096;

/** How the callback renders against the clock. */
enum class Pace
{
    realTime,
    faster, // four times faster than the clock moves
    offline // the host's non-realtime flag
};

// How far the two may differ: what is left in the filters when the chain
// comes to rest, 3 s after it fell below -120 dB, is far below -100 dB.
constexpr float unheard = 1.0e-5f;

class SilentChain : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        for (auto& p : twins)
        {
            p = std::make_unique<KelvaneAudioProcessor> (KelvaneAudioProcessor::Deliverable::application, midi, clock);
            p->prepareToPlay (rate, maxBlock);
        }
        twins[1]->restOnSilence (false);
    }

    void TearDown() override
    {
        std::printf ("Largest difference with and without the rest: %g (loudest %g, last heard %lld, rendered %lld)\n", (double) largestDifference, (double) loudest, (long long) lastHeard, (long long) sample);
        for (auto& p : twins)
            p.reset();
        ProcessorTest::TearDown();
    }

    KelvaneAudioProcessor& resting() { return *twins[0]; }

    void set (const char* name, float value)
    {
        for (auto& p : twins)
        {
            auto* param = p->parameters.getParameter (name);
            ASSERT_NE (param, nullptr) << name;
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        }
    }

    void play (const std::string& steps)
    {
        for (auto& p : twins)
        {
            p->setPatternLive (makePattern (steps));
            p->setPatternTransport (KelvaneAudioProcessor::PatternTransport::play);
        }
    }

    void stop()
    {
        for (auto& p : twins)
            p->setPatternTransport (KelvaneAudioProcessor::PatternTransport::stop);
    }

    /** A change made on both alike, such as a switch of the sound model. */
    void onBoth (const std::function<void (KelvaneAudioProcessor&)>& change)
    {
        for (auto& p : twins)
            change (*p);
    }

    /** A page sets the parameter: one gesture in real time, a quiet store
        that the pump tells the host of later while the callback renders
        ahead of real time. */
    void fromPage (const char* name, float value)
    {
        onBoth ([&] (KelvaneAudioProcessor& p)
                { p.setParameterFromEditor (name, value); });
    }

    /** Binds controllers (any channel, no device) to parameters: the host's
        controllers move them in the audio callback, a controller input's on
        the message thread. */
    void mapControllers (const std::vector<std::pair<int, const char*>>& bindings)
    {
        zarn::MidiMap map;
        for (const auto& [number, name] : bindings)
            map.bindings.push_back ({ 0, number, juce::String ("param:") + name, name, {}, {} });
        onBoth ([&] (KelvaneAudioProcessor& p)
                { p.setMidiMap (map, false); });
    }

    /** A controller of the host's MIDI at an absolute sample. */
    void hostController (std::int64_t at, int number, int value)
    {
        incoming.emplace (at, juce::MidiMessage::controllerEvent (1, number, value));
    }

    /** A controller of the controller input, as the pump hands it over. */
    void inputController (int number, int value)
    {
        onBoth ([&] (KelvaneAudioProcessor& p)
                { p.handleControlChange (1, 1, number, value, false); });
    }

    /** From now on the callback renders at this pace. */
    void renderAt (Pace next)
    {
        pace = next;
        onBoth ([&] (KelvaneAudioProcessor& p)
                { p.setNonRealtime (next == Pace::offline); });
    }

    /** Whether the callback holds host notices back: it renders, or rendered
        within the last second, ahead of real time. */
    bool aheadOfRealTime()
    {
        return clock.nowMs() - ProcessorTestAccess::offlineStamp (resting()) < 1000.0;
    }

    /** A key of the incoming MIDI at an absolute sample. */
    void key (std::int64_t at, int note, bool down)
    {
        incoming.emplace (at, down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note));
    }

    /** A key of the notes input: played at the start of the next block. */
    void notesInputKey (int note, bool down)
    {
        for (auto& p : twins)
            ASSERT_TRUE (CallbackTestAccess::pushNotesInput (*p, down ? 0x90 : 0x80, (juce::uint8) note, down ? 100 : 0));
    }

    /** Renders n samples in blocks of `blockSize` through both, and checks
        that they play the same. */
    void render (std::int64_t n, int blockSize)
    {
        juce::AudioBuffer<float> buffers[2] { { 2, maxBlock }, { 2, maxBlock } };
        juce::MidiBuffer blockMidi[2];
        for (std::int64_t done = 0; done < n && ! ::testing::Test::HasFatalFailure();)
        {
            const int length = (int) std::min<std::int64_t> (blockSize, n - done);
            for (size_t t = 0; t < 2; ++t)
            {
                buffers[t].setSize (2, length, false, false, true);
                buffers[t].clear();
                blockMidi[t].clear();
                for (auto it = incoming.lower_bound (sample); it != incoming.end() && it->first < sample + length; ++it)
                    blockMidi[t].addEvent (it->second, (int) (it->first - sample));
                twins[t]->processBlock (buffers[t], blockMidi[t]);
            }

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto* a = buffers[0].getReadPointer (ch);
                const auto* b = buffers[1].getReadPointer (ch);
                for (int i = 0; i < length; ++i)
                {
                    ASSERT_NEAR (a[i], b[i], unheard) << "channel " << ch << ", sample " << sample + i;
                    largestDifference = std::max (largestDifference, std::abs (a[i] - b[i]));
                }
            }

            if (buffers[0].getMagnitude (0, 0, length) >= zarn::audio::inaudibleLevel)
                lastHeard = sample + length;
            loudest = std::max (loudest, buffers[1].getMagnitude (0, length));
            if (resting().soundChainRests())
            {
                ++restingBlocks;
                if (firstRest < 0)
                    firstRest = sample + length;
            }
            else
            {
                firstRest = -1;
            }
            if (aheadOfRealTime())
                samplesAhead += length;
            sample += length;
            done += length;
            clock.advance (length * 1000.0 / rate * (pace == Pace::faster ? 0.25 : 1.0));
        }
    }

    void renderSeconds (double seconds, int blockSize = 256) { render ((std::int64_t) (seconds * rate), blockSize); }

    /** Renders until the resting twin's chain rests (at most `seconds`). */
    void renderUntilRest (double seconds, int blockSize = 256)
    {
        for (std::int64_t limit = sample + (std::int64_t) (seconds * rate); sample < limit && ! resting().soundChainRests() && ! HasFatalFailure();)
            render (blockSize, blockSize);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (resting().soundChainRests()) << "no rest by sample " << sample;
    }

    /** Distortion, EQ and a short ping-pong delay on: the chain as the
        preview usually plays. */
    void everyEffectOn()
    {
        set (id::fxDistOn, 1.0f);
        set (id::fxDrive, 0.7f);
        set (id::eqOn, 1.0f);
        set (id::eqMidGain, 6.0f);
        set (id::eqLowShelfGain, -3.0f);
        set (id::fxDelayOn, 1.0f);
        set (id::fxDelayPingPong, 1.0f);
        set (id::fxDelayFeedback, 0.6f);
        set (id::fxDelayTime, 0.0f); // 1/32
        set (id::tempo, 240.0f);
    }

    zarn::test::ManualClock clock { 50000.0 };
    Pace pace = Pace::realTime;
    std::array<std::unique_ptr<KelvaneAudioProcessor>, 2> twins;
    std::multimap<std::int64_t, juce::MidiMessage> incoming;
    std::int64_t sample = 0;
    std::int64_t lastHeard = -1; // after the last block with a sample at or above the inaudible level
    std::int64_t firstRest = -1; // where the current rest began (-1: not resting)
    int restingBlocks = 0;
    std::int64_t samplesAhead = 0; // rendered while host notices were held back
    float largestDifference = 0.0f;
    float loudest = 0.0f; // the peak of the chain that never rests
};

/** The switches of the sound model and the calibration, which are no host
    parameters: each changes what the chain plays from (it switches from
    whatever is in force) and, made while the chain rests, must wake it. */
const std::vector<std::pair<const char*, std::function<void (KelvaneAudioProcessor&)>>>& soundModelChanges()
{
    static const std::vector<std::pair<const char*, std::function<void (KelvaneAudioProcessor&)>>> changes {
        { "303 distortion", [] (KelvaneAudioProcessor& p)
          { p.setDistortion303 (! p.soundModel->distortion303.load()); } },
        { "distortion voicing", [] (KelvaneAudioProcessor& p)
          { p.setDistortionVoicing (3 - p.soundModel->distortionVoicing.load()); } },
        { "303 filter", [] (KelvaneAudioProcessor& p)
          { p.setFilter303 (! p.soundModel->filter303.load()); } },
        { "303 filter version", [] (KelvaneAudioProcessor& p)
          { p.setFilter303Version (p.soundModel->filter303Version.load() % 4 + 1); } },
        { "calibration", [] (KelvaneAudioProcessor& p)
          {
              const auto moved = p.calibrationLive->cutoffLowHz.load() == 150.0f ? zarn::Calibration {} : zarn::Calibration { 150.0f, 3000.0f, 0.5f, 1.5f, 0.0f, 2.0f };
              EXPECT_EQ (p.setCalibration (moved, false), "");
          } },
    };
    return changes;
}

} // namespace

TEST_F (SilentChain, ANoteArrivingMidBlockStartsTheRestingChainOnItsSample)
{
    everyEffectOn();

    // A fresh chain is silent: it comes to rest after a few seconds.
    renderUntilRest (4.0);
    renderSeconds (0.5);
    EXPECT_TRUE (resting().soundChainRests());

    // A key in the middle of a block, and its tails through the delay.
    key (sample + 256 + 101, 45, true);
    key (sample + 256 + 101 + 4800, 45, false);
    render (512, 256);
    EXPECT_FALSE (resting().soundChainRests());
    EXPECT_EQ (lastHeard, sample);
    renderUntilRest (12.0);

    // Nothing at or above -120 dB was cut short: the delay's repeats fell
    // below it and the chain waited three seconds before it rested.
    EXPECT_GE (firstRest - lastHeard, (std::int64_t) (3 * rate));

    // Again, with blocks of another length.
    key (sample + 77, 52, true);
    key (sample + 3000, 52, false);
    render (4000, 333);
    EXPECT_GE (lastHeard, sample - 1000);
    renderUntilRest (12.0, 333);
}

TEST_F (SilentChain, TailsAtTheHighestFeedbackDieAwayBeforeTheChainRests)
{
    everyEffectOn();
    set (id::fxDelayFeedback, 0.9f);
    set (id::fxDistType, 7.0f); // crush: its hold counter runs on through the rest
    set (id::kickOn, 1.0f);
    set (id::kickDecay, 1500.0f);

    play ("asn-a.sn.an-ss.n");
    renderSeconds (2.0);
    stop();
    renderUntilRest (30.0);

    // Nothing at or above -120 dB was cut short: the chain fell silent, by
    // its own decay, and waited three seconds before it rested.
    EXPECT_GE (firstRest - lastHeard, (std::int64_t) (3 * rate));

    play ("n.a.s.n.");
    renderSeconds (1.0, 480);
    stop();
    renderSeconds (1.0, 480);
}

TEST_F (SilentChain, PedalTailsTheGateAndTheKickBehindTheBoardsRestAndWakeAlike)
{
    set ("stompOn", 1.0f);
    set ("stompSplit", 0.0f); // every slot after the filter
    set ("stompOversampling", 1.0f);
    set ("stompSlot1Type", 10.0f); // Stack
    set ("stompSlot1Drive", 0.8f);
    set ("stompSlot2Type", 2.0f); // Chainsaw
    set ("stompGate", -50.0f);
    set ("stompLimiter", 1.0f);
    set (id::kickOn, 1.0f);

    play ("a.n.s-n.a.n.s-n.");
    renderSeconds (1.5);
    stop();
    renderUntilRest (10.0);
    EXPECT_GE (firstRest - lastHeard, (std::int64_t) (3 * rate));

    // At rest the meters read silence, the same on both, and the latency the
    // host was told stays.
    EXPECT_EQ (twins[0]->stompRig->takeOutputPeakDb(), twins[1]->stompRig->takeOutputPeakDb());
    EXPECT_EQ (twins[0]->stompRig->takeOutputPeakDb(), -120.0f);
    EXPECT_FALSE (twins[0]->stompRig->isLimiting());
    EXPECT_EQ (twins[0]->getLatencySamples(), twins[1]->getLatencySamples());
    EXPECT_EQ (twins[0]->stompRig->totalLatency(), twins[1]->stompRig->totalLatency());
    EXPECT_GT (twins[0]->stompRig->totalLatency(), 0);

    key (sample + 130, 40, true);
    key (sample + 130 + 9000, 40, false);
    renderSeconds (0.5, 128);
    EXPECT_EQ (twins[0]->stompRig->takeOutputPeakDb(), twins[1]->stompRig->takeOutputPeakDb());
    EXPECT_GT (twins[1]->stompRig->takeInputPeakDb(), -120.0f);
    renderUntilRest (10.0);
}

TEST_F (SilentChain, KnobsTurnedWhileItRestsAreHeardAsWithoutTheRest)
{
    everyEffectOn();
    set (id::fxDistType, 12.0f); // muffler: its corner follows the drive
    renderUntilRest (5.0);

    // Each change wakes what it concerns; the chain then comes back to rest.
    const std::vector<std::pair<const char*, float>> turns {
        { id::cutoff, 900.0f }, { id::level, -12.0f }, { id::fxDrive, 0.2f }, { id::fxDistType, 1.0f },
        { id::eqMidGain, -9.0f }, { id::fxDelayTime, 3.0f }, { id::tempo, 90.0f }, { id::previewOn, 0.0f },
        { id::previewOn, 1.0f }, { "stompOn", 1.0f }, { "stompSlot1Type", 5.0f }, { id::fxDistMix, 0.4f },
        { id::outInvert, 1.0f }, { id::glide, 200.0f },
    };
    for (const auto& [name, value] : turns)
    {
        SCOPED_TRACE (name);
        set (name, value);
        render (256, 256);
        EXPECT_FALSE (resting().soundChainRests());
        renderUntilRest (10.0);
    }

    key (sample + 200, 48, true);
    key (sample + 4000, 50, true);
    key (sample + 9000, 48, false);
    key (sample + 9000, 50, false);
    renderSeconds (1.0, 200);
    renderUntilRest (20.0);
}

TEST_F (SilentChain, SoundModelSwitchesMadeWhileItRestsAreHeardAsWithoutTheRest)
{
    // The distortion fades in or out over 20 ms and glides to a new voicing
    // over 30 ms: a chain that missed the switch would do it at the next note.
    everyEffectOn();
    renderUntilRest (10.0, maxBlock);

    // Each switch in turn, then each again (back to where it was).
    int note = 40;
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& [name, change] : soundModelChanges())
        {
            SCOPED_TRACE (std::string (name) + (round == 0 ? "" : " back"));
            onBoth (change);
            render (maxBlock, maxBlock);
            EXPECT_FALSE (resting().soundChainRests());

            render (2 * maxBlock, maxBlock);
            key (sample + 10, note, true);
            key (sample + 4000, note, false);
            note += 2;
            renderSeconds (0.6, maxBlock);
            renderUntilRest (20.0, maxBlock);
        }
    }
    EXPECT_GT (loudest, 0.05f);
}

/** Controllers bound to the settings whose glides a chain that woke late
    would start late: the distortion (its drive, and its fade in), the EQ,
    the delay, a pedal behind the filter and the voice's cutoff. */
const std::vector<std::pair<int, const char*>>& mappedSettings()
{
    static const std::vector<std::pair<int, const char*>> bindings {
        { 20, id::fxDrive },
        { 21, id::eqMidGain },
        { 22, id::fxDelayMix },
        { 23, "stompSlot1Drive" },
        { 24, id::cutoff },
        { 25, id::fxDistOn }, // a switch: a rise through 64 toggles it
        { 26, id::fxDelayFeedback },
    };
    return bindings;
}

TEST_F (SilentChain, HostControllersMappedToParametersAreHeardAsWithoutTheRest)
{
    everyEffectOn();
    set ("stompOn", 1.0f);
    set ("stompSplit", 0.0f); // after the filter: the voice may rest
    set ("stompOversampling", 0.0f);
    set ("stompSlot1Type", 10.0f);
    mapControllers (mappedSettings());
    renderUntilRest (10.0);

    // The host's controller moves the parameter in the callback, in the
    // middle of the second block, with no notice to anyone until the pump
    // tells the host; the key that follows plays through whatever glided.
    int note = 40;
    int moves = 0;
    for (const auto& [number, name] : mappedSettings())
    {
        SCOPED_TRACE (name);
        const auto* parameter = resting().parameters.getParameter (name);
        for (const int value : { 120, 5 })
        {
            const auto before = parameter->getValue();
            hostController (sample + 256 + 77, number, value);
            render (512, 256);
            if (parameter->getValue() != before)
            {
                ++moves;
                EXPECT_FALSE (resting().soundChainRests());
            }

            render (1024, 256);
            key (sample + 10, note, true);
            key (sample + 4000, note, false);
            note = 40 + (note - 38) % 20;
            renderSeconds (0.6);
            renderUntilRest (20.0);
        }
    }
    EXPECT_EQ (moves, 13) << "a switch's controller toggles it only on a rise through 64";
    EXPECT_GT (loudest, 0.05f);
}

TEST_F (SilentChain, ChangesMadeWhileItRendersAheadOfRealTimeAreHeardAsWithoutTheRest)
{
    everyEffectOn();
    set ("stompOn", 1.0f);
    set ("stompSplit", 0.0f);
    set ("stompOversampling", 0.0f);
    set ("stompSlot1Type", 10.0f);
    mapControllers (mappedSettings());

    // A page's change and a controller input's, while the host renders
    // offline and while the callback runs faster than the clock: both are
    // stored quietly, the host hears of them only once rendering is back in
    // real time.
    const std::vector<std::pair<const char*, std::function<void (int)>>> changes {
        { "drive from the page", [this] (int turn)
          { fromPage (id::fxDrive, turn % 2 == 0 ? 0.1f : 0.9f); } },
        { "EQ from the page", [this] (int turn)
          { fromPage (id::eqMidGain, turn % 2 == 0 ? -12.0f : 9.0f); } },
        { "distortion from the page", [this] (int turn)
          { fromPage (id::fxDistOn, turn % 2 == 0 ? 0.0f : 1.0f); } },
        { "delay from the page", [this] (int turn)
          { fromPage (id::fxDelayMix, turn % 2 == 0 ? 0.8f : 0.1f); } },
        { "pedal from the page", [this] (int turn)
          { fromPage ("stompSlot1Drive", turn % 2 == 0 ? 0.1f : 0.9f); } },
        { "delay by the controller input", [this] (int turn)
          { inputController (26, turn % 2 == 0 ? 127 : 10); } },
        { "pedal by the controller input", [this] (int turn)
          { inputController (23, turn % 2 == 0 ? 100 : 0); } },
        { "cutoff by the controller input", [this] (int turn)
          { inputController (24, turn % 2 == 0 ? 20 : 110); } },
    };

    int note = 40;
    int turn = 0;
    for (const auto ahead : { Pace::offline, Pace::faster })
    {
        renderAt (ahead);
        for (const auto& [name, change] : changes)
        {
            SCOPED_TRACE (std::string (name) + (ahead == Pace::offline ? ", offline" : ", faster than the clock"));
            renderUntilRest (20.0);
            ASSERT_TRUE (aheadOfRealTime());

            change (turn);
            render (256, 256);
            EXPECT_FALSE (resting().soundChainRests());

            render (1024, 256);
            key (sample + 10, note, true);
            key (sample + 4000, note, false);
            note = 40 + (note - 38) % 20;
            renderSeconds (0.6);
        }
        ++turn; // the next pace turns each the other way
    }

    // Back in real time the pump tells the host: the chain plays on alike.
    renderAt (Pace::realTime);
    renderSeconds (1.5);
    onBoth ([] (KelvaneAudioProcessor& p)
            { p.drainControlChanges(); });
    renderUntilRest (20.0);
    EXPECT_GT (loudest, 0.05f);
}

/** A key whose attack and release both end inside one block, after a rest. */
struct ShortKey
{
    const char* name;
    int blockSize;
    bool effects;
    bool pedals;
    bool fromNotesInput; // else the block's MIDI
};

class SilentChainShortKey : public SilentChain, public ::testing::WithParamInterface<ShortKey>
{
};

TEST_P (SilentChainShortKey, IsHeardAsWithoutTheRest)
{
    const auto& c = GetParam();
    if (c.effects)
        everyEffectOn();
    if (c.pedals)
    {
        set ("stompOn", 1.0f);
        set ("stompSplit", 0.0f); // after the filter: the voice may rest
        set ("stompSlot1Type", 10.0f);
        set ("stompSlot1Drive", 0.8f);
    }
    renderUntilRest (10.0, c.blockSize);

    // The key lasts 190 samples; its release (about 2,300 samples) ends
    // inside the same block. The notes input plays at the block's start (a
    // key pressed and let go there sounds nothing): its key ends in the
    // block's MIDI.
    if (c.fromNotesInput)
    {
        notesInputKey (45, true);
        key (sample + 190, 45, false);
    }
    else
    {
        key (sample + 10, 45, true);
        key (sample + 200, 45, false);
    }
    render (c.blockSize, c.blockSize);
    EXPECT_GT (loudest, 0.05f) << "the key is heard in its block";
    EXPECT_FALSE (resting().soundChainRests());

    renderUntilRest (20.0, c.blockSize);
}

INSTANTIATE_TEST_SUITE_P (
    Blocks,
    SilentChainShortKey,
    ::testing::Values (ShortKey { "delay_blocks_of_4096", 4096, true, false, false },
                       ShortKey { "no_effects", 4096, false, false, false },
                       ShortKey { "pedals_after_the_filter", 4096, true, true, false },
                       ShortKey { "blocks_of_3000", 3000, true, false, false },
                       ShortKey { "notes_input", 4096, true, false, true }),
    [] (const ::testing::TestParamInfo<ShortKey>& c)
    { return std::string (c.param.name); });

TEST_F (SilentChain, ACampaignOfNotesKnobsAndTransportPlaysAlikeWithAndWithoutTheRest)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_CAMPAIGN_SEED", 20261216u);
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    const auto chance = [&random] (int percent) { return std::uniform_int_distribution<int> (0, 99) (random) < percent; };
    const auto pick = [&random] (int count) { return std::uniform_int_distribution<int> (0, count - 1) (random); };

    everyEffectOn();
    struct Knob
    {
        const char* name;
        std::vector<float> values;
    };
    const std::vector<Knob> knobs {
        { id::fxDistOn, { 0.0f, 1.0f } },
        { id::fxDistType, { 0.0f, 3.0f, 7.0f, 9.0f, 12.0f, 15.0f, 16.0f } },
        { id::fxDrive, { 0.1f, 0.5f, 0.95f } },
        { id::fxDistPre, { 0.0f, 1.0f } },
        { id::eqOn, { 0.0f, 1.0f } },
        { id::eqMidGain, { -12.0f, 0.0f, 9.0f } },
        { id::fxDelayOn, { 0.0f, 1.0f } },
        { id::fxDelayFeedback, { 0.2f, 0.9f } },
        { id::fxDelayTime, { 0.0f, 1.0f } },
        { id::kickOn, { 0.0f, 1.0f } },
        { id::previewOn, { 0.0f, 1.0f } },
        { id::cutoff, { 300.0f, 2000.0f } },
        { "stompOn", { 0.0f, 1.0f } },
        { "stompSplit", { 0.0f, 0.0f, 2.0f } },
        { "stompSlot1Type", { 0.0f, 7.0f, 11.0f } },
        { "stompGate", { -80.0f, -40.0f } },
    };
    const auto& modelChanges = soundModelChanges();

    // Every knob has a controller, 20 and on: continuous, a switch toggled on
    // a rise through 64.
    constexpr int firstController = 20;
    std::vector<std::pair<int, const char*>> bindings;
    for (size_t k = 0; k < knobs.size(); ++k)
        bindings.emplace_back (firstController + (int) k, knobs[k].name);
    mapControllers (bindings);

    int notes = 0, shortNotes = 0, turns = 0, switches = 0, rests = 0;
    int hostAutomation = 0, fromPages = 0, hostControllers = 0, inputControllers = 0, paceChanges = 0, pumpRuns = 0;
    bool playing = false;
    int notesInputHeld = -1;

    // A knob turned to one of its values (a switch toggled, by a controller)
    // by the host's automation, a page, the host's MIDI (in the coming
    // blocks) or the controller input.
    const auto turnKnob = [&] (int coming)
    {
        const auto k = pick ((int) knobs.size());
        const auto& knob = knobs[(size_t) k];
        const auto value = knob.values[(size_t) pick ((int) knob.values.size())];
        const auto* parameter = resting().parameters.getParameter (knob.name);
        const auto controllerValue = juce::roundToInt (parameter->convertTo0to1 (value) * 127.0f);
        switch (pick (4))
        {
            case 0:
                set (knob.name, value);
                ++hostAutomation;
                break;
            case 1:
                fromPage (knob.name, value);
                ++fromPages;
                break;
            case 2:
                hostController (sample + pick (coming), firstController + k, controllerValue);
                ++hostControllers;
                break;
            default:
                inputController (firstController + k, controllerValue);
                ++inputControllers;
                break;
        }
        ++turns;
    };
    const auto switchModel = [&]
    {
        onBoth (modelChanges[(size_t) pick ((int) modelChanges.size())].second);
        ++switches;
    };
    // A key from the block's MIDI or the notes input; a short one may start
    // and end (release included) inside one block.
    const auto pressKey = [&] (bool isShort)
    {
        const auto note = 36 + pick (24);
        if (chance (25))
        {
            // The notes input plays at the next block's start; a short key
            // ends in the block's MIDI, a long one at the next step.
            notesInputKey (note, true);
            if (isShort)
                key (sample + pick (400), note, false);
            else
                notesInputHeld = note;
        }
        else
        {
            const auto at = sample + pick (700);
            key (at, note, true);
            key (at + (isShort ? pick (400) : 200 + pick (20000)), note, false);
        }
        ++notes;
        shortNotes += isShort ? 1 : 0;
    };
    const auto switchTransport = [&]
    {
        playing = ! playing;
        if (playing)
            play ("a.n-s.n..a.sn-.");
        else
            stop();
    };

    for (int step = 0; step < 240 && ! HasFatalFailure(); ++step)
    {
        // Blocks of any length the callback takes, half of them longer than
        // a key's release.
        const auto blockSize = chance (50) ? 2048 + pick (maxBlock - 2047) : 1 + pick (maxBlock);

        if (notesInputHeld >= 0)
        {
            notesInputKey (notesInputHeld, false);
            notesInputHeld = -1;
        }

        // The callback renders in real time, offline or faster than the
        // clock; now and then the pump runs, and tells the host of quiet
        // changes once rendering is back in real time.
        if (chance (5))
        {
            renderAt ((Pace) pick (3));
            ++paceChanges;
        }
        if (chance (10))
        {
            onBoth ([] (KelvaneAudioProcessor& p)
                    { p.drainControlChanges(); });
            ++pumpRuns;
        }

        const auto blocks = 1 + pick (4);
        if (step % 10 == 9)
        {
            // Everything stops and dies away (pedals before the filter keep
            // the oscillator running through them, so they go after it), and
            // one cause wakes the resting chain.
            stop();
            playing = false;
            set ("stompSplit", 0.0f);
            renderUntilRest (20.0, blockSize);
            ++rests;
            switch (pick (6))
            {
                case 0: pressKey (true); break;
                case 1: pressKey (false); break;
                case 2: turnKnob (blockSize * blocks); break;
                case 3:
                    // A knob turned, and a key that plays through whatever
                    // it set gliding.
                    turnKnob (blockSize);
                    pressKey (chance (50));
                    break;
                case 4: switchModel(); break;
                default: switchTransport(); break;
            }
        }
        else
        {
            if (chance (10))
                turnKnob (blockSize * blocks);
            if (chance (6))
                switchModel();
            if (chance (12))
                pressKey (chance (50));
            if (chance (4))
                switchTransport();
        }

        render (blockSize * blocks, blockSize);
    }
    std::printf ("Silent chain campaign seed %u: %d notes (%d short), %d knob turns (%d by the host's automation, %d from the pages, "
                 "%d by the host's controllers, %d by the controller input), %d sound-model switches, %d rests, %d resting blocks, "
                 "%d pace changes, %.0f s rendered ahead of real time, %d pump runs\n",
                 seed, notes, shortNotes, turns, hostAutomation, fromPages, hostControllers, inputControllers, switches, rests, restingBlocks,
                 paceChanges, (double) samplesAhead / rate, pumpRuns);
}
