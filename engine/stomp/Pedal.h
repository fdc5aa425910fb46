#pragma once

// The common form of every pedal on the pedalboard. A board makes one
// instance of each registered pedal per slot up front, so that putting a pedal
// into a slot allocates nothing.

namespace stomp::dsp
{
/** One pedal. `prepare` runs on the thread that prepares audio and may
    allocate; `setSampleRate`, `reset` and `process` run on the audio thread
    and allocate nothing. `process` works in place on both channels with the
    slot's drive and character (0-1). */
class Pedal
{
public:
    virtual ~Pedal() = default;

    virtual void prepare (double sampleRate, int maxBlock) = 0;
    virtual void setSampleRate (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void process (float* left, float* right, int n, float drive, float character) = 0;

    /** The slot's third knob (0-1); only pedals that have one use it. */
    virtual void setThirdKnob (float) {}
};
} // namespace stomp::dsp
