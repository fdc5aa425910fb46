#pragma once

// A host's tempo map for the timing tests: tempo changes on whole beats, and
// where each beat falls in samples. It plays the host's side: the tempo in
// force at a sample and the beat position of any sample.

#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvane::test
{
struct TempoMap
{
    struct Section
    {
        double beat = 0.0; // where the tempo takes effect, in quarter notes
        double bpm = 120.0;
        double frame = 0.0; // the same place in samples
    };

    explicit TempoMap (double sampleRate, double firstBpm = 120.0) : rate (sampleRate) { sections.push_back ({ 0.0, firstBpm, 0.0 }); }

    /** The tempo becomes `bpm` at `beat` (after the last change). */
    TempoMap& change (double beat, double bpm)
    {
        const auto& last = sections.back();
        sections.push_back ({ beat, bpm, last.frame + (beat - last.beat) * 60.0 * rate / last.bpm });
        return *this;
    }

    const Section& sectionAt (double frame) const
    {
        size_t i = 0;
        while (i + 1 < sections.size() && sections[i + 1].frame <= frame)
            ++i;
        return sections[i];
    }

    double bpmAt (double frame) const { return sectionAt (frame).bpm; }

    double beatAt (double frame) const
    {
        const auto& s = sectionAt (frame);
        return s.beat + (frame - s.frame) * s.bpm / 60.0 / rate;
    }

    double frameOf (double beat) const
    {
        size_t i = 0;
        while (i + 1 < sections.size() && sections[i + 1].beat <= beat)
            ++i;
        const auto& s = sections[i];
        return s.frame + (beat - s.beat) * 60.0 * rate / s.bpm;
    }

    double rate;
    std::vector<Section> sections;
};
} // namespace kelvane::test
