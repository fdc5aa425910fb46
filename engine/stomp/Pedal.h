#pragma once

// The common form of every pedal on the pedalboard. A board makes one
// instance of each registered pedal per slot up front, so that putting a pedal
// into a slot allocates nothing.

namespace stomp::dsp
{
/** One pedal. A new pedal runs at 48000 Hz with every state clear.

    Real-time contract: `prepare` runs on the thread that prepares audio and
    may allocate (the board calls it with its highest rate, eight times the
    sample rate, and 256 samples); `setSampleRate`, `reset`, `process` and
    `setThirdKnob` run on the audio thread and allocate nothing, lock nothing
    and throw nothing. `process` works in place on both channels with the
    slot's drive and character (0-1); both channels share coefficients and
    keep separate states.

    `processMono` is `process` for a signal that is the same on both
    channels (the pedal rig's case), at half the work: the signal comes out
    exactly as the left channel would. Only the left channel's states move;
    `copyLeftToRight` brings the right channel's up to them before the next
    `process`. */
class Pedal
{
public:
    virtual ~Pedal() = default;

    virtual void prepare (double sampleRate, int maxBlock) = 0;
    virtual void setSampleRate (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void process (float* left, float* right, int n, float drive, float character) = 0;
    virtual void processMono (float* mono, int n, float drive, float character) = 0;
    virtual void copyLeftToRight() = 0;

    /** The slot's third knob (the slot's level, in dB); only pedals that
        name a third knob use it. */
    virtual void setThirdKnob (float) {}
};
} // namespace stomp::dsp
