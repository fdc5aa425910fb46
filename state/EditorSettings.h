#pragma once

// The pattern tools' settings: the tools' scale and its switches, the
// generators' chances and note weights, and the fold, by-degree and evolve
// options. Kept in the session and, on its own, as the defaults of new
// instances. A default-constructed value is the factory setting.
//
// Fractions are doubles meant to lie in 0-1; the session tree keeps them as
// whole percents. Arrays are indexed by semitone above the root, like the
// scale mask.

#include <array>
#include <cstdint>

namespace zarn
{
struct EditorSettings
{
    int scaleRoot = 0; // pitch class 0-11, 0 = C
    std::uint16_t scaleMask = 0x0FFF; // 12 bits, bit k = semitone k above the root
    bool scaleGlobal = false; // one scale for every slot
    bool fitNotes = true; // snap to scale
    bool rootTransposes = true; // changing the root moves the notes
    std::array<double, 12> weights = filled (1.0);
    double density = 1.0;
    double ties = 0.0;
    double slides = 0.25;
    double accents = 0.02;
    double roots = 0.12;
    std::uint8_t randomOctaves = 28; // six octave-choice bits of the generators, 1-63
    std::array<double, 12> octaveShares = filled (0.2);
    bool foldScale = false; // the roll shows only the scale's rows
    bool byDegree = false; // transpose by scale degree
    double evolve = 0.3;
    bool evolveKeepRoots = true;

    bool operator== (const EditorSettings&) const = default;

private:
    static constexpr std::array<double, 12> filled (double v) noexcept
    {
        std::array<double, 12> a {};
        for (auto& x : a)
            x = v;
        return a;
    }
};

} // namespace zarn
