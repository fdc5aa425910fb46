#pragma once

// Seeded pattern generators. Every random decision is its own draw from a
// counter-based hash keyed by (seed, 16 * step + purpose salt), so no decision
// depends on how many draws came before it: when a dial moves and the tools
// recompute from the same seed, every decision that does not read that dial
// comes out exactly as before. Results are identical on every machine.
//
// All functions are pure: patterns come in by const reference and go out by
// value, nothing is kept between calls, and any thread may call them. Only
// steps 0 to n-1 are generated (n = the step count limited to 1-16); steps
// n to 15 keep what the input plays there. Every result is written back
// through packPlayed, so spare note-memory entries and step flags of
// untouched steps survive.

#include "core/domain/Pattern.h"

#include <array>
#include <cstdint>

namespace zarn::domain
{
using u64 = std::uint64_t;

/** Twelve per-degree values indexed like the scale mask (semitones above the
    root). As note weights a negative value counts as 0. */
using DegreeWeights = std::array<double, 12>;

/** The generator settings; the tools hand over their editor settings here
    field for field. Chances are 0-1. */
struct RandomSettings
{
    /** Chance that a step sounds (a note or a tie). */
    double density = 1.0;
    /** Chance that a sounding step is tied to the one before. */
    double ties = 0.0;
    double slides = 0.25;
    double accents = 0.02;
    /** Chance that a note is the scale's root. */
    double roots = 0.12;
    /** Bit k + 1 allows octave k, k = -1..4. Octave 2 is home; its bit 3
        means "stay home unless the degree's share sends the note away". */
    u8 octaveBits = 28;
    /** Per degree, the share of its notes that leave the home octave. */
    DegreeWeights octaveShares { 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2 };

    bool operator== (const RandomSettings&) const = default;
};

/** Purpose salts: the low part of a draw's key, one per kind of decision. */
namespace salts
{
    constexpr int sounds = 0; // does a step sound; note/rest flip when shaping
    constexpr int degree = 2;
    constexpr int octave = 3;
    constexpr int tie = 6;
    constexpr int slide = 7;
    constexpr int accent = 8;
    constexpr int root = 9; // also: does an evolving note move
    constexpr int direction = 10;
    constexpr int stepSize = 11;
    constexpr int octaveJump = 12;
    constexpr int accentFlip = 13;
    constexpr int slideFlip = 14; // also: octave band change when shaping
    constexpr int noteRestFlip = 15;
} // namespace salts

/** The SplitMix64 output function applied to the state x (mod 2^64). */
[[nodiscard]] u64 splitMix64 (u64 x) noexcept;

/** The keyed draw: (S(seed xor S(key)) >> 11) * 2^-53, in [0, 1). */
[[nodiscard]] double hashUnit (u64 seed, u64 key) noexcept;

/** Where the 16-step tier table starts for this seed and purpose: 0, 1 or 2. */
[[nodiscard]] int rankPhase (u64 seed, int salt) noexcept;

/** The metric rank of a step, in [0, 1): the step's draw mixed with a fixed
    tier table so that, at a given chance c (a feature goes on when c > rank),
    strong steps get the feature first and c = 1 puts it everywhere. */
[[nodiscard]] double musicalRank (u64 seed, int step, int salt) noexcept;

/** The scale degree 0-11 that a draw x in [0, 1) picks, in proportion to the
    weights of the mask's degrees. No positive weight picks degree 0. */
[[nodiscard]] int pickDegree (double x, const Scale& scale, const DegreeWeights& weights) noexcept;

/** The pitch 0-48 for a degree 0-11, its octave chosen by the draw x from
    the octaves the settings allow. */
[[nodiscard]] int pitchFor (int degree, double x, const Scale& scale, const RandomSettings& settings) noexcept;

/** A whole new pattern over the base's steps; the base's step count, triplet
    flag and location stay. */
[[nodiscard]] Pattern randomise (const Pattern& base,
                                 u64 seed,
                                 const RandomSettings& settings,
                                 const Scale& scale,
                                 const DegreeWeights& weights);

/** New pitches for the notes; kinds, accents and slides stay. `octaves`
    gives each step's octave band (the tools pass the effective bands),
    `roots` the roots chance. */
[[nodiscard]] Pattern rerollNotes (const Pattern& pattern,
                                   u64 seed,
                                   const Scale& scale,
                                   const DegreeWeights& weights,
                                   const std::array<int, 16>& octaves,
                                   double roots);

/** As rerollNotes, after every tie and rest became a plain note. */
[[nodiscard]] Pattern generateNotes (const Pattern& pattern,
                                     u64 seed,
                                     const Scale& scale,
                                     const DegreeWeights& weights,
                                     const std::array<int, 16>& octaves,
                                     double roots);

/** A small mutation: notes move by scale steps or octaves, accents and
    slides flip, a few notes and rests swap. `amount` 0-1; 0 or less returns
    the pattern unchanged. */
[[nodiscard]] Pattern evolvePattern (const Pattern& pattern,
                                     u64 seed,
                                     double amount,
                                     bool keepRoots,
                                     const Scale& scale,
                                     const DegreeWeights& weights);

/** Reshapes a pattern for a move of the settings from `from` to `to`: only
    the steps whose draw falls inside the share of each change are touched.
    Equal settings return the pattern unchanged. */
[[nodiscard]] Pattern shapePattern (const Pattern& pattern,
                                    u64 seed,
                                    const RandomSettings& from,
                                    const RandomSettings& to,
                                    const Scale& scale,
                                    const DegreeWeights& weights);

/** Puts back what the user locked, lane by lane, from `old` into
    `generated`. `bands` are the octave bands of the old pattern's steps. No
    lock at all returns `generated` unchanged. */
[[nodiscard]] Pattern keepLocked (const Pattern& old,
                                  const Pattern& generated,
                                  const StepLocks& locks,
                                  const std::array<int, 16>& bands,
                                  int root);

} // namespace zarn::domain
