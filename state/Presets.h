#pragma once

// What a sound preset is for. The session keeps the kind of its loaded preset
// as a plain int, so the numbers are part of the saved format.

namespace zarn::presets
{
/** Stored as int: a session holds 0-2; 3 is the pedalboard's own kind. */
enum class Kind : int
{
    synth = 0,
    effects = 1,
    all = 2,
    board = 3
};

} // namespace zarn::presets
