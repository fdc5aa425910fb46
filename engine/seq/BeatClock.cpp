#include "engine/seq/BeatClock.h"

#include <algorithm>
#include <cmath>

namespace zarn::seq
{
namespace
{
    // Positions further out than this (quarter notes) cannot be counted in
    // whole beats.
    constexpr double farthestPpq = 1.0e12;
} // namespace

void BeatClock::segment (const BlockTiming& t, int baseOffset, int* beats, int capacity, int& count) noexcept
{
    const auto bps = t.bpm / 60.0 / t.sampleRate;
    // Nothing to tick, too: a position too far out to count, or more than a
    // beat a sample, which would make the walk (one pass per beat) outgrow
    // the block.
    if (t.numSamples <= 0 || ! (bps > 0.0 && bps <= 1.0) || ! (std::abs (t.ppq) < farthestPpq))
        return;

    const auto end = t.ppq + t.numSamples * bps;
    const auto loopLength = t.loopEnd - t.loopStart;
    const auto wholeLoop = std::round (loopLength);

    const auto continues = started && std::abs (t.ppq - lastEnd) < 0.01;
    const auto wrapped = ! continues && started && t.looping && wholeLoop >= 1.0
                         && std::abs (loopLength - wholeLoop) < 1.0e-6
                         && std::abs (t.ppq - (lastEnd - loopLength)) < 0.01;
    if (wrapped)
        lastBeat -= (std::int64_t) wholeLoop;
    else if (! continues)
        lastBeat = (std::int64_t) std::ceil (t.ppq - bps + 1.0e-9) - 1;

    const auto room = std::min (capacity, maxBeatsPerStretch);
    const auto first = (std::int64_t) std::floor (t.ppq) - 1;
    const auto last = (std::int64_t) std::ceil (end);

    for (auto b = first; b <= last; ++b)
    {
        if (b <= lastBeat)
            continue;
        const auto o = std::ceil (((double) b - t.ppq) / bps - 1.0e-6);
        if (o >= t.numSamples)
            break;
        if (count < room)
            beats[count++] = baseOffset + (int) std::max (o, 0.0);
        lastBeat = b;
    }

    started = true;
    lastEnd = end;
}
} // namespace zarn::seq
