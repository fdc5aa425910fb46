#pragma once

// How one pattern plays differently from another, in the user's words, for
// read-back reports and for counting what a recording or a transfer changed.
// Pure, any thread.

#include "core/domain/Pattern.h"

#include <string>
#include <vector>

namespace zarn::domain
{
/** "rest", "tie", or a note such as "C2", "D#2 accent slide", "C4 (raw B0)"
    (a pitch with its top bit set shows the whole byte as raw). */
[[nodiscard]] std::string describeStep (const Played& r);

/** One line per difference, in this order: "Step count: 8 -> 16",
    "Triplet: off -> on", then "Step <i>: <a> -> <b>" for each step 1 to the
    larger step count (at most 16) that plays differently. Two ties or two
    rests never differ; location and spare entries are never described. */
[[nodiscard]] std::vector<std::string> describeChanges (const Pattern& a, const Pattern& b);

/** True exactly when describeChanges gives no line. Unlike operator==, the
    location and spare note-memory entries do not count. */
[[nodiscard]] bool samePlayed (const Pattern& a, const Pattern& b);

} // namespace zarn::domain
