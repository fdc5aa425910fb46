/*
 * Moves a pattern's notes between scales and roots by plain arithmetic on semitone numbers and a
 * 12-bit mask of pitch classes. Both functions that move notes unpack the pattern into steps with
 * domain::played, change pitches in that copy and rebuild a pattern with domain::packPlayed, so
 * the caller's pattern stays as it was. Fitting searches outward from each note with contains and
 * turns to breakTie only when the scale notes below and above are equally far. No state is kept
 * between calls.
 */
#include "processor/ScaleMoves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zarn::scales
{
using domain::Played;

namespace
{
constexpr int highestPitch = 48;

int degreeWeight (int pitch, int root) noexcept
{
    switch (domain::floorMod (pitch - root, 12))
    {
        case 0:
            return 4;
        case 7:
            return 3;
        case 3:
        case 4:
            return 2;
        default:
            return 1;
    }
}

/** The nearest note step before (step -1) or after (step +1) step i,
        wrapping within the first n steps; -1 when none. */
int neighbour (const domain::PlayedSteps& notes, int i, int n, int direction) noexcept
{
    // k stops at n - 1, so the search never comes back round to step i itself.
    for (int k = 1; k < n; ++k)
    {
        const int j = domain::floorMod (i + direction * k, n);
        if (notes[(size_t) j].kind == Played::note)
            return notes[(size_t) j].pitch & 0x7F;
    }
    return -1;
}

/** Which of two equally near candidates (down, up) a note out of the
        scale takes. `original` holds the pattern's notes before any was
        fitted, so earlier choices do not sway later ones. */
int breakTie (const domain::PlayedSteps& original, int i, int n, const domain::Scale& to, int down, int up)
{
    int downCount = 0, upCount = 0;
    for (int k = 0; k < n; ++k)
    {
        const auto& r = original[(size_t) k];
        const int p = r.pitch & 0x7F;
        if (k == i || r.kind != Played::note || ! contains (to, p))
            continue;
        if (p % 12 == down % 12)
            ++downCount;
        // Not an else: when the scale has a single class, down and up can lie an octave apart (0
        // and 12 around 6). Both counts then rise together and the neighbours decide.
        if (p % 12 == up % 12)
            ++upCount;
    }
    if (downCount != upCount)
        return downCount > upCount ? down : up;

    if (n >= 2)
    {
        // Both directions search the same other steps, so if prev exists next does too, and it
        // needs no check of its own.
        const int prev = neighbour (original, i, n, -1);
        if (prev >= 0)
        {
            const int next = neighbour (original, i, n, +1);
            const int downSum = std::abs (prev - down) + std::abs (next - down);
            const int upSum = std::abs (prev - up) + std::abs (next - up);
            if (downSum != upSum)
                return downSum < upSum ? down : up;
        }
    }

    // The strict comparison sends equal weights up. In C major, 6 goes to 7 (weight 3 against 1
    // for 5), while 10 has 1 against 1 and goes to 11.
    return degreeWeight (down, to.root) > degreeWeight (up, to.root) ? down : up;
}
} // namespace

bool contains (const domain::Scale& scale, int pitch) noexcept
{
    return ((scale.mask >> domain::floorMod (pitch - scale.root, 12)) & 1u) != 0;
}

int shortInterval (int fromRoot, int toRoot) noexcept
{
    // Adding 18 keeps the left side of the second % positive, since the first gives -11 to 11.
    // From 0 to 7: 25 % 12 - 6 = -5.
    return ((toRoot - fromRoot) % 12 + 18) % 12 - 6;
}

domain::Bands shiftBands (const domain::Bands& bands, int interval, int fromRoot, int toRoot)
{
    auto out = bands;
    for (auto& b : out)
    {
        if (b == domain::unsetBand)
            continue;
        // Band 2 moved by -5 from root 0 to root 7 gives (24 - 5 - 7) / 12 = 1.
        const float shifted = (float) (12 * b + interval + fromRoot - toRoot) / 12.0f;
        b = (std::int8_t) std::nearbyint (shifted);
    }
    return out;
}

domain::Pattern transposeNotes (const domain::Pattern& pattern, int interval)
{
    auto notes = domain::played (pattern);
    for (auto& r : notes)
    {
        if (r.kind != Played::note)
            continue;
        int q = (r.pitch & 0x7F) + interval;
        // One fold only: 47 + 5 = 52 becomes 40, but 45 + 20 = 65 becomes 53, fails the range
        // check below and stays 45.
        if (q > highestPitch)
            q -= 12;
        if (q < 0)
            q += 12;
        if (q >= 0 && q <= highestPitch)
            r.pitch = (domain::u8) q;
    }
    return domain::packPlayed (pattern, notes);
}

domain::Pattern fitNotes (const domain::Pattern& pattern, const domain::Scale& to)
{
    if ((to.mask & 0x0FFF) == 0)
        return pattern;

    const auto original = domain::played (pattern);
    auto notes = original;
    const int n = std::clamp (pattern.stepCount, 1, 16);
    bool changed = false;

    for (int i = 0; i < n; ++i)
    {
        const auto& r = original[(size_t) i];
        const int f = r.pitch & 0x7F;
        if (r.kind != Played::note || contains (to, f))
            continue;

        int up = -1, down = -1;
        // The mask has at least one class here, so 12 semitones reach a scale note in either
        // direction unless the pitch limits cut the search short.
        for (int j = 1; j <= 12 && (up < 0 || down < 0); ++j)
        {
            if (up < 0 && f + j <= highestPitch && contains (to, f + j))
                up = f + j;
            if (down < 0 && f - j >= 0 && contains (to, f - j))
                down = f - j;
        }

        int chosen;
        if (up < 0 && down < 0)
            continue;
        if (up < 0 || down < 0)
            chosen = up < 0 ? down : up;
        else if (up - f != f - down)
            chosen = (up - f < f - down) ? up : down;
        else
            chosen = breakTie (original, i, n, to, down, up);

        notes[(size_t) i].pitch = (domain::u8) chosen;
        changed = true;
    }

    return changed ? domain::packPlayed (pattern, notes) : pattern;
}

const char* noteName (int pitchClass) noexcept
{
    static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Negative classes wrap, so -1 gives "B".
    return names[domain::floorMod (pitchClass, 12)];
}

} // namespace zarn::scales
