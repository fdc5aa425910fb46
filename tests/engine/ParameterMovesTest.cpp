// Every host parameter counts the changes of its value, whichever way the
// value was stored and whether or not anyone was told: the resting preview
// chain wakes on that count alone.

#include "ParamHost.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

using kelvane::test::ParamHost;

namespace
{
std::uint32_t movesOf (const ParamHost& host)
{
    return host.moves->moves.load();
}

/** A normalised value the parameter does not hold now, and that it keeps as
    it is given (a switch holds what it is given, the others a real value
    whose normalised form can round). */
float anotherValue (const juce::RangedAudioParameter& p)
{
    const auto now = p.convertFrom0to1 (p.getValue());
    const auto& range = p.getNormalisableRange();
    const auto other = now > (range.start + range.end) / 2.0f ? range.start : range.end;
    return p.convertTo0to1 (other);
}

/** A way a value reaches a parameter. */
struct Way
{
    const char* name;
    std::function<void (ParamHost&, juce::RangedAudioParameter&, float)> store;
};

const std::vector<Way>& ways()
{
    static const std::vector<Way> all {
        // A controller mapped on the audio thread or the message thread, and
        // a page while the host renders ahead of real time: nobody is told.
        { "quietly", [] (ParamHost&, juce::RangedAudioParameter& p, float v)
          { p.setValue (v); } },
        // A page's gesture, a preset, the pedalboard.
        { "telling the host", [] (ParamHost&, juce::RangedAudioParameter& p, float v)
          { p.setValueNotifyingHost (v); } },
        // A host's automation: the wrappers store, then tell the listeners.
        { "from the host", [] (ParamHost&, juce::RangedAudioParameter& p, float v)
          {
              p.setValue (v);
              p.sendValueChangedMessageToListeners (v);
          } },
        // A restored session.
        { "in a restored state", [] (ParamHost& host, juce::RangedAudioParameter& p, float v)
          {
              auto tree = host.state.copyState();
              tree.getChildWithProperty ("id", p.paramID).setProperty ("value", p.convertFrom0to1 (v), nullptr);
              host.state.replaceState (tree);
          } },
    };
    return all;
}
} // namespace

TEST (ParameterMoves, EveryParameterCountsAChangeOfItsValueWhicheverWayItCame)
{
    for (const auto& way : ways())
    {
        SCOPED_TRACE (way.name);
        ParamHost host;
        ASSERT_EQ (host.getParameters().size(), 85);
        for (auto* base : host.getParameters())
        {
            auto& p = *dynamic_cast<juce::RangedAudioParameter*> (base);
            SCOPED_TRACE (p.paramID.toStdString());
            const auto value = anotherValue (p);

            const auto before = movesOf (host);
            way.store (host, p, value);
            EXPECT_EQ (movesOf (host), before + 1);

            // The value it holds again: nothing changed, nothing counts.
            way.store (host, p, p.getValue());
            EXPECT_EQ (movesOf (host), before + 1);
        }
    }
}

TEST (ParameterMoves, StoresRacingOnTwoThreadsLeaveTheCountInStepWithTheValue)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_PARAMETER_MOVES_SEED", 20260412u);
    SCOPED_TRACE ("seed " + std::to_string (seed));

    // A controller on the audio thread and a page on the message thread move
    // the same few parameters at once.
    ParamHost host;
    std::vector<juce::RangedAudioParameter*> shared;
    for (const auto* id : { "cutoff", "fxDistOn", "fxDelayTime", "stompSlot1Type", "stompSlot1Drive" })
        shared.push_back (&host.param (id));

    const auto race = [&] (unsigned threadSeed, bool tell)
    {
        std::mt19937 random (threadSeed);
        for (int i = 0; i < 20000; ++i)
        {
            auto* p = shared[(size_t) std::uniform_int_distribution<int> (0, (int) shared.size() - 1) (random)];
            const auto v = (float) std::uniform_int_distribution<int> (0, 4) (random) / 4.0f;
            if (tell)
                p->setValueNotifyingHost (v);
            else
                p->setValue (v);
        }
    };
    std::thread audio (race, seed, false);
    race (seed + 1, true);
    audio.join();
    EXPECT_GT (movesOf (host), 0u);

    // Whatever the order of the stores, the count knows the value in force:
    // storing it again counts nothing, another value counts once.
    for (auto* p : shared)
    {
        SCOPED_TRACE (p->paramID.toStdString());
        const auto before = movesOf (host);
        p->setValue (p->getValue());
        EXPECT_EQ (movesOf (host), before);
        p->setValue (anotherValue (*p));
        EXPECT_EQ (movesOf (host), before + 1);
    }
}
