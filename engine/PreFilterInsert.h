#pragma once

namespace zarn::audio
{
/** Something the preview voice runs on its oscillator signal, before its
    filter (the pedal slots that sit before the filter).

    Real-time contract: both operations are called on the audio thread, by
    the voice, and allocate nothing, lock nothing and throw nothing. */
class PreFilterInsert
{
public:
    virtual ~PreFilterInsert() = default;

    /** How many samples `process` delays the signal by; the voice delays its
        own events by as much, so that they stay in time with the insert. */
    virtual int latencySamples() = 0;

    /** Processes n samples of the mono signal in place. */
    virtual void process (float* mono, int n) = 0;
};
} // namespace zarn::audio
