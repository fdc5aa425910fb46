/*
 * Holds the synth presets as a table of plain numbers and turns one row into the id and value
 * pairs a preset carries. The rows leave out the ids: synthValues lays a row's fields out in a
 * fixed order and matches them by position with the ids from parameterIds. The table's columns
 * have to follow the fields of SynthValues, and the array in synthValues has to follow the synth
 * id list. Combined presets reach these rows by name.
 */
#include "engine/presets/FactorySynth.h"

namespace zarn::presets
{
// The numbers fill SynthValues by position, so a new field needs its column in the same place. The
// category and the row have to agree by hand: "Saw" goes with 0 in the first column, "Square" with
// 1, and "303 filter" with 1 in the last. "Init" stays first because a name lookup that fails
// takes the first row, and renaming a row breaks the link from combined presets that name it.
const std::vector<Entry<SynthValues>>& synthFactory()
{
    // Categories: the filter model, then the waveform. The "Free-run" rows
    // repeat their category's first preset with a free-running oscillator.
    // clang-format off
    static const std::vector<Entry<SynthValues>> table {
        // name, category, { waveform, glide ms, cutoff Hz, resonance, env amount, decay ms, accent,
        //                   level dB, osc retrigger, invert, 303 filter }
        { "Init", "", { 0, 60, 500, 0.6f, 0.5f, 400, 0.5f, -6, 1, 0, 1 } },
        { "Classic acid", "Classic filter/Saw", { 0, 60, 400, 0.75f, 0.6f, 350, 0.7f, -6, 1, 0, 0 } },
        { "Squelch", "Classic filter/Saw", { 0, 60, 250, 0.9f, 0.8f, 250, 0.8f, -7, 1, 0, 0 } },
        { "Deep and round", "Classic filter/Saw", { 0, 80, 180, 0.35f, 0.3f, 700, 0.4f, -5, 1, 0, 0 } },
        { "Long sweep", "Classic filter/Saw", { 0, 120, 300, 0.8f, 0.9f, 1500, 0.6f, -7, 1, 0, 0 } },
        { "Screaming saw", "Classic filter/Saw", { 0, 60, 300, 0.95f, 0.9f, 300, 0.9f, -8, 1, 0, 0 } },
        { "Rubber saw", "Classic filter/Saw", { 0, 90, 220, 0.7f, 0.7f, 500, 0.6f, -6, 1, 0, 0 } },
        { "Tight saw", "Classic filter/Saw", { 0, 40, 350, 0.65f, 0.75f, 150, 0.7f, -6, 1, 0, 0 } },
        { "Hollow saw", "Classic filter/Saw", { 0, 60, 1500, 0.3f, 0.2f, 600, 0.4f, -7, 1, 0, 0 } },
        { "Dark saw", "Classic filter/Saw", { 0, 70, 120, 0.5f, 0.4f, 900, 0.5f, -5, 1, 0, 0 } },
        { "Bright saw", "Classic filter/Saw", { 0, 50, 2500, 0.4f, 0.3f, 400, 0.5f, -8, 1, 0, 0 } },
        { "Wobbly saw", "Classic filter/Saw", { 0, 150, 260, 0.85f, 0.5f, 1200, 0.6f, -7, 1, 0, 0 } },
        { "Slow glide saw", "Classic filter/Saw", { 0, 250, 350, 0.7f, 0.6f, 500, 0.6f, -6, 1, 0, 0 } },
        { "Hard accent saw", "Classic filter/Saw", { 0, 60, 280, 0.8f, 0.55f, 350, 1, -7, 1, 0, 0 } },
        { "Free-run saw", "Classic filter/Saw", { 0, 60, 400, 0.75f, 0.6f, 350, 0.7f, -6, 0, 0, 0 } },
        { "Square bite", "Classic filter/Square", { 1, 50, 700, 0.7f, 0.55f, 300, 0.6f, -7, 1, 0, 0 } },
        { "Plucky", "Classic filter/Square", { 1, 40, 900, 0.5f, 0.7f, 150, 0.5f, -6, 1, 0, 0 } },
        { "Square squelch", "Classic filter/Square", { 1, 60, 260, 0.9f, 0.8f, 260, 0.8f, -8, 1, 0, 0 } },
        { "Hollow square", "Classic filter/Square", { 1, 60, 1800, 0.25f, 0.2f, 600, 0.4f, -8, 1, 0, 0 } },
        { "Deep square", "Classic filter/Square", { 1, 80, 160, 0.4f, 0.35f, 800, 0.4f, -5, 1, 0, 0 } },
        { "Square sub", "Classic filter/Square", { 1, 60, 90, 0.2f, 0.2f, 1000, 0.3f, -4, 1, 0, 0 } },
        { "Reedy square", "Classic filter/Square", { 1, 60, 1100, 0.65f, 0.3f, 500, 0.5f, -8, 1, 0, 0 } },
        { "Square sweep", "Classic filter/Square", { 1, 120, 280, 0.8f, 0.9f, 1600, 0.6f, -7, 1, 0, 0 } },
        { "Short square", "Classic filter/Square", { 1, 30, 600, 0.6f, 0.8f, 110, 0.7f, -6, 1, 0, 0 } },
        { "Square glide", "Classic filter/Square", { 1, 240, 450, 0.7f, 0.6f, 500, 0.6f, -7, 1, 0, 0 } },
        { "Free-run square", "Classic filter/Square", { 1, 50, 700, 0.7f, 0.55f, 300, 0.6f, -7, 0, 0, 0 } },
        { "303 Acid line", "303 filter/Saw", { 0, 60, 400, 0.85f, 0.55f, 350, 0.7f, -6, 1, 0, 1 } },
        { "303 Squelch", "303 filter/Saw", { 0, 60, 300, 0.95f, 0.75f, 280, 0.85f, -6, 1, 0, 1 } },
        { "303 Rubber", "303 filter/Saw", { 0, 90, 260, 0.8f, 0.65f, 500, 0.6f, -6, 1, 0, 1 } },
        { "303 Wow", "303 filter/Saw", { 0, 60, 350, 0.9f, 1, 600, 0.8f, -7, 1, 0, 1 } },
        { "303 Dark tail", "303 filter/Saw", { 0, 60, 200, 0.75f, 0.85f, 700, 0.5f, -5, 1, 0, 1 } },
        { "303 Hollow", "303 filter/Saw", { 0, 60, 1500, 0.4f, 0.2f, 500, 0.4f, -7, 1, 0, 1 } },
        { "303 Screamer", "303 filter/Saw", { 0, 50, 900, 1, 0.7f, 300, 1, -7, 1, 0, 1 } },
        { "303 Rolling", "303 filter/Saw", { 0, 120, 450, 0.8f, 0.45f, 900, 0.6f, -6, 1, 0, 1 } },
        { "303 Deep", "303 filter/Saw", { 0, 80, 120, 0.5f, 0.4f, 800, 0.4f, -4, 1, 0, 1 } },
        { "303 Tight", "303 filter/Saw", { 0, 40, 500, 0.85f, 0.6f, 150, 0.8f, -6, 1, 0, 1 } },
        { "303 Long sweep", "303 filter/Saw", { 0, 120, 300, 0.85f, 0.9f, 1600, 0.6f, -6, 1, 0, 1 } },
        { "303 Free-run", "303 filter/Saw", { 0, 60, 400, 0.85f, 0.55f, 350, 0.7f, -6, 0, 0, 1 } },
        { "303 Square acid", "303 filter/Square", { 1, 60, 400, 0.85f, 0.6f, 350, 0.7f, -7, 1, 0, 1 } },
        { "303 Square bite", "303 filter/Square", { 1, 50, 700, 0.75f, 0.55f, 300, 0.6f, -7, 1, 0, 1 } },
        { "303 Square deep", "303 filter/Square", { 1, 80, 150, 0.5f, 0.4f, 900, 0.4f, -5, 1, 0, 1 } },
        { "303 Reed", "303 filter/Square", { 1, 60, 1100, 0.7f, 0.3f, 500, 0.5f, -8, 1, 0, 1 } },
        { "303 Square wow", "303 filter/Square", { 1, 60, 350, 0.9f, 1, 600, 0.8f, -7, 1, 0, 1 } },
        { "303 Square pluck", "303 filter/Square", { 1, 30, 600, 0.7f, 0.8f, 110, 0.7f, -6, 1, 0, 1 } },
        { "303 Square scream", "303 filter/Square", { 1, 50, 900, 1, 0.7f, 300, 1, -8, 1, 0, 1 } },
    };
    // clang-format on
    return table;
}

std::vector<Pair> synthValues (const SynthValues& v)
{
    // Same order as the synth id list, with the filter version added at the end as a constant.
    // "Squelch" becomes 0, 60, 250, 0.9, 0.8, 250, 0.8, -7, 1, 0, 0, 4, so index 2 pairs the
    // cutoff id with 250 Hz and index 5 the decay id with 250 ms.
    const float values[] = { v.waveform, v.glide, v.cutoff, v.resonance, v.envAmount, v.decay, v.accent, v.level, v.oscRetrigger, v.outInvert, v.filter303, 4.0f };

    const auto ids = parameterIds (Kind::synth);
    // Catches a value or id added on one side only, and only in debug builds. It compares the
    // counts alone: two swapped entries would pass and give each parameter the other's number.
    jassert (ids.size() == (int) std::size (values));

    std::vector<Pair> pairs;
    pairs.reserve (std::size (values));
    // An index past the end of a StringArray gives an empty string, not an error, so a list of ids
    // that is too short would yield pairs without an id.
    for (size_t i = 0; i < std::size (values); ++i)
        pairs.emplace_back (ids[(int) i], values[i]);
    return pairs;
}
} // namespace zarn::presets
