#pragma once

// What the preview voice runs its oscillator through before the filter when
// pedals sit there (the pedal rig implements it). Both operations are called
// on the audio thread, from inside the voice's render: they must not allocate,
// lock or block.

namespace zarn::audio
{
class PreFilterInsert
{
public:
    virtual ~PreFilterInsert() = default;

    /** How many samples the insert delays its signal by; the voice delays its
        envelope events by as much so that they stay in line with the sound. */
    [[nodiscard]] virtual int latencySamples() const = 0;

    /** Processes `n` mono samples (at most 32) in place. */
    virtual void process (float* mono, int n) = 0;
};
} // namespace zarn::audio
