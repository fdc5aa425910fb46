#pragma once

// The preview synthesizer's tempo-synchronised delay: turns the mono signal
// into stereo. Its repeats pass a one-pole high-pass and low-pass on every
// round; with ping-pong they alternate left and right, each pair fb^2 quieter
// than the pair before, else each repeat is fb quieter. The time glides over
// 50 ms when the tempo changes, the gains over 20 ms when it is switched; once
// switched off and silent, its buffers are cleared so that it starts clean.
//
// Real-time contract: prepare() allocates the two buffers (6.5 s each) and
// must run off the audio thread. process() runs on the audio thread and
// allocates, locks and throws nothing.

#include "engine/ParamRecords.h"

#include <vector>

namespace zarn::audio
{
class Delay final
{
public:
    /** Sizes the buffers for `sampleRate` (Hz, above 0) to trunc(6.5 x rate)
        + 8 samples each and clears every state; the next block starts at its
        targets and takes its delay time at once. */
    void prepare (double sampleRate);

    /** The delay pass over one block: reads `left` (channel 0) and writes
        both channels; without `right` the average of the two goes to `left`.
        `tempoBpm` is the delay tempo (held to 20-400). Nothing happens before
        prepare(). */
    void process (float* left, float* right, int n, const EffectParams& fx, double tempoBpm) noexcept;

    /** The samples each buffer holds (0 before prepare()). */
    [[nodiscard]] int bufferLength() const noexcept { return (int) leftBuffer.size(); }

    /** Whether the buffers may hold sound from earlier blocks. They are
        cleared once the delay is switched off and silent, or once nothing but
        repeats below the inaudible level has been written for a whole
        buffer's length while the input is silent. */
    [[nodiscard]] bool holdsSound() const noexcept { return hasSound; }

    /** Whether process() may leave out a silent block while the buffers are
        empty and the glides stand still (on by default; tests turn it off to
        check that it changes nothing). */
    void restOnSilence (bool allowed) noexcept { restAllowed = allowed; }

    /** Whether the last block was silent and changed nothing but the write
        position: empty buffers and the glides standing still. */
    [[nodiscard]] bool isResting() const noexcept { return resting; }

    /** Whether nothing at or above the inaudible level has been written for
        a whole buffer's length (so nothing heard is still to come out) and
        the glides stand still. */
    [[nodiscard]] bool isQuiet() const noexcept { return quietWrites >= bufferLength() && ! glidesMoving; }

    /** The delay time in samples (fractional while it glides), -1 before the
        first block. */
    [[nodiscard]] double delaySamples() const noexcept { return time; }

private:
    /** Whether the n samples last written, from `from` on, all lie below
        the inaudible level. */
    [[nodiscard]] bool wroteInaudible (int from, int n) const noexcept;

    double sampleRate = 44100.0;
    std::vector<float> leftBuffer, rightBuffer;
    int writeIndex = 0;
    double time = -1.0;
    float inputGain = 0.0f, dryGain = 0.0f, wetGain = 0.0f;
    float highPassState = 0.0f, lowPassState = 0.0f;
    bool hasSound = false;
    bool firstBlock = true;
    bool restAllowed = true;
    bool resting = false;
    bool glidesMoving = false;
    int quietWrites = 0; // samples written below the inaudible level in a row, up to the buffer length
};
} // namespace zarn::audio
