#pragma once

// Moving a pattern's notes from one scale or root to another: the short
// interval between two roots, the octave bands that follow it, transposing
// every note by it, and snapping each note that is out of the scale to the
// nearest scale note with the tie-breaks a musician expects (the pitch class
// the pattern already uses more, then the neighbouring notes, then the
// stronger degree, then the upper note).
//
// Pure functions on values; any thread but the audio thread (they allocate).

#include "core/domain/Pattern.h"

namespace zarn::scales
{
/** Root 0 with every class: no scale. */
inline constexpr domain::Scale chromatic { 0, 0x0FFF };

/** Whether pitch p is in the scale: bit ((p - root) mod 12) of the mask. */
[[nodiscard]] bool contains (const domain::Scale& scale, int pitch) noexcept;

/** The shortest move from one root to another, -6 to +5 semitones (a
    tritone goes down). */
[[nodiscard]] int shortInterval (int fromRoot, int toRoot) noexcept;

/** Octave bands after a move of `interval` semitones from root `fromRoot` to
    root `toRoot`: each set band b becomes (12 b + interval + fromRoot -
    toRoot) / 12, divided in single precision and rounded to the nearest
    whole number, halves to even. Unset bands stay unset. */
[[nodiscard]] domain::Bands shiftBands (const domain::Bands& bands, int interval, int fromRoot, int toRoot);

/** Every note moved by `interval` semitones and folded by an octave into
    0-48; a note that still lies outside keeps its pitch. */
[[nodiscard]] domain::Pattern transposeNotes (const domain::Pattern& pattern, int interval);

/** Every note within the step count whose pitch is outside `to` moved to the
    nearest pitch of `to` within 12 semitones (0-48 upward, down to 0). With
    no class in the mask nothing moves. */
[[nodiscard]] domain::Pattern fitNotes (const domain::Pattern& pattern, const domain::Scale& to);

/** "C", "C#" ... "B" for a pitch class (taken mod 12). */
[[nodiscard]] const char* noteName (int pitchClass) noexcept;

} // namespace zarn::scales
