/*
 * Builds the fixed table of board presets and flattens a record into id and value pairs. Each
 * table line goes through pedal, which looks a pedal up by name and yields a switched-on slot, and
 * through row, which lays those slots over the base values. boardFactory holds the result in a
 * local static, so the registry is searched during the first call and not again. boardValues takes
 * any record, from the table or not, and pairs by position alone: the order of its numbers has to
 * follow the order of the board kind's ids.
 */
#include "engine/presets/FactoryBoard.h"

#include "engine/stomp/PedalRegistry.h"

#include <algorithm>
#include <initializer_list>

namespace zarn::presets
{
namespace
{
// The id of the registered pedal of that name.
int pedalId (const juce::String& name)
{
    // The search follows the registry's order and stops at the first match. Looking ids up here
    // keeps the table free of them: a pedal may change its id, but a renamed pedal needs its rows
    // renamed too.
    for (const auto* info : stomp::dsp::pedalList())
        if (info->name == name)
            return info->id;

    // Debug builds stop here. Elsewhere the 0 becomes the slot's type, which means an empty slot,
    // so the row is still built but without that pedal.
    jassertfalse; // the tables name only registered pedals
    return 0;
}

// Makes one filled slot: pedal ("Rodent", 0.55f, 0.5f, -4) is drive 0.55, character 0.5 and a
// level of -4 dB.
BoardValues::Slot pedal (const char* name, float drive, float character, float level)
{
    // The braces fill Slot by position, so this order has to match the struct's fields. The id is
    // stored as a float like the other values.
    return { (float) pedalId (name), 1.0f, drive, character, level };
}

// Every row has all six slots on, input 0 dB, mix 1, the limiter and the
// DC block on; the pedals fill the slots from slot 1, and the slots after
// them keep the base values.
Entry<BoardValues> row (const char* name, const char* category, std::initializer_list<BoardValues::Slot> pedals, float output, float lowKeep, float gate, float split)
{
    // The copy below takes its length from the list alone, so a row may name six pedals at most.
    // "The whole board" uses all six; "Empty" passes none and copies nothing.
    jassert (pedals.size() <= 6);

    // What a row does not pass comes from the defaults in BoardValues, so changing a default there
    // changes these presets too.
    BoardValues values;
    // "Warm tape" fills slots 1 and 2; slots 3 to 6 keep type 0 with drive and character at 0.5.
    std::copy (pedals.begin(), pedals.end(), values.slots.begin());
    // The four trailing arguments are all floats, so the compiler cannot notice two that are
    // swapped. -5.5f, 20, -80, 0 is output -5.5 dB, low keep and gate at their off values, and no
    // slot before the filter.
    values.output = output;
    values.lowKeep = lowKeep;
    values.gate = gate;
    values.split = split;
    return { name, category, values };
}
} // namespace

// The reference stays valid for the rest of the run. The split gives slot positions their meaning:
// with 1, as in "Fold in, amp out", Fold in slot 1 sits before the voice's filter and Tweed in
// slot 2 after it; with 0 the whole chain comes after the filter.
const std::vector<Entry<BoardValues>>& boardFactory()
{
    // Pedals from slot 1 on: name, drive, character, level dB; then the
    // board's output dB, low keep Hz, gate dB and split.
    // clang-format off
    static const std::vector<Entry<BoardValues>> table {
        row ("Empty", "", {}, 0, 20, -80, 0),
        row ("Warm tape", "Warm", { pedal ("Warm", 0.3f, 0.6f, 0), pedal ("Tape", 0.35f, 0.3f, 0) }, -5.5f, 20, -80, 0),
        row ("Iron body", "Warm", { pedal ("Iron", 0.45f, 0.4f, 0) }, -1.5f, 20, -80, 0),
        row ("Tape glow", "Warm", { pedal ("Tape", 0.4f, 0.2f, 0) }, -3.5f, 20, -80, 0),
        row ("Worn tape", "Warm", { pedal ("Tape", 0.6f, 0.8f, 0) }, -5.5f, 20, -80, 0),
        row ("Tweed warm", "Warm", { pedal ("Tweed", 0.3f, 0.45f, 0) }, 0, 20, -80, 0),
        row ("Chime sparkle", "Warm", { pedal ("Chime", 0.3f, 0.65f, 0) }, 2, 20, -80, 0),
        row ("Iron and tape", "Warm", { pedal ("Iron", 0.5f, 0.3f, 0), pedal ("Tape", 0.4f, 0.4f, 0) }, -8, 20, -80, 0),
        row ("Warm, EQ'd", "Warm", { pedal ("Warm", 0.45f, 0.5f, 0), pedal ("EQ", 0.6f, 0.55f, 2) }, -3.5f, 20, -80, 0),
        row ("Rodent crunch", "Crunch", { pedal ("Rodent", 0.3f, 0.3f, 0) }, -3.5f, 20, -80, 0),
        row ("Tweed crunch", "Crunch", { pedal ("Tweed", 0.6f, 0.55f, 0) }, -3, 20, -80, 0),
        row ("Chime crunch", "Crunch", { pedal ("Chime", 0.65f, 0.6f, 0) }, -2.5f, 20, -80, 0),
        row ("Stack crunch", "Crunch", { pedal ("Stack", 0.4f, 0.5f, 0) }, -5.5f, 60, -80, 0),
        row ("Push into Warm", "Crunch", { pedal ("Push", 0.5f, 0.45f, 0), pedal ("Warm", 0.6f, 0.55f, 0) }, -7, 20, -80, 0),
        row ("Tape into Rodent", "Crunch", { pedal ("Tape", 0.5f, 0.4f, 0), pedal ("Rodent", 0.35f, 0.4f, -4) }, -3, 20, -80, 0),
        row ("Filtered Rodent", "Crunch", { pedal ("Rodent", 0.45f, 0.35f, 0), pedal ("Filter", 0.3f, 0.55f, 0) }, -6.5f, 20, -80, 0),
        row ("Rodent", "Drive", { pedal ("Rodent", 0.55f, 0.5f, -4) }, -3, 20, -80, 0),
        row ("Push into Rodent", "Drive", { pedal ("Push", 0.5f, 0.5f, 0), pedal ("Rodent", 0.65f, 0.4f, -6) }, -1.5f, 20, -80, 0),
        row ("Stack", "Drive", { pedal ("Push", 0.4f, 0.5f, 0), pedal ("Stack", 0.6f, 0.5f, -6) }, -2, 80, -80, 0),
        row ("Lead", "Drive", { pedal ("Lead", 0.6f, 0.5f, -6) }, -1.5f, 80, -80, 0),
        row ("Rodent into Stack", "Drive", { pedal ("Rodent", 0.4f, 0.4f, -4), pedal ("Stack", 0.5f, 0.55f, -4) }, -4, 70, -80, 0),
        row ("Warm into Lead", "Drive", { pedal ("Warm", 0.6f, 0.6f, 0), pedal ("Lead", 0.5f, 0.5f, -4) }, -4, 70, -80, 0),
        row ("Iron under Rodent", "Drive", { pedal ("Iron", 0.6f, 0.5f, 0), pedal ("Rodent", 0.6f, 0.45f, -4) }, -4, 20, -80, 0),
        row ("Tweed pushed", "Drive", { pedal ("Push", 0.6f, 0.4f, 0), pedal ("Tweed", 0.8f, 0.5f, -4) }, -0.5f, 20, -80, 0),
        row ("Rodent scream", "Scream", { pedal ("Rodent", 0.85f, 0.2f, -6) }, -1.5f, 20, -80, 0),
        row ("Lead scream", "Scream", { pedal ("Push", 0.6f, 0.6f, 0), pedal ("Lead", 0.85f, 0.6f, -8) }, -0.5f, 90, -80, 0),
        row ("Modern", "Scream", { pedal ("Push", 0.5f, 0.5f, 0), pedal ("Modern", 0.65f, 0.5f, -8), pedal ("EQ", 0.5f, 0.45f, 0) }, 1, 90, -80, 0),
        row ("Resonance tear", "Scream", { pedal ("Push", 0.75f, 0.55f, 0), pedal ("Rodent", 0.75f, 0.3f, -6) }, -1.5f, 20, -80, 0),
        row ("Push into Chainsaw", "Scream", { pedal ("Push", 0.55f, 0.5f, 0), pedal ("Chainsaw", 0.45f, 0.5f, -6) }, 1.5f, 20, -60, 0),
        row ("Stack into Rodent", "Scream", { pedal ("Stack", 0.6f, 0.6f, -2), pedal ("Rodent", 0.7f, 0.3f, -6) }, -4.5f, 70, -80, 0),
        row ("Chime into Lead", "Scream", { pedal ("Chime", 0.7f, 0.65f, 0), pedal ("Lead", 0.75f, 0.55f, -6) }, -3, 80, -80, 0),
        row ("Modern, filtered", "Scream", { pedal ("Modern", 0.8f, 0.5f, -6), pedal ("Filter", 0.45f, 0.45f, 0) }, -1.5f, 90, -80, 0),
        row ("Chainsaw", "Over the top", { pedal ("Chainsaw", 0.6f, 0.5f, -6) }, 1.5f, 20, -60, 0),
        row ("Chainsaw wall", "Over the top", { pedal ("Push", 0.6f, 0.5f, 0), pedal ("Chainsaw", 0.95f, 0.9f, -8) }, 2, 20, -55, 0),
        row ("Folded", "Over the top", { pedal ("Fold", 0.45f, 0.5f, -4) }, -0.5f, 20, -80, 0),
        row ("Fold scream", "Over the top", { pedal ("Push", 0.5f, 0.6f, 0), pedal ("Fold", 0.8f, 0.7f, -6) }, -0.5f, 20, -80, 0),
        row ("Glitch", "Over the top", { pedal ("Glitch", 0.5f, 0.5f, -8) }, 2.5f, 20, -80, 0),
        row ("Fold into glitch", "Over the top", { pedal ("Fold", 0.4f, 0.4f, -3), pedal ("Glitch", 0.45f, 0.3f, -8) }, 0, 20, -80, 0),
        row ("Chainsaw into Fold", "Over the top", { pedal ("Chainsaw", 0.5f, 0.4f, -6), pedal ("Fold", 0.5f, 0.5f, -6) }, 0.5f, 20, -55, 0),
        row ("Saw into stack", "Over the top", { pedal ("Chainsaw", 0.4f, 0.4f, -6), pedal ("Stack", 0.5f, 0.5f, -4) }, -3.5f, 20, -60, 0),
        row ("The whole board", "Over the top", { pedal ("Push", 0.5f, 0.5f, 0), pedal ("Rodent", 0.6f, 0.4f, -6), pedal ("Chainsaw", 0.4f, 0.6f, -6), pedal ("Fold", 0.4f, 0.5f, -6), pedal ("Glitch", 0.3f, 0.3f, -8), pedal ("Modern", 0.5f, 0.5f, -6) }, -4, 20, -55, 0),
        row ("Fold into filter", "Before the filter", { pedal ("Fold", 0.45f, 0.4f, -1) }, 12, 20, -80, 1),
        row ("Fuzz into filter", "Before the filter", { pedal ("Chainsaw", 0.6f, 0.5f, -1.5f) }, 12, 20, -80, 1),
        row ("Rodent into filter", "Before the filter", { pedal ("Rodent", 0.7f, 0.5f, -4) }, 12, 20, -80, 1),
        row ("Warm into filter", "Before the filter", { pedal ("Warm", 0.6f, 0.5f, -3) }, 8.5f, 20, -80, 1),
        row ("Glitch into filter", "Before the filter", { pedal ("Glitch", 0.4f, 0.4f, 6) }, 12, 20, -80, 1),
        row ("Tape into filter", "Before the filter", { pedal ("Tape", 0.7f, 0.6f, 0) }, 4, 20, -80, 1),
        row ("Stack into filter", "Before the filter", { pedal ("Stack", 0.7f, 0.5f, -3) }, 12, 20, -80, 1),
        row ("Fold in, amp out", "Both sides", { pedal ("Fold", 0.4f, 0.4f, -3), pedal ("Tweed", 0.55f, 0.5f, -4) }, 1.5f, 20, -80, 1),
        row ("Glitch in, tape out", "Both sides", { pedal ("Glitch", 0.4f, 0.5f, -4), pedal ("Tape", 0.5f, 0.5f, -4) }, 12, 20, -80, 1),
        row ("Rodent both sides", "Both sides", { pedal ("Rodent", 0.4f, 0.4f, -4), pedal ("Rodent", 0.6f, 0.3f, -6) }, 0, 20, -80, 1),
        row ("Warm in, Chainsaw out", "Both sides", { pedal ("Warm", 0.6f, 0.5f, 0), pedal ("Chainsaw", 0.5f, 0.5f, -6) }, 3, 20, -60, 1),
        row ("Iron in, Lead out", "Both sides", { pedal ("Iron", 0.6f, 0.4f, 0), pedal ("Lead", 0.6f, 0.5f, -6) }, -2.5f, 70, -80, 1),
        row ("Fold in, Rodent out", "Both sides", { pedal ("Fold", 0.5f, 0.5f, -4), pedal ("Rodent", 0.65f, 0.4f, -6) }, -2.5f, 20, -80, 1),
    };
    // clang-format on
    return table;
}

std::vector<Pair> boardValues (const BoardValues& v)
{
    std::vector<float> values;
    // Six slots of five values plus eight board values make 38.
    values.reserve (38);
    for (const auto& slot : v.slots)
        values.insert (values.end(), { slot.type, slot.on, slot.drive, slot.character, slot.level });
    // These take indices 30 to 37, after the slots' 0 to 29. For "Warm tape", index 7 is slot 2's
    // drive, 0.35, and index 31 is the output, -5.5.
    values.insert (values.end(), { v.input, v.output, v.mix, v.lowKeep, v.gate, v.limiter, v.dcBlock, v.split });

    // Equal lengths do not prove equal order: two values swapped above would pass this check and
    // end up under each other's ids.
    const auto ids = parameterIds (Kind::board);
    jassert (ids.size() == (int) values.size());

    std::vector<Pair> pairs;
    // The loop below ends with the shorter list, so a value without an id, or an id without a
    // value, gives no pair.
    pairs.reserve (values.size());
    for (size_t i = 0; i < values.size() && (int) i < ids.size(); ++i)
        pairs.emplace_back (ids[(int) i], values[i]);
    return pairs;
}
} // namespace zarn::presets
