// The preview chain at rest. Once nothing has sounded for a while (the voice
// idle, the tails of the distortion, EQ, delay, kick and pedals below
// hearing), the callback leaves the chain's work out until a note, the
// transport or a setting needs it again. Two processors are fed alike, one
// that rests and one that works on through the silence: what they play must
// be the same, block after block, but for what the resting one's filters keep
// of tails far below hearing.

#include "ProcessorHarness.h"

#include "engine/ParamIds.h"
#include "engine/SeqHarness.h"
#include "engine/Silence.h"
#include "engine/stomp/Rig.h"

#include <cstdlib>
#include <map>
#include <random>

using namespace kelvane::test;
namespace id = zarn::params::id;

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 1024;

// How far the two may differ: what is left in the filters when the chain
// comes to rest, 3 s after it fell below -120 dB, is far below -100 dB.
constexpr float unheard = 1.0e-5f;

unsigned campaignSeed()
{
    if (const char* text = std::getenv ("KELVANE_CAMPAIGN_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return 20261216u;
}

class SilentChain : public ProcessorTest
{
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        for (auto& p : twins)
        {
            p = make();
            p->prepareToPlay (rate, maxBlock);
        }
        twins[1]->restOnSilence (false);
    }

    void TearDown() override
    {
        std::printf ("Largest difference with and without the rest: %g (last heard %lld, rendered %lld)\n", (double) largestDifference, (long long) lastHeard, (long long) sample);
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

    /** A key of the incoming MIDI at an absolute sample. */
    void key (std::int64_t at, int note, bool down)
    {
        incoming.emplace (at, down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note));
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

            const auto loudest = buffers[0].getMagnitude (0, 0, length);
            if (loudest >= zarn::audio::inaudibleLevel)
                lastHeard = sample + length;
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
            sample += length;
            done += length;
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

    std::array<std::unique_ptr<KelvaneAudioProcessor>, 2> twins;
    std::multimap<std::int64_t, juce::MidiMessage> incoming;
    std::int64_t sample = 0;
    std::int64_t lastHeard = -1; // after the last block with a sample at or above the inaudible level
    std::int64_t firstRest = -1; // where the current rest began (-1: not resting)
    int restingBlocks = 0;
    float largestDifference = 0.0f;
};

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

TEST_F (SilentChain, ACampaignOfNotesKnobsAndTransportPlaysAlikeWithAndWithoutTheRest)
{
    const auto seed = campaignSeed();
    std::printf ("Silent chain campaign seed: %u\n", seed);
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

    int notes = 0, turns = 0, rests = 0;
    bool playing = false;
    for (int step = 0; step < 240 && ! HasFatalFailure(); ++step)
    {
        if (step % 60 == 59)
        {
            // Everything stops and dies away (pedals before the filter keep
            // the oscillator running through them, so they go after it).
            stop();
            playing = false;
            set ("stompSplit", 0.0f);
            renderUntilRest (20.0, 1 + pick (maxBlock));
            ++rests;
            continue;
        }

        if (chance (10))
        {
            const auto& knob = knobs[(size_t) pick ((int) knobs.size())];
            set (knob.name, knob.values[(size_t) pick ((int) knob.values.size())]);
            ++turns;
        }
        if (chance (8))
        {
            const auto at = sample + pick (700);
            const auto note = 36 + pick (24);
            key (at, note, true);
            key (at + 200 + pick (20000), note, false);
            ++notes;
        }
        if (chance (4))
        {
            playing = ! playing;
            if (playing)
                play ("a.n-s.n..a.sn-.");
            else
                stop();
        }

        const auto blockSize = 1 + pick (maxBlock);
        render (blockSize * (1 + pick (8)), blockSize);
    }
    std::printf ("Silent chain campaign seed %u: %d notes, %d knob turns, %d rests, %d resting blocks\n", seed, notes, turns, rests, restingBlocks);
}
