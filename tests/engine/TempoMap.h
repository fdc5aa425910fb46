#pragma once

// A host's tempo map for the timing tests: tempo changes on whole beats and
// ramps between beats, and where each beat falls in samples. It plays the
// host's side: the tempo in force at a sample and the beat position of any
// sample. A ramp changes the tempo steadily with the beats, as a DAW's ramped
// tempo marker does (so in time it is not a straight line).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace kelvane::test
{
struct TempoMap
{
    struct Section
    {
        double beat = 0.0; // where the section begins, in quarter notes
        double bpm = 120.0; // the tempo there
        double frame = 0.0; // the same place in samples
        double bpmPerBeat = 0.0; // how fast a ramp changes the tempo; 0: held
    };

    explicit TempoMap (double sampleRate, double firstBpm = 120.0) : rate (sampleRate) { sections.push_back ({ 0.0, firstBpm, 0.0 }); }

    /** The tempo becomes `bpm` at `beat` (after the last change). */
    TempoMap& change (double beat, double bpm)
    {
        const auto frame = frameOf (beat);
        sections.push_back ({ beat, bpm, frame });
        return *this;
    }

    /** From `beat` on the tempo goes steadily to `bpm`, reached at `untilBeat`,
        and holds. */
    TempoMap& ramp (double beat, double bpm, double untilBeat)
    {
        const auto from = bpmAt (frameOf (beat));
        change (beat, from);
        sections.back().bpmPerBeat = (bpm - from) / (untilBeat - beat);
        return change (untilBeat, bpm);
    }

    const Section& sectionAt (double frame) const
    {
        size_t i = 0;
        while (i + 1 < sections.size() && sections[i + 1].frame <= frame)
            ++i;
        return sections[i];
    }

    double bpmAt (double frame) const
    {
        const auto& s = sectionAt (frame);
        if (s.bpmPerBeat == 0.0)
            return s.bpm;
        return s.bpm * std::exp (s.bpmPerBeat * (frame - s.frame) / 60.0 / rate);
    }

    double beatAt (double frame) const
    {
        const auto& s = sectionAt (frame);
        if (s.bpmPerBeat == 0.0)
            return s.beat + (frame - s.frame) * s.bpm / 60.0 / rate;
        return s.beat + (bpmAt (frame) - s.bpm) / s.bpmPerBeat;
    }

    double frameOf (double beat) const
    {
        size_t i = 0;
        while (i + 1 < sections.size() && sections[i + 1].beat <= beat)
            ++i;
        const auto& s = sections[i];
        if (s.bpmPerBeat == 0.0)
            return s.frame + (beat - s.beat) * 60.0 * rate / s.bpm;
        return s.frame + 60.0 * rate / s.bpmPerBeat * std::log ((s.bpm + s.bpmPerBeat * (beat - s.beat)) / s.bpm);
    }

    /** A song of 200 beats starting at 60 to 200 BPM: changes on whole beats
        to tempi from `slowest` to `fastest` and, with `ramps`, now and then a
        gentle ramp over 8 to 16 beats (at most `steepest` BPM a beat). With
        `onBeat`, each change moves back to the beat it gives for its place
        (a beat of the meter in force, where a host puts a tempo marker). */
    static TempoMap randomSong (std::mt19937& random, double sampleRate, bool ramps, int slowest, int fastest, int steepest,
                                const std::function<double (double)>& onBeat = {})
    {
        const auto uniform = [&random] (int lo, int hi)
        { return std::uniform_int_distribution<int> (lo, hi) (random); };
        const auto at = [&onBeat] (double beat)
        { return onBeat ? onBeat (beat) : beat; };
        TempoMap map (sampleRate, uniform (60, 200));
        for (int beat = uniform (1, 12); beat < 200; beat += uniform (1, 24))
        {
            if (ramps && uniform (0, 2) == 0)
            {
                const int length = uniform (8, 16);
                const auto from = map.bpmAt (map.frameOf (beat));
                const auto to = std::clamp (from + uniform (-steepest, steepest) * length, (double) slowest, (double) fastest);
                if (at (beat) > map.sections.back().beat && at (beat + length) > at (beat))
                    map.ramp (at (beat), to, at (beat + length));
                beat += length;
            }
            else
            {
                const auto bpm = uniform (slowest, fastest);
                if (at (beat) > map.sections.back().beat)
                    map.change (at (beat), bpm);
            }
        }
        return map;
    }

    double rate;
    std::vector<Section> sections;
};
} // namespace kelvane::test
