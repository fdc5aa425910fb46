#pragma once

// The timing tests' hosts: a song's meters, and the reports real hosts make
// of a place in it, each in its own convention (as probed: jalv with a JACK
// timebase master, and Ardour 7.3's LV2 and VST3 reports).

#include "engine/seq/HostReport.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kelvane::test
{
/** A song's meters: one from the start, then changes on bar lines. Places
    are quarter notes since the song's start. */
struct Meters
{
    struct Meter
    {
        double from = 0.0; // quarter notes: a bar line of the meter before
        int beats = 4; // in a bar
        int unit = 4; // the note of a beat: 4 a quarter note, 8 an eighth
        double bars = 0.0; // bars before it

        double beatLength() const { return 4.0 / unit; }
        double barLength() const { return beats * beatLength(); }
    };

    explicit Meters (int beats = 4, int unit = 4) { meters.push_back ({ 0.0, beats, unit, 0.0 }); }

    /** The meter becomes beats/unit at the `bar`th bar line from the last
        change. */
    Meters& change (int bar, int beats, int unit)
    {
        const auto& last = meters.back();
        meters.push_back ({ last.from + bar * last.barLength(), beats, unit, last.bars + bar });
        return *this;
    }

    const Meter& at (double quarters) const
    {
        size_t i = 0;
        while (i + 1 < meters.size() && meters[i + 1].from <= quarters + 1.0e-9)
            ++i;
        return meters[i];
    }

    /** The last beat of the meter in force at or before `quarters`. */
    double beatAtOrBefore (double quarters) const
    {
        const auto& m = at (quarters);
        return m.from + std::floor ((quarters - m.from) / m.beatLength() + 1.0e-9) * m.beatLength();
    }

    /** How far (quarter notes) a count of every bar at the meter of
        `quarters` puts it ahead of the song: what a host's bars say where
        it gives no quarter notes. */
    double barsAhead (double quarters) const
    {
        const auto& m = at (quarters);
        return m.bars * m.barLength() - m.from;
    }

    /** A song of random meters (2/4 to 7/4, 3/8 to 13/8, 2/2, 3/2 and
        5/16 to 15/16), changing every 1 to 6 bars, for `quarters` quarter
        notes. */
    static Meters randomSong (std::mt19937& random, double quarters)
    {
        const auto uniform = [&random] (int lo, int hi)
        { return std::uniform_int_distribution<int> (lo, hi) (random); };
        // The note of the beat, and how many beats a bar may hold.
        struct Kind
        {
            int unit, fewest, most;
        };
        static constexpr Kind kinds[] = { { 4, 2, 7 }, { 8, 3, 13 }, { 2, 2, 3 }, { 16, 5, 15 } };
        const auto meter = [&] (int& beats, int& unit)
        {
            const auto& kind = kinds[uniform (0, 3)];
            unit = kind.unit;
            beats = uniform (kind.fewest, kind.most);
        };
        int beats = 4, unit = 4;
        meter (beats, unit);
        Meters song (beats, unit);
        while (song.meters.back().from < quarters)
        {
            meter (beats, unit);
            song.change (uniform (1, 6), beats, unit);
        }
        return song;
    }

    std::vector<Meter> meters;
};

/** What jalv hands a plug-in of a JACK timebase master's place (bars, beats
    and ticks of the beat unit, 1920 a beat, rounded down; the tempo in beats
    of the unit a minute). */
inline zarn::seq::HostReport jackReport (const Meters& song, double quarters, double quarterBpm, std::int64_t frame)
{
    const auto& m = song.at (quarters);
    const auto ticks = std::floor ((quarters - m.from) / m.beatLength() * 1920.0 + 1.0e-6);
    const auto barsHere = std::floor (ticks / (m.beats * 1920.0));
    zarn::seq::HostReport r;
    r.convention = zarn::seq::HostConvention::lv2;
    r.playing = true;
    r.frame = frame;
    r.tempo = (double) (float) (quarterBpm / m.beatLength());
    r.bar = (std::int64_t) (m.bars + barsHere);
    r.barBeat = (double) (float) ((ticks - barsHere * m.beats * 1920.0) / 1920.0);
    r.beatsPerBar = m.beats;
    r.beatUnit = m.unit;
    return r;
}

/** What Ardour 7.3 hands an LV2 plug-in: the beat of the unit plus ticks of
    a quarter note (1920 a quarter note, rounded to the nearest), and the
    tempo as its marker counts it (`reportedBpm`). In a meter of half notes,
    Ardour's own bars and beats are wrong as Ardour 7.3 makes them (2/2: a
    first bar of 3 quarter notes, and the second beat from the second quarter
    note of a bar, its ticks counting each quarter note again). */
inline zarn::seq::HostReport ardourReport (const Meters& song, double quarters, double reportedBpm, std::int64_t frame)
{
    const auto& m = song.at (quarters);
    const auto ticks = std::round ((quarters - m.from) * 1920.0);
    zarn::seq::HostReport r;
    r.convention = zarn::seq::HostConvention::ardour;
    r.playing = true;
    r.frame = frame;
    r.tempo = (double) (float) reportedBpm;
    r.beatsPerBar = m.beats;
    r.beatUnit = m.unit;
    if (m.unit < 4)
    {
        const auto q = std::floor (ticks / 1920.0);
        const auto within = ticks - q * 1920.0;
        const auto bar = q < 3.0 ? 0.0 : std::floor ((q + 1.0) / 4.0);
        const auto intoBar = q < 3.0 ? q : q - (4.0 * bar - 1.0);
        r.bar = (std::int64_t) (m.bars + bar);
        r.barBeat = (double) (float) ((q < 3.0 ? (intoBar < 1.0 ? 0.0 : 1.0) : (intoBar < 2.0 ? 0.0 : 1.0)) + within / 1920.0);
        return r;
    }
    const auto barTicks = m.barLength() * 1920.0;
    const auto barsHere = std::floor (ticks / barTicks + 1.0e-9);
    const auto inBar = ticks - barsHere * barTicks;
    const auto beatTicks = m.beatLength() * 1920.0;
    const auto beat = std::floor (inBar / beatTicks + 1.0e-9);
    r.bar = (std::int64_t) (m.bars + barsHere);
    r.barBeat = (double) (float) (beat + (inBar - beat * beatTicks) / 1920.0);
    return r;
}

/** What a VST3 host hands a plug-in: the place and the tempo in quarter
    notes (Ardour rounds the place to the nearest 1/1920). */
inline zarn::seq::HostReport quarterNoteReport (double quarters, double bpm, std::int64_t frame, bool rounded)
{
    zarn::seq::HostReport r;
    r.playing = true;
    r.frame = frame;
    r.tempo = bpm;
    r.quarters = rounded ? std::round (quarters * 1920.0) / 1920.0 : quarters;
    return r;
}
} // namespace kelvane::test
