#pragma once

// What the audio callback hands the step sequencer and the beat clock for one
// stretch of a block, and the note events the sequencer gives back.

namespace zarn::seq
{
/** The timing of one stretch, filled by the audio callback. */
struct BlockTiming
{
    bool playing = false;
    double ppq = 0.0;        // play position in quarter notes at the stretch's first sample
    double bpm = 0.0;
    double sampleRate = 0.0; // Hz
    int numSamples = 0;
    bool looping = false;    // the host loops between loopStart and loopEnd (quarter notes)
    double loopStart = 0.0;
    double loopEnd = 0.0;
    double readPast = 0.0;   // quarter notes ppq stands past the host's place (rounded down to a tick): a step between is under the play head
};

/** One note event. A note-off carries note 0, no flags and the step at which
    it falls; the note-off that ends everything (stop, reset, jump) sits at
    offset 0 with step 0. */
struct SeqEvent
{
    static constexpr int noteOff = 0;
    static constexpr int noteOn = 1;

    int offset = 0;        // sample offset in the block
    int kind = noteOff;
    int note = 0;          // MIDI note: the step's pitch without its top bit, plus 12
    bool accent = false;
    bool slidInto = false; // the previous step's note slides into this one
    int step = 0;          // 0-15
    bool slide = false;    // this step's note slides

    bool operator== (const SeqEvent&) const = default;
};

/** The size of the event array the callback gives the sequencer per block. */
inline constexpr int maxEventsPerBlock = 64;

/** The size of the beat clock's offset array per stretch. */
inline constexpr int maxBeatsPerStretch = 16;
} // namespace zarn::seq
