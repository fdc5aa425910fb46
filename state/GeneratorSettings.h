#pragma once

// The generators' part of the tool settings, field for field: what the
// randomiser, the octave grid and the page's octave randomizer hand to the
// pattern generators. Pure, any thread.

#include "core/domain/Generators.h"
#include "state/EditorSettings.h"

namespace zarn
{
[[nodiscard]] inline domain::RandomSettings generatorSettings (const EditorSettings& s) noexcept
{
    domain::RandomSettings r;
    r.density = s.density;
    r.ties = s.ties;
    r.slides = s.slides;
    r.accents = s.accents;
    r.roots = s.roots;
    r.octaveBits = s.randomOctaves;
    r.octaveShares = s.octaveShares;
    return r;
}

} // namespace zarn
