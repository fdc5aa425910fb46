#pragma once

#include <juce_core/juce_core.h>

namespace zarn
{
/** How the 303 filter model's knobs map onto the sound: the cutoff knob's
    range in Hz and the env mod and accent knobs' ranges in octaves. A plain
    value; the audio thread never sees it directly (it reads the published
    live copy). */
struct Calibration
{
    float cutoffLowHz = 250.0f;
    float cutoffHighHz = 2500.0f;
    float envLowOct = 0.5f;
    float envHighOct = 3.0f;
    float accentLowOct = 0.0f;
    float accentHighOct = 2.0f;

    /** Field by field within 0.001 times the other's magnitude (at least 1);
        the tolerance comes from the right-hand side, so it is not symmetric
        at the margin. A field that is not a number is never equal. */
    bool operator== (const Calibration& other) const;
    bool operator!= (const Calibration& other) const { return ! operator== (other); }

    /** "cutoff 100 Hz - 2.5 kHz, env mod 0 - 1 oct, accent 0 - 2 oct" */
    [[nodiscard]] juce::String describe() const;

    /** Empty when the six values hold together, else one phrase (no final
        stop) naming the first thing wrong. */
    [[nodiscard]] juce::String problem() const;
};

namespace calibration
{
    /** The number texts of descriptions and problems: "100 Hz", "2.5 kHz",
        "0.5". */
    [[nodiscard]] juce::String hz (float x);
    [[nodiscard]] juce::String oct (float x);
} // namespace calibration

} // namespace zarn
