#include "engine/seq/Sequencer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zarn::seq
{
using domain::Played;
using domain::PlayedSteps;

namespace
{
    constexpr double same = 1.0e-9;

    // A note whose pitch + 12 is no MIDI note is silence everywhere.
    bool isPlayableNote (const Played& p) noexcept
    {
        return p.kind == Played::note && (p.pitch & 0x7F) <= 115;
    }

    int wrapStep (std::int64_t i, int n) noexcept
    {
        const auto m = i % n;
        return (int) (m < 0 ? m + n : m);
    }

    // The playable note that step s belongs to, walking back over ties with
    // wrap-around (at most n steps); -1 for a rest, a tie of a rest or an
    // unplayable note.
    int owningNote (const PlayedSteps& pl, int n, int s) noexcept
    {
        for (int k = 0; k < n; ++k)
        {
            const auto& p = pl[(size_t) s];
            if (p.kind != Played::tie)
                return isPlayableNote (p) ? s : -1;
            s = wrapStep (s - 1, n);
        }
        return -1;
    }

    bool slidesOn (const PlayedSteps& pl, int n, int s) noexcept
    {
        const auto owner = owningNote (pl, n, s);
        return owner >= 0 && pl[(size_t) owner].slide;
    }

    int stepsIn (const domain::Pattern& p) noexcept
    {
        // Never more steps than the pattern holds, whatever the count says.
        return std::min (p.stepCount, 16);
    }

    SeqEvent closingNoteOff (int offset) noexcept
    {
        SeqEvent e;
        e.offset = offset;
        return e;
    }

    bool isFinite (double x) noexcept { return std::isfinite (x); }

    // Positions further out than this (quarter notes) cannot be counted in
    // whole steps; a host that reports one is treated as not playing.
    constexpr double farthestPpq = 1.0e12;
} // namespace

bool rules::closesGate (const PlayedSteps& pl, int n, int s) noexcept
{
    if (n <= 0)
        return false;
    n = std::min (n, 16);
    s = wrapStep (s, n);

    const auto owner = owningNote (pl, n, s);
    if (owner >= 0)
    {
        if (pl[(size_t) wrapStep (s + 1, n)].kind == Played::tie)
            return false;
        return ! pl[(size_t) owner].slide;
    }
    // A slide into silence closes in the middle of the silent step.
    return slidesOn (pl, n, wrapStep (s - 1, n));
}

struct Sequencer::Stretch
{
    double pos;
    double rate;
    int numSamples;
    int baseOffset;
    bool jumped;
    SeqEvent* events;
    int maxEvents;
    int& count;
};

void Sequencer::reset() noexcept
{
    running = false;
    originPpq = 0.0;
    expectedPos = -1.0;
    positionExpected = false;
    lastTriplet = false;
    lastRate = 0.0;
    lastLength = 0;
    stepPosition = -1.0;
    gateOpen = false;
    lastEventPos = -1e300;
    lastEventKind = 0;
}

void Sequencer::write (const SeqEvent& event, SeqEvent* events, int maxEvents, int& count) noexcept
{
    if (event.kind == SeqEvent::noteOn)
    {
        // Keep a place for the note-off that will end this note.
        if (count + 1 < maxEvents)
        {
            events[count++] = event;
            noteSounding = true;
        }
        return;
    }

    if (count < maxEvents)
    {
        events[count++] = event;
        noteSounding = false;
    }
    else if (noteSounding)
    {
        pendingNoteOff = true;
    }
}

bool Sequencer::tryEvent (Stretch& st, double x, int eventKind, const Played* note, bool slidInto, int step) noexcept
{
    const auto o = std::ceil ((x - st.pos) / st.rate - 1.0e-6);
    if (o >= st.numSamples)
        return false;
    if (st.jumped && o < 0)
        return false;

    const auto later = x > lastEventPos + same;
    const auto atLast = std::abs (x - lastEventPos) <= same;
    bool fresh;
    switch (eventKind)
    {
        case 0: fresh = later; break;
        case 1: fresh = later || (atLast && lastEventKind == 0); break;
        default: fresh = later || (atLast && (lastEventKind == 0 || lastEventKind == 1)); break;
    }
    if (! fresh)
        return false;

    SeqEvent e;
    e.offset = (int) std::max (o, 0.0) + st.baseOffset;
    e.step = step;
    if (eventKind == 1)
    {
        e.kind = SeqEvent::noteOn;
        e.note = (note->pitch & 0x7F) + 12;
        e.accent = note->accent;
        e.slide = note->slide;
        e.slidInto = slidInto;
    }
    write (e, st.events, st.maxEvents, st.count);

    gateOpen = eventKind == 1;
    lastEventPos = x;
    lastEventKind = eventKind;
    return true;
}

void Sequencer::segment (const domain::Pattern& pattern,
                         const PlayedSteps& pl,
                         const BlockTiming& t,
                         int baseOffset,
                         SeqEvent* events,
                         int maxEvents,
                         int& count) noexcept
{
    const auto n = stepsIn (pattern);
    const double stepsPerBeat = pattern.triplet ? 3.0 : 4.0;
    const auto pos = (t.ppq - originPpq) * stepsPerBeat;
    const auto rate = t.bpm / 60.0 * stepsPerBeat / t.sampleRate;
    const auto end = pos + t.numSamples * rate;

    Stretch st { pos, rate, t.numSamples, baseOffset, true, events, maxEvents, count };
    double start = pos;

    // Whether a position is expected is kept apart from the position itself:
    // a host's count-in plays before the origin, and after a pattern switch
    // the expected position is zero give or take a rounding error.
    if (running && positionExpected && pattern.triplet == lastTriplet)
    {
        // A host's tempo may change anywhere inside a stretch while the
        // stretch was walked at the tempo its start had: the next stretch then
        // begins up to the last stretch's length times the change of rate away
        // from where it was expected, and that is no jump.
        const auto drift = (rate - lastRate) * lastLength;
        const auto off = pos - expectedPos;
        if (off > std::min (drift, 0.0) - 0.01 && off < std::max (drift, 0.0) + 0.01)
        {
            start = expectedPos;
            st.jumped = false;
        }
        else if (t.looping)
        {
            // A host loop of whole pattern lengths wraps without a jump.
            const auto loopSteps = (t.loopEnd - t.loopStart) * stepsPerBeat;
            if (loopSteps > 0.0)
            {
                const auto rest = std::fmod (loopSteps, (double) n);
                const auto whole = rest < 1.0e-6 || n - rest < 1.0e-6;
                if (whole && std::abs (pos - (expectedPos - loopSteps)) < 0.01)
                {
                    expectedPos -= loopSteps;
                    lastEventPos -= loopSteps;
                    start = expectedPos;
                    st.jumped = false;
                }
            }
        }
    }

    if (st.jumped)
    {
        // The note of the step under the play head, struck at the stretch's
        // first sample where it is still to be heard.
        const auto b = std::floor (pos);
        const auto s = wrapStep ((std::int64_t) b, n);
        const auto& p = pl[(size_t) s];
        bool strike = false;
        if (running)
        {
            // The play head moved: end what sounds, then strike again the note
            // under the play head if its gate is still open.
            write (closingNoteOff (baseOffset), events, maxEvents, count);
            gateOpen = false;
            strike = pos - b < (rules::closesGate (pl, n, s) ? 0.5 : 1.0);
        }
        else
        {
            // First stretch after a reset: a note that began before it is not
            // heard, but for one on the host's own place, which the count read
            // a little past it (in the middle of the tick the host rounded
            // down to): that one is where the host stands.
            strike = pos - b <= t.readPast * stepsPerBeat + same;
        }
        lastEventPos = pos - rate;
        lastEventKind = 2;
        if (strike && isPlayableNote (p) && b <= pos - rate + same)
        {
            SeqEvent e;
            e.offset = baseOffset;
            e.kind = SeqEvent::noteOn;
            e.note = (p.pitch & 0x7F) + 12;
            e.accent = p.accent;
            e.slide = p.slide;
            e.step = s;
            write (e, events, maxEvents, count);
            gateOpen = true;
            lastEventPos = b;
            lastEventKind = 1;
        }
    }

    const auto first = (std::int64_t) std::floor (start - 0.01) - 1;
    const auto last = (std::int64_t) std::floor (end) + 1;
    auto g = gateOpen;

    for (auto i = first; i <= last; ++i)
    {
        const auto s = wrapStep (i, n);
        const auto& p = pl[(size_t) s];
        const auto x = (double) i;
        const auto closesHere = rules::closesGate (pl, n, s);
        auto closed = ! g;

        if (g && owningNote (pl, n, s) < 0 && ! closesHere)
            if (tryEvent (st, x, 0, nullptr, false, s))
                closed = true;

        auto struck = false;
        if (isPlayableNote (p))
            struck = tryEvent (st, x, 1, &p, slidesOn (pl, n, wrapStep (s - 1, n)), s);

        if (! struck && closed)
        {
            g = false;
            continue;
        }

        g = closesHere ? ! tryEvent (st, x + 0.5, 2, nullptr, false, s) : true;
    }

    running = true;
    expectedPos = end;
    positionExpected = true;
    lastTriplet = pattern.triplet;
    lastRate = rate;
    lastLength = t.numSamples;
    auto where = std::fmod (pos, (double) n);
    if (where < 0.0)
        where += n;
    stepPosition = where < (double) n ? where : 0.0;
}

int Sequencer::process (const domain::Pattern& pattern, const BlockTiming& t, SeqEvent* events, int maxEvents) noexcept
{
    if (events == nullptr)
        maxEvents = 0;
    maxEvents = std::max (0, maxEvents);
    int count = 0;

    auto flushed = false;
    if (pendingNoteOff && maxEvents > 0)
    {
        events[count++] = closingNoteOff (0);
        pendingNoteOff = false;
        noteSounding = false;
        flushed = true;
    }

    const auto stepsPerBeat = pattern.triplet ? 3.0 : 4.0;
    auto plays = t.playing && t.numSamples > 0 && t.bpm > 0.0 && t.sampleRate > 0.0 && pattern.stepCount > 0
                 && isFinite (t.bpm) && isFinite (t.sampleRate);

    // A timing the walk cannot follow counts as not playing too: a tempo at
    // which a step is shorter than a sample would make the walk (one pass per
    // step) outgrow the block, and a position too far out (before or after
    // the host's loop wraps) cannot be counted in whole steps.
    plays = plays && t.bpm / 60.0 * stepsPerBeat <= t.sampleRate;
    const auto bps = plays ? t.bpm / 60.0 / t.sampleRate : 0.0;
    const auto loopLength = t.loopEnd - t.loopStart;

    // The sample at which the host's loop end falls, kept in floating point
    // until it is known to lie inside the block.
    double k = 0.0;
    if (plays && t.looping && loopLength >= 1.0e-6 && t.ppq < t.loopEnd)
        k = std::ceil ((t.loopEnd - t.ppq) / bps - 1.0e-6);
    const auto splits = k > 0.0 && k < (double) t.numSamples;
    const auto tailPpq = splits ? t.ppq + k * bps - loopLength : 0.0;

    const auto countable = [] (double ppq) { return std::abs (ppq) < farthestPpq; };
    plays = plays && countable (t.ppq) && countable (tailPpq);

    if (! plays)
    {
        if (running && ! flushed)
            write (closingNoteOff (0), events, maxEvents, count);
        reset();
        return count;
    }

    const auto pl = domain::played (pattern);

    if (splits)
    {
        // The host's loop end falls inside the block.
        auto head = t;
        head.numSamples = (int) k;
        segment (pattern, pl, head, 0, events, maxEvents, count);

        auto tail = t;
        tail.numSamples = t.numSamples - (int) k;
        tail.ppq = tailPpq;
        segment (pattern, pl, tail, (int) k, events, maxEvents, count);
    }
    else
    {
        segment (pattern, pl, t, 0, events, maxEvents, count);
    }

    // Stable insertion sort: by offset, note-offs before note-ons at the same
    // offset; at most 64 events, no buffer needed.
    const auto before = [] (const SeqEvent& a, const SeqEvent& b)
    { return a.offset < b.offset || (a.offset == b.offset && a.kind < b.kind); };
    for (int i = 1; i < count; ++i)
    {
        const auto e = events[i];
        auto j = i;
        while (j > 0 && before (e, events[j - 1]))
        {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
    return count;
}

void Sequencer::rebase (double newOrigin) noexcept
{
    const auto shift = (newOrigin - originPpq) * (lastTriplet ? 3.0 : 4.0);
    if (positionExpected)
        expectedPos -= shift;
    if (lastEventPos > -1e299)
        lastEventPos -= shift;
    originPpq = newOrigin;
}
} // namespace zarn::seq
