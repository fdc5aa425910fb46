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
        return std::max (0.0f, c.envLowOct + (c.envHighOct - c.envLowOct) * envMod) / (2.5f * envMod + 0.5f);
    }
} // namespace

const PreviewEngine::Knobs303& PreviewEngine::knobsFor (int version) noexcept
{
    if (version == 2)
        return knobsV2;
    if (version == 3)
        return knobsV3;
    return knobsV4;
}

float PreviewEngine::shapedResonance (float resonance, float curve) noexcept
{
    const auto r = clamp01 (resonance);
    const auto s = clamp01 ((1.0f - std::exp (-curve * r)) / (1.0f - std::exp (-curve)));
    const auto e3 = std::exp (-3.0f);
    return clamp01 (-std::log (1.0f - (1.0f - e3) * s) / 3.0f);
}

float PreviewEngine::cutoff303v2 (float cutoffKnob,
                                  float envModKnob,
                                  float envelope,
                                  float accentSweep,
                                  float resonance,
                                  const Calibration303& calibration,
                                  int version) noexcept
{
    float shaped = 0.0f;
    return cutoff303v2 (cutoffKnob, envModKnob, envelope, accentSweep, resonance, calibration, version, shaped);
}

float PreviewEngine::cutoff303v2 (float cutoffKnob,
                                  float envModKnob,
                                  float envelope,
                                  float accentSweep,
                                  float resonance,
                                  const Calibration303& calibration,
                                  int version,
                                  float& shaped) noexcept
{
    const auto& k = knobsFor (version);
    const auto a = clamp01 (cutoffKnob);
    const auto b = clamp01 (envModKnob);
    const auto r = clamp01 (resonance);

    const auto t = std::abs (k.envModCurve) < 1.0e-4f
                       ? b
                       : (std::exp (k.envModCurve * b) - 1.0f) / (std::exp (k.envModCurve) - 1.0f);
    const auto q = 0.474f * a + 0.333f;
    const auto depth = k.depthScalesAll ? (k.depthCutoffScale * q + k.envDepth) * t
                                        : k.depthCutoffScale * q + k.envDepth * t;
    const auto o = envOctaves (calibration, b);
    const auto base = std::log (calibration.cutoffLowHz / 250.0f) * (1.0f - a)
                      + std::log (calibration.cutoffHighHz / 2500.0f) * a
                      + 2.101f * a + 4.724f - k.envModDrop * t * o;
    const auto g = std::exp (base + envelope * depth * o);
    const auto accentOctaves = ((0.75f * r + 0.25f) * (k.accentHighScale * calibration.accentHighOct - calibration.accentLowOct)
                                + calibration.accentLowOct)
                               * accentSweep;
    shaped = shapedResonance (r, k.resonanceCurve);
    return (g * std::exp2 (accentOctaves) + 103.0f) * std::exp2 (-0.259f * shaped);
}

float PreviewEngine::cutoff303v1 (float cutoffPosition,
                                  float envMod,
                                  float envelope,
                                  float accentSweep,
                                  float resonance,
                                  const Calibration303& calibration) noexcept
{
    const auto c = clamp01 (cutoffPosition);
    const auto m = clamp01 (envMod);
    const auto r = clamp01 (resonance);
    const auto o = envOctaves (calibration, m);

    const auto base = std::log (calibration.cutoffLowHz / 250.0f) * (1.0f - c)
                      + std::log (calibration.cutoffHighHz / 2500.0f) * c
                      + 1.704f * c + 5.226f - 0.684f * m * o;
    const auto top = base + o * (2.676f * m + 0.474f * c + 0.333f);
    const auto accentOctaves = ((0.75f * r + 0.25f) * (calibration.accentHighOct - calibration.accentLowOct) + calibration.accentLowOct)
                               * accentSweep;
    return std::exp (base + envelope * (top - base)) * std::exp2 (accentOctaves) + 103.0f;
}
} // namespace zarn::audio
