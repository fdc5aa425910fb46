#include "engine/seq/SampleTimeline.h"

#include <cmath>

namespace zarn::seq
{
namespace
{
// Positions that agree to within this many quarter notes are the same
// (a count over hours of blocks gathers far less rounding).
constexpr double samePpq = 1.0e-7;
} // namespace

double SampleTimeline::ppqAt (const Stretch& s, double at) const noexcept
{
    return s.ppq + (at - s.start) * s.bpm / 60.0 / rate;
}

double SampleTimeline::report (std::int64_t reportedFrame, double reportedBpm, double sampleRate) noexcept
{
    if (sampleRate != rate)
    {
        reset();
        rate = sampleRate;
    }

    // The count goes on from a report where it stands, also from a start
    // where it stopped.
    const auto at = (double) reportedFrame;
    const bool goesOn = stood && at == frame;
    counting = true;
    stood = true;

    if (! goesOn)
    {
        ppq = relocate (at, reportedBpm);
        frame = at;
        bpm = reportedBpm;
        previousBlock = false;
        current = -1;
        return ppq;
    }

    if (reportedBpm != bpm)
    {
        // The new tempo took effect on the last whole beat of the block just
        // played (or on this block's first sample when it crossed none): the
        // stretch since then ran at the new tempo.
        double changedAt = frame;
        double ppqThen = ppq;
        if (previousBlock)
        {
            const auto beat = std::floor (ppq + 1.0e-9);
            if (beat > previousPpq + 1.0e-9 && beat < ppq)
            {
                changedAt = frame - (ppq - beat) * 60.0 * rate / bpm;
                ppqThen = beat;
            }
            learn (previousFrame, changedAt, previousPpq, bpm);
            previousBlock = false;
        }
        ppq = ppqThen + (frame - changedAt) * reportedBpm / 60.0 / rate;
        bpm = reportedBpm;
        current = -1;
        learn (changedAt, frame, ppqThen, bpm);
    }
    return ppq;
}

void SampleTimeline::advance (int numSamples) noexcept
{
    if (! counting || numSamples <= 0)
        return;

    // The block before this one ran at this tempo to its end: the host went
    // on without a change. This block is known only once the next one begins
    // (a jump may follow, and the host's tempo may have changed inside it).
    if (previousBlock)
        learn (previousFrame, frame, previousPpq, bpm);
    previousFrame = frame;
    previousPpq = ppq;
    previousBlock = true;
    frame += numSamples;
    ppq += numSamples * bpm / 60.0 / rate;
}

void SampleTimeline::stop() noexcept
{
    counting = false;
}

void SampleTimeline::reset() noexcept
{
    *this = SampleTimeline {};
}

double SampleTimeline::relocate (double at, double reportedBpm) noexcept
{
    // The stretch that holds the place, or else the one that ends there.
    int holder = -1;
    for (int i = 0; i < numKnown && holder < 0; ++i)
        if (known[(size_t) i].start <= at && at < known[(size_t) i].end)
            holder = i;
    for (int i = 0; i < numKnown && holder < 0; ++i)
        if (known[(size_t) i].end == at)
            holder = i; // where a count stopped
    if (holder >= 0)
    {
        const auto& s = known[(size_t) holder];
        if (s.bpm == reportedBpm)
            return ppqAt (s, at);

        // The host no longer plays there at the tempo counted: its tempo map
        // changed, and nothing counted before can be trusted.
        numKnown = 0;
        current = -1;
        return at * reportedBpm / 60.0 / rate;
    }

    // Between stretches, or beyond them: the nearest on each side.
    int before = -1, after = -1;
    for (int i = 0; i < numKnown; ++i)
    {
        if (known[(size_t) i].end < at)
            before = i;
        else if (after < 0)
            after = i;
    }

    const auto gapTo = [&] (int i)
    {
        const auto& s = known[(size_t) i];
        return at < s.start ? s.start - at : at - s.end;
    };
    int nearest = -1;
    for (const int i : { before, after })
        if (i >= 0 && known[(size_t) i].bpm == reportedBpm && (nearest < 0 || gapTo (i) < gapTo (nearest)))
            nearest = i;

    return nearest >= 0 ? ppqAt (known[(size_t) nearest], at) : at * reportedBpm / 60.0 / rate;
}

void SampleTimeline::learn (double start, double end, double ppqAtStart, double tempo) noexcept
{
    if (! (end > start))
        return;

    // The stretch this one continues: the count's own, or one counted before
    // on the same line (a return to a place already played).
    const auto continues = [&] (int i)
    {
        const auto& s = known[(size_t) i];
        return s.start <= start + 1.0e-6 && start <= s.end + 1.0e-6 && s.bpm == tempo && std::abs (ppqAt (s, start) - ppqAtStart) < samePpq;
    };
    int host = current >= 0 && continues (current) ? current : -1;
    for (int i = 0; host < 0 && i < numKnown; ++i)
        if (continues (i))
            host = i;

    // What was known over [start, end) gives way.
    for (int i = numKnown - 1; i >= 0; --i)
    {
        if (i == host)
            continue;
        auto& s = known[(size_t) i];
        if (s.end <= start || s.start >= end)
            continue;

        if (s.start < start && s.end > end)
        {
            const Stretch tail { end, s.end, ppqAt (s, end), s.bpm };
            s.end = start;
            if (numKnown < maxStretches)
            {
                const int slot = insertAt (i + 1);
                known[(size_t) slot] = tail;
                if (host > i)
                    ++host;
            }
        }
        else if (s.start < start)
        {
            s.end = start;
        }
        else if (s.end > end)
        {
            s.ppq = ppqAt (s, end);
            s.start = end;
        }
        else
        {
            remove (i);
            if (host > i)
                --host;
        }
    }

    if (host >= 0)
    {
        auto& s = known[(size_t) host];
        if (end > s.end)
            s.end = end;
        current = host;
        joinNeighbours();
        return;
    }

    if (numKnown == maxStretches)
    {
        // Full: the stretch farthest from this one is forgotten.
        const auto& first = known[0];
        const auto& last = known[(size_t) numKnown - 1];
        remove (start - first.end > last.start - end ? 0 : numKnown - 1);
    }
    int index = 0;
    while (index < numKnown && known[(size_t) index].start < start)
        ++index;
    const int slot = insertAt (index);
    known[(size_t) slot] = { start, end, ppqAtStart, tempo };
    current = slot;
    joinNeighbours();
}

void SampleTimeline::joinNeighbours() noexcept
{
    // Stretches on one line at one tempo are one stretch, gap or no gap:
    // between them the host cannot have played at another tempo and come
    // back onto the same line.
    const auto sameLine = [this] (const Stretch& a, const Stretch& b)
    { return a.bpm == b.bpm && std::abs (ppqAt (a, b.start) - b.ppq) < samePpq; };

    if (current + 1 < numKnown && sameLine (known[(size_t) current], known[(size_t) current + 1]))
    {
        known[(size_t) current].end = known[(size_t) current + 1].end;
        remove (current + 1);
    }
    if (current > 0 && sameLine (known[(size_t) current - 1], known[(size_t) current]))
    {
        const int joined = current - 1;
        known[(size_t) joined].end = known[(size_t) current].end;
        remove (current);
        current = joined;
    }
}

void SampleTimeline::remove (int index) noexcept
{
    for (int i = index; i + 1 < numKnown; ++i)
        known[(size_t) i] = known[(size_t) i + 1];
    --numKnown;
    if (current == index)
        current = -1;
    else if (current > index)
        --current;
}

int SampleTimeline::insertAt (int index) noexcept
{
    for (int i = numKnown; i > index; --i)
        known[(size_t) i] = known[(size_t) i - 1];
    ++numKnown;
    if (current >= index)
        ++current;
    return index;
}
} // namespace zarn::seq
