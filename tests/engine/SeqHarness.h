#pragma once

// Builds small patterns from a step string and plays them through the
// sequencer block by block, the way the audio callback does, collecting the
// events at absolute sample positions.

#include "engine/seq/Sequencer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test
{
/** One character per step: 'n' note, 'a' accented note, 's' sliding note,
    'x' a note too high to play, '-' tie, '.' rest; steps past the string are
    rests. Note k of the pattern has pitch 24 + its step, so it plays MIDI note
    36 + step. */
inline zarn::domain::Pattern makePattern (const std::string& steps, int stepCount = 16, bool triplet = false)
{
    zarn::domain::Pattern p;
    p.stepCount = stepCount;
    p.triplet = triplet;
    int entry = 0;
    for (size_t k = 0; k < 16; ++k)
    {
        const auto c = k < steps.size() ? steps[k] : '.';
        auto& s = p.steps[k];
        s.tie = c == '-';
        s.rest = c == '.';
        if (c == 'n' || c == 'a' || c == 's' || c == 'x')
        {
            auto& e = p.steps[(size_t) entry++];
            e.pitch = c == 'x' ? (zarn::domain::u8) 120 : (zarn::domain::u8) (24 + k);
            e.accent = c == 'a';
            e.slide = c == 's';
        }
    }
    return p;
}

/** An event as text, for readable comparisons: "on 96000 n36 s0 +acc +slide
    +into", "off 3000 s0". */
inline std::string describe (std::int64_t at, const zarn::seq::SeqEvent& e)
{
    if (e.kind == zarn::seq::SeqEvent::noteOff)
        return "off " + std::to_string (at) + " s" + std::to_string (e.step);
    return "on " + std::to_string (at) + " n" + std::to_string (e.note) + " s" + std::to_string (e.step)
           + (e.accent ? " +acc" : "") + (e.slide ? " +slide" : "") + (e.slidInto ? " +into" : "");
}

struct HostRun
{
    double bpm = 120.0;
    double sampleRate = 48000.0;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    int maxEvents = zarn::seq::maxEventsPerBlock;
};

/** Plays `total` samples from `ppq` in blocks of `block`; the host wraps its
    loop at block starts like a real play head. Returns the events; `ppq` is
    left at the position after the last block. */
inline std::vector<std::string> play (zarn::seq::Sequencer& seq,
                                      const zarn::domain::Pattern& pattern,
                                      double& ppq,
                                      std::int64_t total,
                                      int block,
                                      const HostRun& run = {},
                                      std::int64_t firstSample = 0)
{
    std::vector<std::string> out;
    const auto bps = run.bpm / 60.0 / run.sampleRate;
    const auto start = ppq;
    // Like a host, the position of each block comes from its first sample,
    // not from adding up block lengths.
    const auto positionAt = [&] (std::int64_t sample)
    {
        auto at = start + (double) sample * bps;
        if (run.looping && at >= run.loopEnd - 1.0e-9)
            at = run.loopStart + std::fmod (at - run.loopStart, run.loopEnd - run.loopStart);
        return at;
    };
    for (std::int64_t done = 0; done < total;)
    {
        const auto n = (int) std::min<std::int64_t> (block, total - done);
        const zarn::seq::BlockTiming t { true, positionAt (done), run.bpm, run.sampleRate, n, run.looping, run.loopStart, run.loopEnd };
        zarn::seq::SeqEvent events[zarn::seq::maxEventsPerBlock];
        const auto count = seq.process (pattern, t, events, run.maxEvents);
        for (int i = 0; i < count; ++i)
            out.push_back (describe (firstSample + done + events[i].offset, events[i]));
        done += n;
    }
    ppq = positionAt (total);
    return out;
}

using Events = std::vector<std::string>;
} // namespace kelvane::test
