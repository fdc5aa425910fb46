/*
 * Tests the rack of six pedal slots that is controlled through plug-in parameters, numbered as
 * rows. A split divides the slots between two boards, one run as an insert before the
 * synthesiser's filter and one after it. Values reach the boards through writeSettings, while
 * split, oversampling and the on switch also set the latency and are applied by prepare, or during
 * play by followSwitches behind a fade. So a test sets its rows first, then calls prepare, then
 * writeSettings, and reads the result.
 */
#include "ParamHost.h"
#include "StompHarness.h"

#include "engine/stomp/Rig.h"

#include <gtest/gtest.h>

using kelvane::test::ParamHost;

namespace
{
/** Counts the gestures hosts see. */
struct GestureCount final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    int changes = 0, begins = 0, ends = 0;
};

// Slots take five rows each, 0 to 29, with the pedal id in the first. Settings of the whole rack
// follow, and 39 is the last row.
constexpr int rowOn = 38;
constexpr int rowSplit = 39;
constexpr int rowOversampling = 37;

/** Puts pedals A, B, C (ids 1, 2, 3) with telling knobs into slots 0-2. */
void fillThreeSlots (stomp::Rig& rig)
{
    // Slot 1, for example, gets pedal 2 with 0.2 and -2. The knobs thus name the pedal they belong
    // to, wherever it is moved later.
    for (int slot = 0; slot < 3; ++slot)
    {
        rig.setValue (5 * slot, (float) (slot + 1));
        rig.setValue (5 * slot + 2, 0.1f * (float) (slot + 1));
        rig.setValue (5 * slot + 4, -(float) (slot + 1));
    }
}

std::vector<int> pedalsOf (const stomp::Rig& rig)
{
    std::vector<int> ids;
    for (int slot = 0; slot < 6; ++slot)
        ids.push_back (rig.getPedal (slot));
    return ids;
}
} // namespace

TEST (Rig, PuttingAPedalInSwitchesThePedalsOn)
{
    ParamHost host;
    stomp::Rig rig (host.state);
    GestureCount gestures;
    host.addListener (&gestures);

    ASSERT_EQ (rig.getValue (rowOn), 0.0f);
    rig.setPedal (2, 0);
    EXPECT_EQ (rig.getValue (rowOn), 0.0f) << "emptying a slot does not";
    rig.setPedal (2, 5);
    EXPECT_EQ (rig.getPedal (2), 5);
    EXPECT_EQ (rig.getValue (rowOn), 1.0f);
    // One gesture for emptying the slot and two for filling it, the pedal and the on switch. Hosts
    // need a matching end for each begin.
    EXPECT_EQ (gestures.begins, 3);
    EXPECT_EQ (gestures.ends, 3);

    // Out of range: nothing changes, nothing reads.
    rig.setPedal (6, 4);
    rig.setValue (40, 1.0f);
    EXPECT_EQ (gestures.begins, 3);
    EXPECT_EQ (rig.getParam (-1), nullptr);
    EXPECT_EQ (rig.getValue (40), 0.0f);
    EXPECT_EQ (rig.getPedal (7), 0);
    // The counter is declared after the host and so destroyed before it. Left registered, it would
    // leave the host with a dangling pointer.
    host.removeListener (&gestures);
}

TEST (Rig, SwapAndMoveSlots)
{
    struct Case
    {
        const char* what;
        std::function<void (stomp::Rig&)> act;
        std::vector<int> pedals;
    };
    // A move takes the pedal out, closes the gap and puts it in at the target: from 1, 2, 3, 0, 0,
    // 0, moving slot 1 to 5 gives 1, 3, 0, 0, 0, 2. A swap touches two slots only. Equal or
    // out-of-range slots leave the order alone.
    const Case cases[] = {
        { "move 0 to 2", [] (stomp::Rig& r)
          { r.moveSlot (0, 2); },
          { 2, 3, 1, 0, 0, 0 } },
        { "move 2 to 0", [] (stomp::Rig& r)
          { r.moveSlot (2, 0); },
          { 3, 1, 2, 0, 0, 0 } },
        { "move 1 to 5", [] (stomp::Rig& r)
          { r.moveSlot (1, 5); },
          { 1, 3, 0, 0, 0, 2 } },
        { "swap 0 and 4", [] (stomp::Rig& r)
          { r.swapSlots (0, 4); },
          { 0, 2, 3, 0, 1, 0 } },
        { "swap 3 and 3", [] (stomp::Rig& r)
          { r.swapSlots (3, 3); },
          { 1, 2, 3, 0, 0, 0 } },
        { "swap 1 and 6", [] (stomp::Rig& r)
          { r.swapSlots (1, 6); },
          { 1, 2, 3, 0, 0, 0 } },
        { "move -1 to 2", [] (stomp::Rig& r)
          { r.moveSlot (-1, 2); },
          { 1, 2, 3, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // A new host for each case, so that the moves do not build on one another.
        ParamHost host;
        stomp::Rig rig (host.state);
        fillThreeSlots (rig);
        c.act (rig);
        EXPECT_EQ (pedalsOf (rig), c.pedals) << c.what;
        // A slot's knobs travel with its pedal.
        for (int slot = 0; slot < 6; ++slot)
        {
            const auto id = rig.getPedal (slot);
            if (id > 0)
            {
                EXPECT_NEAR (rig.getValue (5 * slot + 2), 0.1f * (float) id, 1e-6f) << c.what;
                EXPECT_NEAR (rig.getValue (5 * slot + 4), -(float) id, 1e-5f) << c.what;
            }
        }
    }
}

TEST (Rig, LatencyFollowsTheParameters)
{
    ParamHost host;
    stomp::Rig rig (host.state);
    EXPECT_EQ (rig.latencyMs(), 0.0) << "not prepared";
    rig.prepare (48000.0);

    // A separate board supplies the expected latency, so no sample count is written into the test.
    stomp::dsp::Board board;
    board.prepare (48000.0, 2);
    const auto l = board.latencyFor (2);
    ASSERT_GT (l, 0);

    EXPECT_EQ (rig.latencyMs(), 0.0) << "pedals off";
    rig.setValue (rowOn, 1.0f);
    rig.setValue (rowOversampling, 2.0f);
    rig.setValue (rowSplit, 3.0f);
    // With split 3 both boards have slots and their latencies add up. With split 6 or 0 one board
    // has all six slots and the other drops out, so the latency counts once.
    EXPECT_DOUBLE_EQ (rig.latencyMs(), 2 * l * 1000.0 / 48000.0);
    rig.setValue (rowSplit, 6.0f);
    EXPECT_DOUBLE_EQ (rig.latencyMs(), l * 1000.0 / 48000.0);
    rig.setValue (rowSplit, 0.0f);
    EXPECT_DOUBLE_EQ (rig.latencyMs(), l * 1000.0 / 48000.0);
    rig.setValue (rowOversampling, 0.0f);
    EXPECT_EQ (rig.latencyMs(), 0.0);

    // The audio side keeps what prepare applied until it follows the change.
    EXPECT_EQ (rig.totalLatency(), 0);
}

TEST (Rig, SettingsSplitTheSlotsAndPutTheGainsAtTheEnds)
{
    ParamHost host;
    stomp::Rig rig (host.state);
    for (int slot = 0; slot < 6; ++slot)
        rig.setValue (5 * slot, (float) (slot + 1));
    rig.setValue (30, 6.0f); // input
    rig.setValue (31, -3.0f); // output
    rig.setValue (35, 1.0f); // limiter
    rig.setValue (rowOn, 1.0f);
    rig.setValue (rowSplit, 2.0f);
    rig.setValue (rowOversampling, 1.0f);
    rig.prepare (48000.0);
    rig.writeSettings();

    const auto& before = rig.settingsBefore();
    const auto& after = rig.settingsAfter();
    // Slots keep their index on both boards, and those belonging to the other board read as empty.
    const std::vector<int> beforeIds { 1, 2, 0, 0, 0, 0 }, afterIds { 0, 0, 3, 4, 5, 6 };
    for (size_t k = 0; k < 6; ++k)
    {
        EXPECT_EQ (before.slots[k].pedal, beforeIds[k]);
        EXPECT_EQ (after.slots[k].pedal, afterIds[k]);
    }
    // The input gain acts once at the start of the chain, the output gain and limiter once at its
    // end. On both boards they would count twice.
    EXPECT_EQ (before.inputDb, 6.0f);
    EXPECT_EQ (before.outputDb, 0.0f);
    EXPECT_FALSE (before.limiter);
    EXPECT_EQ (after.inputDb, 0.0f);
    EXPECT_EQ (after.outputDb, -3.0f);
    EXPECT_TRUE (after.limiter);
    EXPECT_EQ (before.oversampling, 1);
    EXPECT_TRUE (rig.wantsInsert());

    // Every slot before the filter: the first board is the whole chain.
    rig.setValue (rowSplit, 6.0f);
    // Prepare applies the new split at once, without the fade needed during play.
    rig.prepare (48000.0);
    rig.writeSettings();
    EXPECT_EQ (rig.settingsBefore().outputDb, -3.0f);
    EXPECT_TRUE (rig.settingsBefore().limiter);
    EXPECT_EQ (rig.latencySamples(), rig.totalLatency());
}

TEST (Rig, AValueStoredWithoutANoticeReachesTheBoardsAtOnce)
{
    // A controller mapped on the audio thread stores the value and tells the
    // host only later: the boards play it from the next block, as the rest
    // of the chain does.
    ParamHost host;
    stomp::Rig rig (host.state);
    rig.setValue (0, 10.0f);
    rig.setValue (rowOn, 1.0f);
    rig.prepare (48000.0);

    auto& drive = host.param ("stompSlot1Drive");
    // setValue on the parameter takes a value from 0 to 1 and, unlike setValueNotifyingHost, does
    // not tell listeners. The rig therefore has to read the stored value itself.
    drive.setValue (drive.convertTo0to1 (0.25f));
    auto& split = host.param ("stompSplit");
    split.setValue (split.convertTo0to1 (3.0f));
    rig.writeSettings();
    // Slot 0 is still on the second board because the new split has been stored but not applied.
    // The drive needs no such switch and is there at once.
    EXPECT_FLOAT_EQ (rig.settingsAfter().slots[0].drive, 0.25f);
    EXPECT_EQ (rig.readSwitches().split, 3);
}

// A change of split or oversampling while playing: 5 ms out, applied, 5 ms in.
TEST (Rig, SwitchChangesFadeOutApplyAndFadeIn)
{
    ParamHost host;
    stomp::Rig rig (host.state);
    rig.setValue (rowOn, 1.0f);
    rig.setValue (rowOversampling, 1.0f);
    rig.prepare (48000.0);
    const auto l2 = rig.totalLatency();
    EXPECT_GT (l2, 0);

    rig.setValue (rowSplit, 3.0f);
    std::vector<float> gains;
    bool detached = false;
    int appliedAt = -1;
    for (int block = 0; block < 40; ++block)
    {
        // Called before the fade of the same block. It returns true on the block where the new
        // switches take effect, and the sample position is noted then.
        if (rig.followSwitches())
        {
            detached = true;
            appliedAt = (int) gains.size();
        }
        // A block of ones comes out as the fade gain itself.
        std::vector<float> ones (32, 1.0f);
        rig.applyFade (ones.data(), nullptr, 32);
        gains.insert (gains.end(), ones.begin(), ones.end());
    }
    ASSERT_TRUE (detached);
    EXPECT_EQ (rig.appliedSwitches().split, 3);
    EXPECT_EQ (rig.totalLatency(), 2 * l2);

    // Out over 240 samples to silence, applied on the next block, in over 240.
    EXPECT_NEAR (gains[119], 0.5f, 0.01f);
    EXPECT_LT (gains[239], 1e-5f);
    EXPECT_EQ (gains[245], 0.0f);
    // The fade out ends at sample 240, inside the eighth block of 32. The next block starts at
    // 256, and the 16 samples between are silent. The fade in then ends at 256 + 240 = 496.
    EXPECT_EQ (appliedAt, 256);
    EXPECT_NEAR (gains[(size_t) appliedAt + 119], 0.5f, 0.01f);
    EXPECT_EQ (gains[(size_t) appliedAt + 240], 1.0f);
    EXPECT_EQ (gains.back(), 1.0f);

    // The kick waits for the voice behind both boards.
    std::vector<float> kick (1024, 0.0f);
    kick[10] = 1.0f;
    // A single impulse shows both the delay and that the kick is otherwise untouched: one sample
    // of 1, moved by twice the latency of one board, and 1023 zeros.
    rig.alignKick (kick.data(), 1024);
    EXPECT_EQ (kick[(size_t) (10 + 2 * l2)], 1.0f);
    EXPECT_EQ (std::count (kick.begin(), kick.end(), 0.0f), 1023);
}

// The insert runs the slots before the filter on the voice's signal, meters
// it, and reports the board's latency; the output meter and the limiting
// flag belong to the board that ends the chain.
TEST (Rig, InsertAndAfterPassMeterTheirEnds)
{
    ParamHost host;
    stomp::Rig rig (host.state);
    rig.setValue (0, 1.0f); // Rodent before the filter
    rig.setValue (5, 13.0f); // Push after it
    rig.setValue (7, 1.0f); // at full drive
    rig.setValue (30, 12.0f); // input +12 dB
    rig.setValue (rowSplit, 1.0f);
    rig.setValue (rowOn, 1.0f);
    rig.setValue (rowOversampling, 2.0f);
    rig.prepare (48000.0);
    rig.writeSettings();
    // Both boards are in use with equal latency. The insert reports its own half, which is the
    // part the voice's envelopes must wait for.
    EXPECT_EQ (rig.latencySamples(), rig.totalLatency() / 2);

    // -120 dB stands for nothing measured. Taking a peak resets the meter, as the second reading
    // further down shows.
    EXPECT_EQ (rig.takeInputPeakDb(), -120.0f);
    auto voice = kelvane::test::sine (220.0, 0.5, 4800);
    for (size_t start = 0; start < voice.size(); start += 480)
    {
        // Both calls work in place, so the second board gets what the first one made of the same
        // block.
        rig.process (voice.data() + start, 480);
        rig.processAfter (voice.data() + start, 480);
    }
    EXPECT_TRUE (std::all_of (voice.begin(), voice.end(), [] (float v)
                              { return std::isfinite (v); }));
    // The meter reads after the input gain: a sine of 0.5 peaks at -6.02 dB, and 12 dB more gives
    // 5.98 dB.
    EXPECT_NEAR (rig.takeInputPeakDb(), 20.0f * std::log10 (0.5f) + 12.0f, 0.1f);
    EXPECT_EQ (rig.takeInputPeakDb(), -120.0f) << "taken";
    EXPECT_GT (rig.takeOutputPeakDb(), -0.31f);
    EXPECT_TRUE (rig.isLimiting());
}
