// Preparing audio: buffers sized for the rate and the block, a usable rate
// when the device reports none, and the pedal boards' latency reported to the
// host.

#include "ProcessorHarness.h"

using namespace kelvane::test;
using Deliverable = KelvaneAudioProcessor::Deliverable;

namespace
{
using Prepare = ProcessorTest;

// The value comes in the parameter's own units and is converted, because setValueNotifyingHost
// expects 0 to 1. A failed ASSERT leaves just this helper, which must return void for that; the
// calling test runs on, marked as failed.
void setParameter (KelvaneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

TEST_F (Prepare, BuffersFollowTheRateAndTheBlockAndARateOf0Means44100)
{
    const auto p = make();

    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (ProcessorTestAccess::delayLength (*p), 312008); // 6.5 s + 8
    EXPECT_EQ (ProcessorTestAccess::kickBufferSize (*p), 4096u);

    p->prepareToPlay (0.0, 8192);
    EXPECT_EQ (ProcessorTestAccess::delayLength (*p), 286658); // trunc (6.5 x 44100) + 8
    EXPECT_EQ (ProcessorTestAccess::kickBufferSize (*p), 8192u);

    // JUCE leaves a new buffer's samples undefined, so the zero magnitude below has to come from
    // processBlock.
    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer events;
    p->processBlock (buffer, events);
    EXPECT_EQ (buffer.getMagnitude (0, 8192), 0.0f);
    p->releaseResources();
}

TEST_F (Prepare, TheReportedLatencyIsThatOfThePedalBoardsInUse)
{
    const auto p = make();
    ASSERT_NE (p->stompRig, nullptr);
    setParameter (*p, "stompOversampling", 2.0f);

    // Prepares again after both settings, so the latency read back belongs to them.
    const auto latencyWith = [&] (bool on, int split)
    {
        setParameter (*p, "stompOn", on ? 1.0f : 0.0f);
        setParameter (*p, "stompSplit", (float) split);
        p->prepareToPlay (48000.0, 512);
        return p->getLatencySamples();
    };

    EXPECT_EQ (latencyWith (false, 3), 0);
    // One board's latency is measured, not written down as a number. Splits 0 and 6 must give this
    // value, 1 to 5 twice as much.
    const int oneBoard = latencyWith (true, 0);
    EXPECT_GT (oneBoard, 0);
    EXPECT_EQ (latencyWith (true, 6), oneBoard);
    for (int split = 1; split <= 5; ++split)
        EXPECT_EQ (latencyWith (true, split), 2 * oneBoard) << split;
}

TEST_F (Prepare, ThePlugInHasNoPedalBoardsAndNoLatency)
{
    const auto p = make (Deliverable::plugin);
    EXPECT_EQ (p->stompRig, nullptr);
    // Both parameters must exist here too, or setParameter fails the test; without a rig they add
    // no latency.
    setParameter (*p, "stompOn", 1.0f);
    setParameter (*p, "stompSplit", 3.0f);
    p->prepareToPlay (48000.0, 512);
    EXPECT_EQ (p->getLatencySamples(), 0);
    p->releaseResources();
}
} // namespace
