/*
 * Turns the built-in tables into presets that can be listed and loaded. factoryPresets picks the
 * table and the matching converter for a kind, and appendPresets runs that converter over each
 * row. A combined row holds no sound values of its own but the kick's: allValues looks up its
 * three names in the synth, effects and board tables and joins the results into one list. The
 * tables are built on first use and shared after that, while the presets handed out are copies the
 * caller may change.
 */
#include "engine/presets/FactoryPresets.h"

#include "engine/ParamIds.h"
#include "engine/presets/FactoryBoard.h"
#include "engine/presets/FactoryEffects.h"
#include "engine/presets/FactorySynth.h"

namespace zarn::presets
{
namespace
{
// Rows hold names rather than values, so a change to a synth, effects or board row reaches the
// combined presets that name it. Renaming a row there needs the same change here, as the name is
// only looked up when the values are made and a miss raises no error. "303 Dub", for one, is "303
// Dark tail" through "303 Dub pedal" with the "808" kick at 800 ms and -10 dB.
const std::vector<Entry<AllValues>>& allFactory()
{
    // Synth preset, effects preset, kick style, kick decay ms, kick level
    // dB, pedalboard preset. The "Pedals" rows pair a 303-filter synth
    // preset with a pedalboard preset; the others leave the board empty.
    // clang-format off
    static const std::vector<Entry<AllValues>> table {
        { "Init", "", { "Init", "Init", 1, 500, -9, "Empty" } },
        { "Acid rave", "Acid", { "Squelch", "Acid rave", 1, 400, -9, "Empty" } },
        { "Acid classic", "Acid", { "Classic acid", "Dotted 8th", 1, 400, -9, "Empty" } },
        { "Acid scream", "Acid", { "Screaming saw", "Rave stack", 1, 380, -8, "Empty" } },
        { "Acid rubber", "Acid", { "Rubber saw", "Mid push", 1, 420, -9, "Empty" } },
        { "Square acid", "Acid", { "Square squelch", "Ping-pong dotted", 1, 400, -9, "Empty" } },
        { "Warehouse", "Techno", { "Classic acid", "Screamer", 1, 450, -8, "Empty" } },
        { "Minimal", "Techno", { "Plucky", "Ping-pong 1/8", 0, 300, -12, "Empty" } },
        { "Warehouse grit", "Techno", { "Tight saw", "Warehouse grit", 1, 350, -8, "Empty" } },
        { "Hypnotic", "Techno", { "Wobbly saw", "Ping-pong triplet", 1, 450, -9, "Empty" } },
        { "Dub techno", "Dub", { "Deep and round", "Dub echo", 0, 800, -10, "Empty" } },
        { "Dub chords", "Dub", { "Hollow square", "Dub space", 0, 700, -10, "Empty" } },
        { "Muffled dub", "Dub", { "Dark saw", "Muffled dub", 0, 800, -10, "Empty" } },
        { "Hard acid", "Hard", { "Hard accent saw", "Spitting acid", 1, 300, -7, "Empty" } },
        { "Fuzz acid", "Hard", { "Squelch", "Fuzz box", 1, 350, -8, "Empty" } },
        { "Crushed", "Hard", { "Short square", "Crushed echo", 1, 300, -8, "Empty" } },
        { "Clean saw", "Clean", { "Classic acid", "Init", 1, 500, -9, "Empty" } },
        { "Clean square", "Clean", { "Square bite", "Init", 1, 500, -9, "Empty" } },
        { "Sub bass", "Clean", { "Square sub", "Init", 0, 900, -10, "Empty" } },
        { "303 Acid", "303", { "303 Acid line", "303 Warehouse", 1, 400, -9, "Empty" } },
        { "303 Rave", "303", { "303 Squelch", "303 Rave stack", 1, 380, -8, "Empty" } },
        { "303 Wow echo", "303", { "303 Wow", "Dotted 8th", 1, 420, -9, "Empty" } },
        { "303 Scream", "303", { "303 Screamer", "303 Scream echo", 1, 350, -8, "Empty" } },
        { "303 Dub", "303", { "303 Dark tail", "303 Dub pedal", 0, 800, -10, "Empty" } },
        { "303 Clean", "303", { "303 Acid line", "Init", 1, 450, -9, "Empty" } },
        { "303 Square rave", "303", { "303 Square acid", "303 Fuzz slap", 1, 400, -9, "Empty" } },
        { "303 Warehouse", "303", { "303 Rolling", "303 Desk grit", 1, 450, -8, "Empty" } },
        { "303 Lo-fi", "303", { "303 Tight", "303 Crushed rave", 1, 350, -9, "Empty" } },
        { "303 Hypnotic", "303", { "303 Long sweep", "Ping-pong triplet", 1, 450, -9, "Empty" } },
        { "Warm tape acid", "Pedals", { "303 Acid line", "Init", 1, 420, -9, "Warm tape" } },
        { "Tape dub", "Pedals", { "303 Dark tail", "Dub echo", 0, 800, -10, "Iron and tape" } },
        { "Iron bass", "Pedals", { "303 Deep", "Init", 0, 600, -10, "Iron body" } },
        { "Tweed acid", "Pedals", { "303 Rolling", "Dotted 8th", 1, 420, -9, "Tweed crunch" } },
        { "Rodent acid", "Pedals", { "303 Acid line", "Init", 1, 400, -9, "Rodent" } },
        { "Amp stack acid", "Pedals", { "303 Acid line", "Init", 1, 420, -8, "Stack" } },
        { "Fuzz into filter", "Pedals", { "303 Rubber", "Dotted 8th", 1, 400, -9, "Fuzz into filter" } },
        { "Fold acid", "Pedals", { "303 Squelch", "Init", 1, 380, -8, "Fold into filter" } },
        { "Rodent scream", "Pedals", { "303 Screamer", "Init", 1, 380, -8, "Rodent scream" } },
        { "Lead acid", "Pedals", { "303 Long sweep", "Ping-pong 1/8", 1, 420, -8, "Lead scream" } },
        { "Resonance tear", "Pedals", { "303 Squelch", "Init", 1, 380, -8, "Resonance tear" } },
        { "Modern acid", "Pedals", { "303 Tight", "Init", 1, 350, -8, "Modern" } },
        { "Chainsaw rave", "Pedals", { "303 Rolling", "Init", 1, 350, -8, "Chainsaw" } },
        { "Wall of saw", "Pedals", { "303 Screamer", "Init", 1, 330, -7, "Chainsaw wall" } },
        { "Glitch pedals", "Pedals", { "303 Tight", "Init", 1, 350, -9, "Glitch in, tape out" } },
        { "Fold in, amp out", "Pedals", { "303 Acid line", "Dotted 8th", 1, 400, -9, "Fold in, amp out" } },
        { "The whole board", "Pedals", { "303 Screamer", "Init", 1, 330, -7, "The whole board" } },
    };
    // clang-format on
    return table;
}

// The row of that exact name, else the table's first.
template <typename Values>
const Values& named (const std::vector<Entry<Values>>& table, const juce::String& name)
{
    for (const auto& entry : table)
        if (entry.name == name)
            return entry.values;
    // front() needs at least one row. Because of this fallback the neutral row has to stay first:
    // put another there and a mistyped name would load that sound instead.
    return table.front().values;
}

// One template serves the four tables: Values is the row's record and toPairs the function that
// spells that record out as id and value pairs.
template <typename Values, typename ToPairs>
void appendPresets (std::vector<Preset>& list, const std::vector<Entry<Values>>& table, Kind kind, ToPairs toPairs)
{
    list.reserve (table.size());
    // The braces fill Preset by position: name, kind, values, factory flag, file, category. A
    // field added to or moved in Preset shifts these, so change both together.
    for (const auto& entry : table)
        list.push_back ({ entry.name, kind, toPairs (entry.values), true, {}, entry.category });
}
} // namespace

std::vector<Pair> allValues (const AllValues& v)
{
    // For "Acid classic" this finds the synth row "Classic acid", so the list opens with waveform
    // 0, glide 60 and cutoff 400, and the effects, kick and board pairs follow. The four blocks
    // must keep this order to match the one parameterIds gives for the all kind.
    auto pairs = synthValues (named (synthFactory(), v.synth));

    const auto effects = effectValues (named (effectFactory(), v.effects));
    pairs.insert (pairs.end(), effects.begin(), effects.end());

    pairs.emplace_back (params::id::kickStyle, v.kickStyle);
    pairs.emplace_back (params::id::kickDecay, v.kickDecay);
    pairs.emplace_back (params::id::kickLevel, v.kickLevel);

    const auto board = boardValues (named (boardFactory(), v.board));
    pairs.insert (pairs.end(), board.begin(), board.end());
    return pairs;
}

std::vector<Preset> factoryPresets (Kind kind)
{
    std::vector<Preset> list;
    switch (kind)
    {
        case Kind::synth:
            appendPresets (list, synthFactory(), kind, synthValues);
            break;
        case Kind::effects:
            appendPresets (list, effectFactory(), kind, effectValues);
            break;
        case Kind::board:
            appendPresets (list, boardFactory(), kind, boardValues);
            break;
        // A kind outside the enum falls in with the combined presets here, as it does in
        // parameterIds, so the ids and the values still belong together.
        case Kind::all:
        default:
            appendPresets (list, allFactory(), kind, allValues);
            break;
    }
    return list;
}
} // namespace zarn::presets
