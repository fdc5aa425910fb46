/*
 * Pins the 303 filter's cutoff laws: first how the versions relate to one another, then the
 * constants they reduce to with the knobs closed.
 */
#include "engine/PreviewEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using zarn::audio::PreviewEngine;

TEST (Filter303Law, VersionsDifferAndFiveActsAsFour)
{
    const PreviewEngine::Calibration303 c;
    // The knobs stay fixed away from zero, so the version is the only thing that can change the
    // result.
    const auto at = [&] (int version) { return PreviewEngine::cutoff303v2 (0.4f, 0.6f, 0.5f, 0.3f, 0.7f, c, version); };

    const auto v1 = PreviewEngine::cutoff303v1 (0.4f, 0.6f, 0.5f, 0.3f, 0.7f, c);
    EXPECT_NE (v1, at (2));
    EXPECT_NE (at (2), at (3));
    EXPECT_NE (at (3), at (4));
    EXPECT_EQ (at (5), at (4));
    // Compares addresses: 7 must select the very object knobsV4, not an equal copy.
    EXPECT_EQ (&PreviewEngine::knobsFor (7), &PreviewEngine::knobsV4);
}

TEST (Filter303Law, ClosedKnobsUnderTheDefaultCalibration)
{
    // With everything but the cutoff at zero and the calibration at 250-2500
    // Hz, the laws reduce to their constants.
    const PreviewEngine::Calibration303 c;
    // About 186 + 103 = 289 Hz.
    EXPECT_NEAR (PreviewEngine::cutoff303v1 (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c), std::exp (5.226f) + 103.0f, 1.0e-3f);
    EXPECT_NEAR (PreviewEngine::cutoff303v1 (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c), std::exp (6.93f) + 103.0f, 1.0e-2f);
    EXPECT_NEAR (PreviewEngine::cutoff303v2 (1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c, 2), std::exp (6.825f) + 103.0f, 1.0e-2f);

    // Resonance pulls the cutoff down by 2^(-0.259 J); full resonance gives J = 1.
    const auto open = PreviewEngine::cutoff303v2 (0.5f, 0.0f, 0.0f, 0.0f, 0.0f, c, 2);
    // The cutoff knob matches the open case, so the ratio leaves just the resonance factor, about
    // 0.836.
    const auto resonant = PreviewEngine::cutoff303v2 (0.5f, 0.0f, 0.0f, 0.0f, 1.0f, c, 2);
    EXPECT_NEAR (resonant / open, std::exp2 (-0.259f), 1.0e-5f);
    EXPECT_FLOAT_EQ (PreviewEngine::shapedResonance (0.0f, 3.0f), 0.0f);
    EXPECT_NEAR (PreviewEngine::shapedResonance (1.0f, -2.524f), 1.0f, 1.0e-6f);
}
