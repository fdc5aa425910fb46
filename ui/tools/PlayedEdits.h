#pragma once

// Edits of what a pattern plays, step by step, for the tools panel's shift
// keys and lane dice: rotating the played steps, transposing every note by a
// semitone or by a scale degree, and a new placement of ties, slides or
// accents from a seed. Each works on the 16 played steps over the first n
// (the step count held to 1-16); the caller writes the result back with
// zarn::domain::packPlayed, so step count, triplet flag and location never
// change.
//
// Pure functions on values; any thread.

#include "core/domain/Generators.h"

#include <optional>

namespace zarn::tools
{
/** Every played step among the first n moves by direction (-1 earlier, +1
    later), wrapping within n; steps from n on stay. Nothing when n is below
    2 or direction is 0. */
[[nodiscard]] std::optional<domain::PlayedSteps> rotate (const domain::PlayedSteps& steps, int n, int direction);

/** Every note among the first n one semitone up (direction > 0) or down,
    its pitch's top bit dropped; nothing when no note can move that way
    without leaving 0-48, or there is no note. */
[[nodiscard]] std::optional<domain::PlayedSteps> transposeBySemitone (const domain::PlayedSteps& steps, int n, int direction);

/** Every note among the first n to the next pitch of the scale up or down;
    nothing when any note would leave 0-48 on the way (an empty mask never
    reaches one). */
[[nodiscard]] std::optional<domain::PlayedSteps> transposeByDegree (const domain::PlayedSteps& steps, int n, int direction, const domain::Scale& scale);

/** The rank of a step for a lane flag (0 ties, 1 slides, 2 accents) under a
    seed: the metric rank of the flag's purpose, in [0, 1). A step gets the
    flag when its rank is below the lane's chance. */
[[nodiscard]] double flagRank (std::uint64_t seed, int step, int flag) noexcept;

/** A new placement of one flag over the first n steps at the given chance.
    Ties: every tie is first turned back into the note it held (a rest when
    it held none), then a note after a sounding step becomes a tie when its
    rank is below the chance. Slides and accents: each note gets the flag
    exactly when its rank is below the chance. flag 0 ties, 1 slides, any
    other accents. */
[[nodiscard]] domain::PlayedSteps placeFlag (const domain::PlayedSteps& steps, int n, int flag, double chance, std::uint64_t seed);

} // namespace zarn::tools
