#include "engine/seq/SampleTimeline.h"

#include <algorithm>
#include <cmath>

namespace zarn::seq
{
namespace
{
// Positions that agree to within this many quarter notes are the same
// (a count over hours of blocks gathers far less rounding).
constexpr double samePpq = 1.0e-7;

// Tempos that agree to within this many BPM are the same: a host's tempo
// reaches the plug-in as a float, and a ramp's tempo between two reports is
// read from the stretch.
constexpr double sameBpm = 1.0e-3;

// How far (quarter notes) a stretch joined from others may stray from what
// was counted: a ramp whose course is no cubic (a DAW's ramp is steady in
// beats, not in time) is kept as a few stretches instead of one.
constexpr double maxSlack = 1.0e-6;

// How far (quarter notes) a count may have come off the host's beats: it
// counts a ramp's first and last blocks as a step and as a whole block of
// ramp (a few samples).
constexpr double countSlack = 1.0e-4;

// How many of the host's ticks a count that knows its place may stray from
// the host's place: a count at the pace of the host's rounded beats strays by
// about a tick in a block, and one taken from a place the host rounded keeps
// that rounding, grown by the tempo changes since (a tick of a coarser beat
// before a change of meter). Further off, the host's tempo map is not what
// was counted; a count that stands off the host's bars by a whole number of
// sixteenths, within as much, stands on another footing.
constexpr double strayTicks = 4.0;

// Over how long (seconds) the host's beats show its pace: 4096 samples at
// 48 kHz, long enough to average out its ticks, short enough to follow a ramp.
constexpr double paceSeconds = 4096.0 / 48000.0;
} // namespace

double SampleTimeline::ppqAt (const Stretch& s, double at) const noexcept
{
    if (s.bpmStart == s.bpmEnd)
        return s.ppqStart + (at - s.start) * s.bpmStart / 60.0 / rate;

    // The cubic through both ends' positions and tempos, in u from 0 to 1.
    const auto perBpm = (s.end - s.start) / 60.0 / rate;
    const auto u = (at - s.start) / (s.end - s.start);
    const auto m0 = s.bpmStart * perBpm, m1 = s.bpmEnd * perBpm;
    const auto d = s.ppqEnd - s.ppqStart;
    return s.ppqStart + u * (m0 + u * ((3.0 * d - 2.0 * m0 - m1) + u * (m0 + m1 - 2.0 * d)));
}

double SampleTimeline::tempoAt (const Stretch& s, double at) const noexcept
{
    if (s.bpmStart == s.bpmEnd)
        return s.bpmStart;

    const auto perBpm = (s.end - s.start) / 60.0 / rate;
    const auto u = (at - s.start) / (s.end - s.start);
    const auto m0 = s.bpmStart * perBpm, m1 = s.bpmEnd * perBpm;
    const auto d = s.ppqEnd - s.ppqStart;
    return (m0 + u * (2.0 * (3.0 * d - 2.0 * m0 - m1) + u * 3.0 * (m0 + m1 - 2.0 * d))) / perBpm;
}

bool SampleTimeline::passes (const Stretch& s, double at, double atPpq, double atBpm) const noexcept
{
    return std::abs (ppqAt (s, at) - atPpq) < samePpq && std::abs (tempoAt (s, at) - atBpm) < sameBpm;
}

double SampleTimeline::strays (const Stretch& joined, const Stretch& part) const noexcept
{
    // Two cubics that agree at five points of a span agree all along it.
    if (std::abs (tempoAt (joined, part.start) - part.bpmStart) >= sameBpm || std::abs (tempoAt (joined, part.end) - part.bpmEnd) >= sameBpm)
        return HUGE_VAL;
    double worst = 0.0;
    for (int k = 0; k <= 4; ++k)
    {
        const auto at = part.start + (part.end - part.start) * k / 4.0;
        worst = std::max (worst, std::abs (ppqAt (joined, at) - ppqAt (part, at)));
    }
    return worst + part.slack;
}

bool SampleTimeline::join (Stretch& joined, const Stretch& a, const Stretch& b) const noexcept
{
    joined.slack = std::max (strays (joined, a), strays (joined, b));
    return joined.slack <= maxSlack;
}

double SampleTimeline::report (std::int64_t reportedFrame, double reportedBpm, double sampleRate, std::optional<HostPlace> host) noexcept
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
    pastHostPlace = 0.0;
    const bool blockAfterBlock = goesOn && previousBlock && numMarks > 0 && marks[(size_t) newestMark].frame == previousFrame;
    counting = true;
    stood = true;

    // Whether the count knows the place, or had to guess it (a jump beyond
    // what was counted, a step whose beat it cannot tell).
    bool sure = true;
    const bool newTempo = reportedBpm != reported;
    reported = reportedBpm;
    if (! goesOn)
    {
        ppq = relocate (at, reportedBpm, host.has_value(), sure);
        frame = at;
        bpm = reportedBpm;
        previousBlock = false;
        changed = false;
        current = -1;
        tempoShown = false;
    }
    else if (newTempo)
    {
        sure = changeTempo (reportedBpm, host);
        tempoShown = false;
    }

    // Where the host's place puts the count: rolling on, held to the
    // footing the count stands on; anywhere else, by this report alone. A
    // count taken from the host's place keeps its rounding: it may stand as
    // far off as the coarser of the host's rounding then and now (a tick of
    // an earlier meter's beat).
    double hostPpq = 0.0;
    double slack = rounding;
    if (host.has_value())
    {
        slack = std::max (rounding, host->rounding);
        rounding = host->rounding;
        hostPpq = goesOn ? rolledOnto (*host) : startedAt (at, reportedBpm, *host);
    }

    // A host rounds its beat down to a tick, or to the nearest: a count that
    // knows the place stands from half a tick before the host's beat to a
    // tick after it. A count at a pace taken from the host's rounded beats is
    // no finer than the host's beat; and one that a host reporting its beat
    // block after block at the same tempo finds more than half a tick after
    // it may be running at a tempo the host reports but does not go at.
    const auto ahead = host.has_value() ? ppq - hostPpq : 0.0;
    const auto aheadAtMost = blockAfterBlock && ! newTempo ? rounding / 2.0 : rounding;
    const bool hostHolds = host.has_value() && (! goesOn || ! sure || paced || ahead < -rounding / 2.0 || ahead > aheadAtMost);
    if (hostHolds)
    {
        // The host's word holds. Where the count knew the place and stands
        // further off than its rounding explains (beyond a whole number of
        // sixteenths where a start took the host's bars: bars of another
        // meter before), the host's tempo map is no longer what was counted,
        // unless the count went on at a tempo the host reported but its
        // place never showed (Ardour reports a tempo marker's own note, not
        // always a quarter note): then what was counted at that tempo is
        // what was wrong. A guess says nothing about the stretches known.
        const auto off = goesOn || host->kind == HostPlace::Kind::song ? ahead : ahead - std::round (ahead * 4.0) / 4.0;
        if (sure && ! paced && std::abs (off) > strayTicks * slack)
        {
            if (! goesOn || tempoShown)
                forget();
            else if (newTempo)
                current = giveWay (learntAtNewTempo, at, -1);
        }
        // A place rounded down is read in the middle of its tick.
        pastHostPlace = middleOfTick (*host);
        ppq = hostPpq + pastHostPlace;
        previousBlock = false;
        changed = false;
        current = -1;
    }
    // Where the count now stands to the host's bars.
    footingKnown = false;
    if (host.has_value())
    {
        footing = sixteenthsApart (*host);
        footingKind = host->kind;
        footingBarLength = host->barLength;
        footingKnown = true;
    }

    // The host's pace, from its beats at the starts of the blocks since the
    // last jump or new tempo. Beats that moved on at less than an eighth or
    // more than eight times the tempo counted since the last block jumped (a
    // tempo map edited while rolling, a bar count that changed its footing):
    // the pace starts again from here.
    if (! host.has_value() || ! goesOn || newTempo)
        numMarks = 0;
    if (host.has_value() && numMarks > 0)
    {
        const auto& newest = marks[(size_t) newestMark];
        const auto moved = (hostPpq - newest.ppq) / (at - newest.frame) * 60.0 * rate;
        if (! (at > newest.frame) || ! (moved > bpm / 8.0 && moved < bpm * 8.0))
            numMarks = 0;
    }
    if (host.has_value())
    {
        newestMark = (newestMark + 1) % maxMarks;
        marks[(size_t) newestMark] = { at, hostPpq };
        numMarks = std::min (numMarks + 1, maxMarks);
        bpm = pace();
    }
    paced = bpm != reported;

    // The host's place has shown the tempo counted: a block went by at it
    // without a word against it, or the host's beats gave their own pace.
    if ((goesOn && ! newTempo && ! hostHolds) || numMarks >= 2)
        tempoShown = true;
    return ppq;
}

double SampleTimeline::rolledOnto (const HostPlace& place) const noexcept
{
    if (place.kind == HostPlace::Kind::song)
        return place.position;

    // Bars that count every bar before at the meter reported now move by a
    // whole number of sixteenths at a change of meter: the count rolls
    // through it on the sixteenth it stands on, so that no note is struck
    // twice or left out there, and the host's place holds within that
    // sixteenth. A place within the quarter note stands off the count by
    // less than half a quarter note either way.
    const auto within = place.kind == HostPlace::Kind::withinQuarter;
    const auto apart = within ? std::remainder (place.position - ppq, 1.0) : place.position - ppq;
    const auto sixteenths = std::round (apart * 4.0) / 4.0;
    return within ? ppq + std::remainder (place.position - sixteenths - ppq, 1.0) : place.position - sixteenths;
}

double SampleTimeline::startedAt (double at, double reportedBpm, const HostPlace& place) const noexcept
{
    // Bars count every bar before at the meter reported now, as they stand;
    // a place within the quarter note gives its quarter note by the host's
    // sample at the reported tempo, to the nearest.
    if (place.kind != HostPlace::Kind::withinQuarter)
        return place.position;
    const auto counted = at * reportedBpm / 60.0 / rate;
    return counted + std::remainder (place.position - counted, 1.0);
}

double SampleTimeline::pace() const noexcept
{
    if (numMarks < 2)
        return bpm;

    // The host's beats are rounded to its ticks: over the marks they tell its
    // tempo to within two ticks. The marks of the last 85 ms (or the last
    // two) tell it without lagging far behind a ramp.
    const auto& newest = marks[(size_t) newestMark];
    const auto window = paceSeconds * rate;
    int back = 1;
    while (back + 1 < numMarks && newest.frame - marks[(size_t) ((newestMark + maxMarks - back - 1) % maxMarks)].frame <= window)
        ++back;
    const auto& oldest = marks[(size_t) ((newestMark + maxMarks - back) % maxMarks)];
    const auto span = newest.frame - oldest.frame;
    const auto measured = (newest.ppq - oldest.ppq) / span * 60.0 * rate;
    const auto noise = 2.0 * rounding / span * 60.0 * rate;
    return std::abs (measured - reported) > noise && measured > 0.0 ? measured : reported;
}

bool SampleTimeline::stepOnHostBeat (double newBpm, const std::optional<HostPlace>& host, double& stepAt, double& ppqThen) const noexcept
{
    if (! host.has_value() || ! (host->beatLength > 0.0))
        return false;

    // Hosts put their tempo changes on beats of the meter in force. The
    // change was on the latest beat of the host's place that the block
    // reached and on which the host's place and what the count played at the
    // old tempo agree: the host's bars a whole number of sixteenths from the
    // count (the footing it stood on at the last report, while the meter is
    // the same), within the host's rounding. A block that spans several beats
    // may have changed on any of them; only one agrees.
    const auto perSampleOld = bpm / 60.0 / rate, perSampleNew = newBpm / 60.0 / rate;
    const auto place = host->position + middleOfTick (*host);
    const auto within = host->kind == HostPlace::Kind::withinQuarter;
    const bool sameMeter = footingKnown && host->kind == footingKind && host->barLength == footingBarLength;
    // The host's place is rounded: the beat is known to within half its
    // rounding, in the count at the old tempo scaled by how much slower the
    // new one is.
    const auto slack = host->rounding * std::max (1.0, bpm / newBpm) + 1.0e-9;
    for (auto beat = std::floor ((place + host->rounding / 2.0) / host->beatLength) * host->beatLength;; beat -= host->beatLength)
    {
        const auto back = std::max (0.0, place - beat) / perSampleNew;
        if (back > frame - previousFrame + slack / perSampleNew)
            return false;
        const auto at = std::max (previousFrame, frame - back);
        const auto counted = previousPpq + (at - previousFrame) * perSampleOld;
        auto apart = beat - counted;
        if (within)
            apart = std::remainder (apart, 1.0);
        const auto agrees = sameMeter ? std::abs (std::remainder (apart - footing, within ? 1.0 : 1.0e9)) <= slack
                                      : std::abs (apart - std::round (apart * 4.0) / 4.0) <= slack;
        if (agrees)
        {
            stepAt = at;
            ppqThen = counted;
            return true;
        }
    }
}

double SampleTimeline::sixteenthsApart (const HostPlace& place) const noexcept
{
    const auto apart = place.position + middleOfTick (place) - ppq;
    return std::round ((place.kind == HostPlace::Kind::withinQuarter ? std::remainder (apart, 1.0) : apart) * 4.0) / 4.0;
}

double SampleTimeline::middleOfTick (const HostPlace& place) noexcept
{
    return place.roundedDown ? place.rounding / 2.0 : 0.0;
}

bool SampleTimeline::changeTempo (double newBpm, const std::optional<HostPlace>& host) noexcept
{
    const bool rising = newBpm > bpm;
    bool sure = true;
    int course = -1;
    for (int i = 0; previousBlock && course < 0 && i < numKnown; ++i)
    {
        const auto& s = known[(size_t) i];
        if (s.start <= previousFrame && frame <= s.end && passes (s, previousFrame, previousPpq, bpm)
            && std::abs (tempoAt (s, frame) - newBpm) < sameBpm)
            course = i;
    }
    learntAtNewTempo = frame;
    if (course >= 0)
    {
        // The host plays again a course counted before (a loop back into a
        // ramp or over a step): the block just played followed it.
        ppq = ppqAt (known[(size_t) course], frame);
        current = course;
    }
    else if (previousBlock && changed && changedAt == previousFrame && rose == rising)
    {
        // Two blocks in a row changed the tempo the same way: a ramp. The
        // block just played went steadily from the one tempo to the other.
        const Stretch block { previousFrame, frame, previousPpq, previousPpq + (bpm + newBpm) / 2.0 * (frame - previousFrame) / 60.0 / rate, bpm, newBpm };
        learn (block);
        learntAtNewTempo = previousFrame;
        ppq = block.ppqEnd;
    }
    else
    {
        // A step: it took effect on the last whole beat of the block just
        // played (or on this block's first sample when it crossed none), and
        // the stretch since then ran at the new tempo.
        double stepAt = frame;
        double ppqThen = ppq;
        sure = ! previousBlock;
        if (previousBlock)
        {
            if (stepOnHostBeat (newBpm, host, stepAt, ppqThen))
            {
                sure = true;
            }
            else
            {
                // Without the host's place: the change happened inside that
                // block, after its first sample (where it would have been
                // reported): a beat a hair before the block, where a count a
                // hair ahead puts it, is the block's first sample; one on the
                // block's first sample is not the change.
                const auto beat = std::floor (ppq + 1.0e-9);
                const auto before = previousPpq - beat;
                if ((before < -1.0e-9 || (before > 1.0e-9 && before < countSlack)) && beat < ppq)
                {
                    stepAt = std::max (previousFrame, frame - (ppq - beat) * 60.0 * rate / bpm);
                    ppqThen = beat;
                    sure = true;
                }
            }
            learn ({ previousFrame, stepAt, previousPpq, ppqThen, bpm, bpm });
        }
        ppq = ppqThen + (frame - stepAt) * newBpm / 60.0 / rate;
        current = -1;
        learn ({ stepAt, frame, ppqThen, ppq, newBpm, newBpm });
        learntAtNewTempo = stepAt;
    }
    previousBlock = false;
    changed = true;
    changedAt = frame;
    rose = rising;
    bpm = newBpm;
    return sure;
}

void SampleTimeline::advance (int numSamples) noexcept
{
    if (! counting || numSamples <= 0)
        return;

    // The block before this one ran at this tempo to its end: the host went
    // on without a change. This block is known only once the next one begins
    // (a jump may follow, and the host's tempo may have changed inside it).
    if (previousBlock)
        learn ({ previousFrame, frame, previousPpq, ppq, bpm, bpm });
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

void SampleTimeline::forget() noexcept
{
    numKnown = 0;
    current = -1;
}

double SampleTimeline::relocate (double at, double reportedBpm, bool hostBeat, bool& found) noexcept
{
    // The stretch that holds the place, or else the one that ends there.
    int holder = -1;
    for (int i = 0; i < numKnown && holder < 0; ++i)
        if (known[(size_t) i].start <= at && at < known[(size_t) i].end)
            holder = i;
    for (int i = 0; i < numKnown && holder < 0; ++i)
        if (known[(size_t) i].end == at)
            holder = i; // where a count stopped
    found = false;
    if (holder >= 0)
    {
        // A host that reports its beat shows an edited tempo map by its beat
        // (and may report a tempo its beats do not go at).
        if (hostBeat || mayReport (holder, reportedBpm))
        {
            found = true;
            return ppqAt (known[(size_t) holder], at);
        }

        // The host no longer plays there at the tempo counted: its tempo map
        // changed, and nothing counted before can be trusted.
        forget();
        return at * reportedBpm / 60.0 / rate;
    }

    // Between stretches, or beyond them: the nearest on each side whose near
    // end ran at the reported tempo, which is taken to have held since.
    int before = -1, after = -1;
    for (int i = 0; i < numKnown; ++i)
    {
        if (known[(size_t) i].end < at)
            before = i;
        else if (after < 0)
            after = i;
    }
    const bool beforeHolds = before >= 0 && std::abs (known[(size_t) before].bpmEnd - reportedBpm) < sameBpm;
    const bool afterHolds = after >= 0 && std::abs (known[(size_t) after].bpmStart - reportedBpm) < sameBpm;
    const auto perSample = reportedBpm / 60.0 / rate;
    if (beforeHolds && (! afterHolds || at - known[(size_t) before].end <= known[(size_t) after].start - at))
        return known[(size_t) before].ppqEnd + (at - known[(size_t) before].end) * perSample;
    if (afterHolds)
        return known[(size_t) after].ppqStart - (known[(size_t) after].start - at) * perSample;
    return at * perSample;
}

bool SampleTimeline::mayReport (int index, double tempo) const noexcept
{
    const auto& s = known[(size_t) index];
    auto lowest = std::min (s.bpmStart, s.bpmEnd);
    auto highest = std::max (s.bpmStart, s.bpmEnd);
    if (index > 0 && known[(size_t) index - 1].end == s.start)
    {
        lowest = std::min (lowest, known[(size_t) index - 1].bpmEnd);
        highest = std::max (highest, known[(size_t) index - 1].bpmEnd);
    }
    if (index + 1 < numKnown && known[(size_t) index + 1].start == s.end)
    {
        lowest = std::min (lowest, known[(size_t) index + 1].bpmStart);
        highest = std::max (highest, known[(size_t) index + 1].bpmStart);
    }
    return tempo > lowest - sameBpm && tempo < highest + sameBpm;
}

void SampleTimeline::learn (const Stretch& b) noexcept
{
    if (! (b.end > b.start))
        return;

    // The stretch this one continues: the count's own, or one counted before
    // on the same course (a return to a place already played). Extended to
    // the new end, it must still run the course of both.
    Stretch joined;
    const auto continues = [&] (int i)
    {
        const auto& s = known[(size_t) i];
        if (s.start > b.start + 1.0e-6 || b.start > s.end + 1.0e-6)
            return false;
        joined = s;
        if (b.end > s.end)
        {
            joined.end = b.end;
            joined.ppqEnd = b.ppqEnd;
            joined.bpmEnd = b.bpmEnd;
        }
        return join (joined, s, b);
    };
    int host = current >= 0 && continues (current) ? current : -1;
    for (int i = 0; host < 0 && i < numKnown; ++i)
        if (continues (i))
            host = i;

    // What was known over [start, end) gives way.
    host = giveWay (b.start, b.end, host);

    if (host >= 0)
    {
        known[(size_t) host] = joined;
        current = host;
        joinNeighbours();
        return;
    }

    if (numKnown == maxStretches)
    {
        // Full: the stretch farthest from this one is forgotten.
        const auto& first = known[0];
        const auto& last = known[(size_t) numKnown - 1];
        remove (b.start - first.end > last.start - b.end ? 0 : numKnown - 1);
    }
    int index = 0;
    while (index < numKnown && known[(size_t) index].start < b.start)
        ++index;
    const int slot = insertAt (index);
    known[(size_t) slot] = b;
    current = slot;
    joinNeighbours();
}

int SampleTimeline::giveWay (double start, double end, int keep) noexcept
{
    // A stretch cut short keeps its own course up to the cut.
    for (int i = numKnown - 1; i >= 0; --i)
    {
        if (i == keep)
            continue;
        auto& s = known[(size_t) i];
        if (s.end <= start || s.start >= end)
            continue;

        const Stretch tail { end, s.end, ppqAt (s, end), s.ppqEnd, tempoAt (s, end), s.bpmEnd, s.slack };
        const auto headPpq = ppqAt (s, start);
        const auto headBpm = tempoAt (s, start);
        if (s.start < start && s.end > end)
        {
            s.end = start;
            s.ppqEnd = headPpq;
            s.bpmEnd = headBpm;
            if (numKnown < maxStretches)
            {
                const int slot = insertAt (i + 1);
                known[(size_t) slot] = tail;
                if (keep > i)
                    ++keep;
            }
        }
        else if (s.start < start)
        {
            s.end = start;
            s.ppqEnd = headPpq;
            s.bpmEnd = headBpm;
        }
        else if (s.end > end)
        {
            s = tail;
        }
        else
        {
            remove (i);
            if (keep > i)
                --keep;
        }
    }
    return keep;
}

void SampleTimeline::joinNeighbours() noexcept
{
    // Stretches on one course are one stretch, gap or no gap: between them
    // the host cannot have played otherwise and come back onto the same
    // course.
    const auto merge = [this] (int a)
    {
        const auto& first = known[(size_t) a];
        const auto& second = known[(size_t) a + 1];
        Stretch joined { first.start, second.end, first.ppqStart, second.ppqEnd, first.bpmStart, second.bpmEnd };
        if (! join (joined, first, second))
            return false;
        known[(size_t) a] = joined;
        remove (a + 1);
        current = a;
        return true;
    };

    if (current >= 0 && current + 1 < numKnown)
        merge (current);
    if (current > 0)
        merge (current - 1);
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
