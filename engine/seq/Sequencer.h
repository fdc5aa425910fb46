#pragma once

// The monophonic step sequencer: turns the playing pattern and the timing of
// one stretch of an audio block into note events with sample offsets. It keeps
// the gate of a 303-style sequencer: a plain note sounds for half a step, a
// tie continues it, a slide holds it into the next step.
//
// Audio thread only. It allocates nothing and takes no lock; all its state is
// this small value, owned by the processor.

#include "core/domain/Pattern.h"
#include "engine/seq/SeqTypes.h"

namespace zarn::seq
{
namespace rules
{
    /** Whether a note-off falls in the middle of `step` (0 to stepCount - 1)
        of a pattern resolved by domain::played. */
    [[nodiscard]] bool closesGate (const domain::PlayedSteps& played, int stepCount, int step) noexcept;
} // namespace rules

struct Sequencer
{
    bool running = false;
    double originPpq = 0.0;      // quarter-note position of step 1 of the current pattern
    double expectedPos = -1.0;   // where (in steps) the next stretch should begin
    bool positionExpected = false; // expectedPos holds a position (which may be negative)
    bool lastTriplet = false;    // triplet flag of the previous stretch's pattern
    double lastRate = 0.0;       // steps per sample of the previous stretch
    int lastLength = 0;          // samples of the previous stretch
    double stepPosition = -1.0;  // where in the pattern the last stretch began, 0 to stepCount
    bool gateOpen = false;       // a note sounds after the last event produced
    double lastEventPos = -1e300;
    int lastEventKind = 0;       // 0 note-off at a step start, 1 note-on, 2 note-off mid-step or a start/jump mark

    // Delivery: whether a note-on that went out is still waiting for its
    // note-off, and whether a note-off found no room and must go out first in
    // the next call. Unlike the fields above these survive a reset, so a note
    // is never left sounding.
    bool noteSounding = false;
    bool pendingNoteOff = false;

    /** Writes the stretch's events into `events` (room for `maxEvents`),
        sorted by offset with note-offs first at equal offsets; returns how
        many. A stretch that begins where the last one was expected to end
        (within 0.01 step, or within what a change of tempo somewhere inside
        the last stretch explains) goes on; any other position is a jump. A
        timing that does not play resets the state (with one closing
        note-off if it was running); so does one it cannot follow: a tempo at
        which a step is shorter than a sample, or a position (also after the
        host's loop wraps) more than 1e12 quarter notes from 0. When the array runs short, note-ons are
        dropped first: a note-on is written only while a place stays free for
        a note-off after it, and a note-off that still finds no room goes out
        at offset 0 of the next call that has room. The state moves on as if
        every event had been written. */
    int process (const domain::Pattern& pattern, const BlockTiming& timing, SeqEvent* events, int maxEvents) noexcept;

    /** Moves the origin to `newOrigin` (quarter notes) at a pattern switch,
        keeping the positions already reached and the event memory. */
    void rebase (double newOrigin) noexcept;

    /** Back to the initial state; the delivery fields stay. */
    void reset() noexcept;

private:
    struct Stretch;

    void segment (const domain::Pattern& pattern,
                  const domain::PlayedSteps& played,
                  const BlockTiming& timing,
                  int baseOffset,
                  SeqEvent* events,
                  int maxEvents,
                  int& count) noexcept;

    bool tryEvent (Stretch&, double x, int eventKind, const domain::Played* note, bool slidInto, int step) noexcept;
    void write (const SeqEvent& event, SeqEvent* events, int maxEvents, int& count) noexcept;
};
} // namespace zarn::seq
