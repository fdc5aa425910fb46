// Values stored quietly, without a notice until the pump tells the host: a
// controller mapped on the audio thread or on the message thread, and a page
// while the host renders ahead of real time. A restored state brings back
// every saved value all the same.

#include "MessageSideHarness.h"
#include "support/Seed.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

using namespace kelvane::test;
using P = KelvaneAudioProcessor;

namespace
{
// Checks that restoring a saved state undoes parameter changes even when the host has not yet been
// told of them. The fixture binds the parameters in ids to consecutive controllers and offers
// three ways to store a value, each taking an index into ids and a controller value from 0 to 127.
// Both tests take the state and the current values together, store through these ways, restore and
// compare. The first goes through the ways in turn; the second mixes stores, saves, restores and
// pump runs at random.
class QuietStores : public MessageSideTest
{
protected:
    void SetUp() override
    {
        MessageSideTest::SetUp();
        p = makeDriven();
        p->prepareToPlay (48000.0, 256);
        zarn::MidiMap map;
        // The index k picks both parameter and controller: cutoff is at index 0 and gets
        // controller 20, tempo at index 7 gets 27.
        for (size_t k = 0; k < ids.size(); ++k)
            map.bindings.push_back ({ 0, firstController + (int) k, juce::String ("param:") + ids[k], ids[k], {}, {} });
        p->setMidiMap (map, false);
    }

    void TearDown() override
    {
        // As a member, the processor would otherwise outlive the base class's TearDown.
        p.reset();
        MessageSideTest::TearDown();
    }

    /** The host's controller, in the audio callback. */
    void fromHost (size_t k, int value)
    {
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer incoming;
        incoming.addEvent (cc (1, firstController + (int) k, value), 10);
        p->processBlock (audio, incoming);
    }

    /** The controller input's, as the pump hands it over. */
    void fromInput (size_t k, int value) { p->handleControlChange (1, 1, firstController + (int) k, value, false); }

    /** A page's, while the host renders offline. */
    void fromPageOffline (size_t k, int value)
    {
        auto* param = p->parameters.getParameter (ids[k]);
        p->setNonRealtime (true);
        // The editor call takes a plain value, so 127 becomes 1.0 and then the top of the
        // parameter's range.
        p->setParameterFromEditor (ids[k], param->convertFrom0to1 ((float) value / 127.0f));
        p->setNonRealtime (false);
    }

    std::vector<float> values()
    {
        std::vector<float> all;
        for (const auto* id : ids)
            all.push_back (plain (*p, id));
        return all;
    }

    /** The values are the saved ones, but for what the saved text and the
        normalised form round. */
    void expectValues (const std::vector<float>& saved)
    {
        const auto now = values();
        // The tolerance is relative above 1 and absolute below: a saved 12000 may be off by 0.12,
        // a saved 0.5 by 0.00001.
        for (size_t k = 0; k < ids.size(); ++k)
            EXPECT_NEAR (now[k], saved[k], 1.0e-5f * std::max (1.0f, std::abs (saved[k]))) << ids[k];
    }

    static constexpr int firstController = 20;
    const std::vector<const char*> ids { "cutoff", "fxDrive", "eqMidGain", "fxDistOn", "fxDelayTime", "stompSlot1Drive", "stompSlot1Type", "tempo" };
    std::unique_ptr<P> p;
};
} // namespace

TEST_F (QuietStores, ARestoreBringsBackEveryValueStoredQuietlySinceTheSave)
{
    const std::vector<std::pair<const char*, std::function<void (size_t, int)>>> ways {
        { "the host's controller", [this] (size_t k, int v)
          { fromHost (k, v); } },
        { "the controller input", [this] (size_t k, int v)
          { fromInput (k, v); } },
        { "a page while the host renders offline", [this] (size_t k, int v)
          { fromPageOffline (k, v); } },
    };

    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    const auto before = values();

    // Each way starts from the saved values, because the round before it ended with a restore.
    for (const auto& [name, store] : ways)
    {
        SCOPED_TRACE (name);
        for (size_t k = 0; k < ids.size(); ++k)
            store (k, 127);
        // Without this, a way that stored nothing would pass the comparison below. One changed
        // value is enough.
        ASSERT_NE (values(), before);

        p->setStateInformation (saved.getData(), (int) saved.getSize());
        expectValues (before);
    }
}

TEST_F (QuietStores, RandomQuietStoresSavesAndRestoresGiveBackWhatWasSaved)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_QUIET_STORES_SEED", 20260413u);
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    const auto pick = [&random] (int count)
    { return std::uniform_int_distribution<int> (0, count - 1) (random); };

    // A restore may be drawn first, so a save must exist before the loop; saves therefore starts
    // at 1.
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    auto expected = values();
    int stores = 0, saves = 1, restores = 0;
    for (int step = 0; step < 400 && ! HasFailure(); ++step)
    {
        // Five of the eight draws, 3 to 7, are stores, so about 250 of the 400 steps.
        switch (pick (8))
        {
            case 0:
                p->getStateInformation (saved);
                expected = values();
                ++saves;
                break;
            case 1:
            {
                // expected stays as it was at the save, so rounding cannot build up over repeated
                // restores.
                p->setStateInformation (saved.getData(), (int) saved.getSize());
                SCOPED_TRACE ("step " + std::to_string (step));
                expectValues (expected);
                ++restores;
                break;
            }
            case 2:
                // Run at random, this lets restores meet both pending and already delivered
                // notices.
                p->drainControlChanges(); // the pump tells the host
                break;
            default:
            {
                const auto k = (size_t) pick ((int) ids.size());
                const auto v = pick (128);
                switch (pick (3))
                {
                    case 0:
                        fromHost (k, v);
                        break;
                    case 1:
                        fromInput (k, v);
                        break;
                    default:
                        fromPageOffline (k, v);
                        break;
                }
                ++stores;
                break;
            }
        }
    }
    std::printf ("Quiet stores seed %u: %d stores, %d saves, %d restores\n", seed, stores, saves, restores);
}
