#pragma once

// What the pedalboard pages see of the pedalboard engine: its parameters (as
// host gestures), the pedals of the six slots, slot swaps and moves, the
// meters and the latency. The pages reach the engine only through this.

#include <juce_audio_processors/juce_audio_processors.h>

namespace stomp
{
/** The pedalboard as the user interface sees it. Every operation runs on the
    message thread; a change of value is one host gesture (begin, set, end),
    so hosts and parameter listeners hear of it. Rows are those of
    `stomp::spec` (0-39); slots are 0-5. Out-of-range rows and slots change
    nothing and read as 0 (or none). */
class Host
{
public:
    virtual ~Host() = default;

    virtual juce::AudioProcessorValueTreeState& getState() = 0;

    /** The parameter of a row; none outside 0-39 or when the state lacks it. */
    virtual juce::RangedAudioParameter* getParam (int row) const = 0;

    /** A row's value in its own units (not normalised); 0 when there is none. */
    virtual float getValue (int row) const = 0;

    /** Sets a row's value in its own units, as one gesture. */
    virtual void setValue (int row, float value) = 0;

    /** The pedal id in a slot (0 empty). */
    virtual int getPedal (int slot) const = 0;

    /** Puts a pedal into a slot (0 empties it); putting a pedal in switches
        the pedalboard on. */
    virtual void setPedal (int slot, int id) = 0;

    /** Exchanges two slots' five rows (pedal, on, drive, character, level). */
    virtual void swapSlots (int a, int b) = 0;

    /** Moves a slot to another place; the slots between shift one place
        toward where it came from. */
    virtual void moveSlot (int from, int to) = 0;

    /** The largest input magnitude since the last call, in dB (-120 at
        least); the meter starts again from silence. */
    virtual float takeInputPeakDb() = 0;

    /** The largest output magnitude since the last call, in dB (-120 at least). */
    virtual float takeOutputPeakDb() = 0;

    /** Whether the limiter at the end of the chain reduced the last block. */
    virtual bool isLimiting() const = 0;

    /** The latency the pedalboard adds, in ms, from its parameters. */
    virtual double latencyMs() const = 0;
};
} // namespace stomp
