/*
 * Pins down what a newly made session holds and what copying one shares. The reader falls back on
 * these defaults for parts that a saved tree lacks, so changing one also changes how such trees
 * load.
 */
#include "state/SessionState.h"
#include "state/SessionIds.h"

#include <gtest/gtest.h>

using zarn::SessionState;

TEST (SessionState, NewSessionHasTheDocumentedDefaults)
{
    const SessionState s;

    // Stops the test here if the list is empty, as the next line reads its first entry.
    ASSERT_EQ (s.clockTargets.size(), 1u);
    EXPECT_EQ (s.clockTargets[0], (SessionState::ClockTarget { "@td3", "TD-3-MO midi out" }));

    const zarn::Calibration wide { 30.0f, 12000.0f, 0.0f, 5.0f, 0.0f, 2.0f };
    EXPECT_EQ (s.calibration, wide);
    EXPECT_FALSE (s.calibrationDecidedFor.has_value());
    EXPECT_EQ (s.presetName, "Init");
    EXPECT_EQ (s.presetKind, 2);

    ASSERT_TRUE (s.pattern.location.has_value());
    EXPECT_EQ (*s.pattern.location, (zarn::domain::Location { 0, 0 }));
    for (const auto& step : s.pattern.steps)
        EXPECT_EQ (step, (zarn::domain::Step { 24, false, false, false, true }));

    for (int slot = 0; slot < SessionState::numSlots; ++slot)
    {
        const auto& m = s.memory[(size_t) slot];
        ASSERT_TRUE (m.location.has_value());
        // For example, slot 37 belongs at group 2, pattern 5.
        EXPECT_EQ (*m.location, (zarn::domain::Location { slot / 16, slot % 16 })) << "slot " << slot;
        EXPECT_EQ (m.steps, s.pattern.steps);
        EXPECT_EQ (s.octaves[(size_t) slot], zarn::domain::unsetBands());
        EXPECT_FALSE (s.used[(size_t) slot]);
    }
    EXPECT_FALSE (s.parameters.isValid());
}

TEST (SessionState, CopiesShareTheParameterTreeUntilANewOneIsAssigned)
{
    SessionState original;
    original.parameters = juce::ValueTree (zarn::ids::parameters);

    SessionState copy = original;
    // A ValueTree is a handle to shared data, so copying the session copies only the handle. Code
    // that wants separate parameters has to assign a createCopy, as below.
    copy.parameters.setProperty ("touched", 1, nullptr);
    EXPECT_TRUE (original.parameters.hasProperty ("touched"));

    copy.parameters = original.parameters.createCopy();
    copy.parameters.setProperty ("onlyInCopy", 1, nullptr);
    EXPECT_FALSE (original.parameters.hasProperty ("onlyInCopy"));
}
