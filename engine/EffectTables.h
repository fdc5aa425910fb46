#pragma once

// Constant tables and laws of the preview synthesizer's effects that the
// parameter layout (choice names, value texts) and the parameter reader share
// with the effects themselves. Read-only data: safe on any thread.

#include <array>

namespace zarn::audio
{
/** One distortion type: its name (the "fxDistType" choice), the gain in dB at
    full drive, and the fraction of that gain applied below the band split. */
struct DistortionType
{
    const char* name;
    float driveRangeDb;
    float lowBandShare;
};

/** The 18 distortion types in the order of the "fxDistType" choices. */
inline constexpr std::array<DistortionType, 18> distortionTypes { {
    { "soft clip", 30.0f, 0.5f },
    { "overdrive", 30.0f, 0.5f },
    { "tube", 24.0f, 0.5f },
    { "hard clip", 30.0f, 0.5f },
    { "fuzz", 34.0f, 0.5f },
    { "fold", 24.0f, 0.5f },
    { "rectify", 18.0f, 0.5f },
    { "crush", 0.0f, 0.5f },
    { "tape", 24.0f, 0.5f },
    { "sine", 18.0f, 0.5f },
    { "pedal od", 30.0f, 0.2f },
    { "pedal dist", 26.0f, 0.5f },
    { "muffler", 24.0f, 0.5f },
    { "desk", 20.0f, 1.0f },
    { "crossover", 12.0f, 0.5f },
    { "slew", 0.0f, 0.0f },
    { "half rectify", 18.0f, 0.5f },
    { "harmonic", 12.0f, 0.0f },
} };

/** One delay time: its label (the "fxDelayTime" choice) and its length in
    beats. */
struct DelayDivision
{
    const char* label;
    double beats;
};

/** The 10 delay times in the order of the "fxDelayTime" choices. */
inline constexpr std::array<DelayDivision, 10> delayDivisions { {
    { "1/32", 0.125 },
    { "1/16", 0.25 },
    { "1/8T", 1.0 / 3.0 },
    { "1/16D", 0.375 },
    { "1/8", 0.5 },
    { "1/4T", 2.0 / 3.0 },
    { "1/8D", 0.75 },
    { "1/4", 1.0 },
    { "1/4D", 1.5 },
    { "1/2", 2.0 },
} };

/** The corner in Hz of the delay repeats' low-pass for a 0-1 position (held
    there): 500 x 40^x, so 500-20000 Hz. */
[[nodiscard]] double delayLowPassHz (double x) noexcept;

/** The corner in Hz of the delay repeats' high-pass for a 0-1 position (held
    there): 20 x 100^x, so 20-2000 Hz. */
[[nodiscard]] double delayHighPassHz (double x) noexcept;
} // namespace zarn::audio
