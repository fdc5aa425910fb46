// The 303 filter model's cutoff laws: pure functions of their arguments and
// the constant knob records, safe on any thread.

#include "engine/PreviewEngine.h"

#include <algorithm>
#include <cmath>

namespace zarn::audio
{
namespace
{
float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

// How many octaves the envelope may open at an env-mod position; shared by
// every version.
float envOctaves (const PreviewEngine::Calibration303& c, float envMod) noexcept
{
    // The divisor runs from 0.5 at env mod 0 to 3.0 at 1, so it cannot reach zero for the clamped
    // positions the callers pass. The lower bound of 0 keeps a calibration with negative octaves
    // from turning the envelope's sweep downwards.
    return std::max (0.0f, c.envLowOct + (c.envHighOct - c.envLowOct) * envMod) / (2.5f * envMod + 0.5f);
}
} // namespace

// Versions other than 2 and 3, unknown numbers included, get the version 4 record.
const PreviewEngine::Knobs303& PreviewEngine::knobsFor (int version) noexcept
{
    if (version == 2)
        return knobsV2;
    if (version == 3)
        return knobsV3;
    return knobsV4;
}

// Bends the resonance knob while keeping 0 at 0 and 1 at 1. The first step applies an exponential
// with the given curve, the second undoes one with curve 3. A curve of 3 therefore returns the
// knob unchanged, and a curve of 6 lifts 0.5 to about 0.785. The curve must not be 0, which would
// divide zero by zero.
float PreviewEngine::shapedResonance (float resonance, float curve) noexcept
{
    const auto r = clamp01 (resonance);
    const auto s = clamp01 ((1.0f - std::exp (-curve * r)) / (1.0f - std::exp (-curve)));
    const auto e3 = std::exp (-3.0f);
    return clamp01 (-std::log (1.0f - (1.0f - e3) * s) / 3.0f);
}

float PreviewEngine::CutoffTerms::at (float envelope, float accentSweep) const noexcept
{
    // The envelope works in natural-log units and the accent in octaves. The 103 is added after
    // both, so an accent of one octave doubles only the exponential part, while resonanceScale
    // scales the whole sum.
    return (std::exp (base + envelope * depth) * std::exp2 (accentOctaves * accentSweep) + 103.0f) * resonanceScale;
}

// Gathers what depends only on the knobs, so one set of terms can serve many envelope and accent
// values through at().
PreviewEngine::CutoffTerms PreviewEngine::cutoff303v2Terms (float cutoffKnob,
                                                            float envModKnob,
                                                            float resonance,
                                                            const Calibration303& calibration,
                                                            int version) noexcept
{
    const auto& k = knobsFor (version);
    const auto a = clamp01 (cutoffKnob);
    const auto b = clamp01 (envModKnob);
    const auto r = clamp01 (resonance);

    // A normalised exponential from 0 to 1: with a curve of 2, a knob at 0.5 gives about 0.269.
    // Near a curve of 0 the quotient approaches 0/0, so its limit, the plain knob position, is
    // used.
    const auto t = std::abs (k.envModCurve) < 1.0e-4f
                       ? b
                       : (std::exp (k.envModCurve * b) - 1.0f) / (std::exp (k.envModCurve) - 1.0f);
    const auto q = 0.474f * a + 0.333f;
    // With depthScalesAll, env mod at 0 removes the envelope entirely. Otherwise the part that
    // follows the cutoff knob remains.
    const auto depth = k.depthScalesAll ? (k.depthCutoffScale * q + k.envDepth) * t
                                        : k.depthCutoffScale * q + k.envDepth * t;
    const auto o = envOctaves (calibration, b);

    CutoffTerms terms;
    // The two logarithms vanish at 250 and 2500 Hz, so they add only the calibration's departure
    // from those values. A low end of 500 Hz raises the base by one octave at knob 0, fading out
    // towards knob 1.
    terms.base = std::log (calibration.cutoffLowHz / 250.0f) * (1.0f - a)
                 + std::log (calibration.cutoffHighHz / 2500.0f) * a
                 + 2.101f * a + 4.724f - k.envModDrop * t * o;
    terms.depth = depth * o;
    // Resonance moves the accent from a quarter of the way between the low and scaled high octaves
    // to the high end. With 0 and 2 octaves and a scale of 1, that is 0.5 to 2.
    terms.accentOctaves = (0.75f * r + 0.25f) * (k.accentHighScale * calibration.accentHighOct - calibration.accentLowOct)
                          + calibration.accentLowOct;
    terms.shapedResonance = shapedResonance (r, k.resonanceCurve);
    // Uses the shaped resonance, not the knob: at full resonance the cutoff falls to about 0.836
    // of its value.
    terms.resonanceScale = std::exp2 (-0.259f * terms.shapedResonance);
    return terms;
}

float PreviewEngine::cutoff303v2 (float cutoffKnob,
                                  float envModKnob,
                                  float envelope,
                                  float accentSweep,
                                  float resonance,
                                  const Calibration303& calibration,
                                  int version) noexcept
{
    return cutoff303v2Terms (cutoffKnob, envModKnob, resonance, calibration, version).at (envelope, accentSweep);
}

// Unlike cutoff303v2Terms, this takes env mod linearly and has its constants built in, not read
// from a knob record.
PreviewEngine::CutoffTerms PreviewEngine::cutoff303v1Terms (float cutoffPosition,
                                                            float envMod,
                                                            float resonance,
                                                            const Calibration303& calibration) noexcept
{
    const auto c = clamp01 (cutoffPosition);
    const auto m = clamp01 (envMod);
    const auto r = clamp01 (resonance);
    const auto o = envOctaves (calibration, m);

    CutoffTerms terms;
    terms.base = std::log (calibration.cutoffLowHz / 250.0f) * (1.0f - c)
                 + std::log (calibration.cutoffHighHz / 2500.0f) * c
                 + 1.704f * c + 5.226f - 0.684f * m * o;
    // The log cutoff at envelope 1 before any accent; depth is the distance to it from the base.
    // The bracket is at least 0.333, so the envelope can still move the cutoff with env mod at 0.
    const auto top = terms.base + o * (2.676f * m + 0.474f * c + 0.333f);
    terms.depth = top - terms.base;
    terms.accentOctaves = (0.75f * r + 0.25f) * (calibration.accentHighOct - calibration.accentLowOct) + calibration.accentLowOct;
    // Resonance passes through unshaped and the scale of 1 leaves the cutoff alone, so at() serves
    // both laws.
    terms.shapedResonance = r;
    terms.resonanceScale = 1.0f;
    return terms;
}

float PreviewEngine::cutoff303v1 (float cutoffPosition,
                                  float envMod,
                                  float envelope,
                                  float accentSweep,
                                  float resonance,
                                  const Calibration303& calibration) noexcept
{
    return cutoff303v1Terms (cutoffPosition, envMod, resonance, calibration).at (envelope, accentSweep);
}
} // namespace zarn::audio
