/*
 * Turns a constant table of parameter rows into JUCE host parameters and translates their values
 * to and from text. addParameters walks the table and picks the parameter class from a row's kind,
 * while the text format column steers valueTextFor and valueFromText. Float and integer parameters
 * carry callbacks that remember only their row number and look the row up again through spec. Row
 * order matters: it is the order in which parameters reach the layout, and splitRow must go on
 * naming the last row. The table is read-only, so the text functions share no changing state.
 */
#include "engine/StompParameters.h"

#include "engine/CountedParameters.h"
#include "engine/SynthParameters.h"
#include "engine/TextNumbers.h"
#include "engine/stomp/PedalRegistry.h"

#include <algorithm>
#include <array>

namespace stomp
{
namespace
{
    using P = ParamSpec;

    // The kind decides which case of addParameters a row takes, and so which parameter class the
    // host sees.
    constexpr int sw = P::kindSwitch;
    constexpr int fl = P::kindFloat;
    constexpr int ch = P::kindChoice;
    constexpr int in = P::kindInteger;

    // Builds a row for one of the six slots. Slots count from 0 here but from 1 in the ids and
    // names, so "stompSlot1Drive" belongs to slot 0. The slot becomes the row's group.
    constexpr P slotRow (const char* id, const char* name, int kind, float lo, float hi, float def, int text, int slot)
    {
        // The values are matched to ParamSpec's members by position, so a member added or moved
        // there must be followed here. The fixed ones are a skew centre of 0 (linear), no choice
        // names and no flags, which leaves slot rows automatable and part of board presets.
        return { id, name, kind, lo, hi, def, 0.0f, text, "", slot, 0 };
    }

    // clang-format off
    constexpr std::array<ParamSpec, numParameters> table { {
        slotRow ("stompSlot1Type",  "Pedal Slot 1 Pedal",     in, 0, 31, 0, P::textPedalName, 0),
        slotRow ("stompSlot1On",    "Pedal Slot 1 On",        sw, 0, 1, 1, P::textPlain, 0),
        slotRow ("stompSlot1Drive", "Pedal Slot 1 Drive",     fl, 0, 1, 0.5f, P::textPercent, 0),
        slotRow ("stompSlot1Char",  "Pedal Slot 1 Character", fl, 0, 1, 0.5f, P::textPercent, 0),
        slotRow ("stompSlot1Level", "Pedal Slot 1 Level",     fl, -24, 12, 0, P::textDecibels, 0),
        slotRow ("stompSlot2Type",  "Pedal Slot 2 Pedal",     in, 0, 31, 0, P::textPedalName, 1),
        slotRow ("stompSlot2On",    "Pedal Slot 2 On",        sw, 0, 1, 1, P::textPlain, 1),
        slotRow ("stompSlot2Drive", "Pedal Slot 2 Drive",     fl, 0, 1, 0.5f, P::textPercent, 1),
        slotRow ("stompSlot2Char",  "Pedal Slot 2 Character", fl, 0, 1, 0.5f, P::textPercent, 1),
        slotRow ("stompSlot2Level", "Pedal Slot 2 Level",     fl, -24, 12, 0, P::textDecibels, 1),
        slotRow ("stompSlot3Type",  "Pedal Slot 3 Pedal",     in, 0, 31, 0, P::textPedalName, 2),
        slotRow ("stompSlot3On",    "Pedal Slot 3 On",        sw, 0, 1, 1, P::textPlain, 2),
        slotRow ("stompSlot3Drive", "Pedal Slot 3 Drive",     fl, 0, 1, 0.5f, P::textPercent, 2),
        slotRow ("stompSlot3Char",  "Pedal Slot 3 Character", fl, 0, 1, 0.5f, P::textPercent, 2),
        slotRow ("stompSlot3Level", "Pedal Slot 3 Level",     fl, -24, 12, 0, P::textDecibels, 2),
        slotRow ("stompSlot4Type",  "Pedal Slot 4 Pedal",     in, 0, 31, 0, P::textPedalName, 3),
        slotRow ("stompSlot4On",    "Pedal Slot 4 On",        sw, 0, 1, 1, P::textPlain, 3),
        slotRow ("stompSlot4Drive", "Pedal Slot 4 Drive",     fl, 0, 1, 0.5f, P::textPercent, 3),
        slotRow ("stompSlot4Char",  "Pedal Slot 4 Character", fl, 0, 1, 0.5f, P::textPercent, 3),
        slotRow ("stompSlot4Level", "Pedal Slot 4 Level",     fl, -24, 12, 0, P::textDecibels, 3),
        slotRow ("stompSlot5Type",  "Pedal Slot 5 Pedal",     in, 0, 31, 0, P::textPedalName, 4),
        slotRow ("stompSlot5On",    "Pedal Slot 5 On",        sw, 0, 1, 1, P::textPlain, 4),
        slotRow ("stompSlot5Drive", "Pedal Slot 5 Drive",     fl, 0, 1, 0.5f, P::textPercent, 4),
        slotRow ("stompSlot5Char",  "Pedal Slot 5 Character", fl, 0, 1, 0.5f, P::textPercent, 4),
        slotRow ("stompSlot5Level", "Pedal Slot 5 Level",     fl, -24, 12, 0, P::textDecibels, 4),
        slotRow ("stompSlot6Type",  "Pedal Slot 6 Pedal",     in, 0, 31, 0, P::textPedalName, 5),
        slotRow ("stompSlot6On",    "Pedal Slot 6 On",        sw, 0, 1, 1, P::textPlain, 5),
        slotRow ("stompSlot6Drive", "Pedal Slot 6 Drive",     fl, 0, 1, 0.5f, P::textPercent, 5),
        slotRow ("stompSlot6Char",  "Pedal Slot 6 Character", fl, 0, 1, 0.5f, P::textPercent, 5),
        slotRow ("stompSlot6Level", "Pedal Slot 6 Level",     fl, -24, 12, 0, P::textDecibels, 5),
        { "stompInput",        "Pedals Input",         fl, -24, 24, 0, 0, P::textDecibels, "", 6, 0 },
        { "stompOutput",       "Pedals Output",        fl, -24, 12, 0, 0, P::textDecibels, "", 6, 0 },
        { "stompMix",          "Pedals Mix",           fl, 0, 1, 1, 0, P::textPercent, "", 6, 0 },
        { "stompLowKeep",      "Pedals Low Keep",      fl, 20, 300, 20, 100, P::textHertzOrOff, "", 6, 0 },
        { "stompGate",         "Pedals Gate",          fl, -80, 0, -80, 0, P::textGateOrOff, "", 6, 0 },
        { "stompLimiter",      "Pedals Limiter",       sw, 0, 1, 1, 0, P::textPlain, "", 6, 0 },
        { "stompDcBlock",      "Pedals DC Block",      sw, 0, 1, 1, 0, P::textPlain, "", 6, 0 },
        { "stompOversampling", "Pedals Oversampling",  ch, 0, 3, 2, 0, P::textPlain, "Off|2x|4x|8x", 7, P::flagNotAutomatable | P::flagNotInBoardPresets },
        { "stompOn",           "Pedals",               sw, 0, 1, 0, 0, P::textPlain, "", 7, P::flagNotAutomatable | P::flagNotInBoardPresets },
        { "stompSplit",        "Pedals Before Filter", in, 0, 6, 0, 0, P::textPlain, "", 6, P::flagNotAutomatable },
    } };
    // clang-format on

    int heldRow (int row) noexcept { return std::clamp (row, 0, numParameters - 1); }

    // Words for the split row, whose value runs from 0 to 6 and counts slots from the first.
    juce::String splitText (float v)
    {
        const auto n = juce::roundToInt (v);
        // The comparisons take in values beyond the ends too, so -1 reads "none" and 9 reads
        // "all".
        if (n <= 0)
            return "none";
        if (n >= 6)
            return "all";
        // Only 1 to 5 get here; 3 gives "slots 1-3".
        return "slots 1-" + juce::String (n);
    }
} // namespace

const ParamSpec& spec (int row) noexcept
{
    // Row -5 gives row 0 and row 99 gives row 39, so an index outside the table cannot be read.
    // The reference points into the constant table and stays valid for the whole run.
    return table[(size_t) heldRow (row)];
}

juce::String valueTextFor (int row, float v)
{
    // A row out of range takes the text format of the nearest end of the table.
    const auto& s = spec (row);
    switch (s.textFormat)
    {
        case P::textPercent:
            return juce::String (juce::roundToInt (v * 100.0f)) + " %";
        case P::textDecibels:
            return (v > 0.0f ? "+" : "") + juce::String (v, 1) + " dB";
        case P::textPedalName:
            return dsp::pedalName (juce::roundToInt (v));
        case P::textHertzOrOff:
            // The lowest half hertz reads as off: on a row starting at 20, everything up to 20.5
            // says "Off", and the first number shown is "21 Hz".
            if (v <= s.minValue + 0.5f)
                return "Off";
            return juce::String (juce::roundToInt (v)) + " Hz";
        case P::textGateOrOff:
            // The margin is half of the last decimal shown. With a minimum of -80, values up to
            // -79.95 say "Off" instead of a number that would round to -80.0.
            if (v <= s.minValue + 0.05f)
                return "Off";
            return juce::String (v, 1) + " dB";
        default:
            // The split is told by the row asked for, before it is held.
            if (row == splitRow)
                return splitText (v);
            // Switch and choice rows are not given this function by addParameters, so for them
            // this text appears only when a caller asks for it directly.
            return juce::String (v, 2);
    }
}

float valueFromText (int row, const juce::String& typed)
{
    const auto text = typed.trim();
    const auto& s = spec (row);
    // Read before the format is known; the cases below either use it, scale it or put a recognised
    // word in its place.
    const auto number = (float) zarn::params::leadingNumber (text);

    switch (s.textFormat)
    {
        case P::textHertzOrOff:
        case P::textGateOrOff:
            // Gives back the row's minimum, which valueTextFor shows as "Off" again, so the word
            // survives a round trip.
            return text.startsWithIgnoreCase ("off") ? s.minValue : number;
        case P::textPercent:
            // The value is a fraction: a typed 50 becomes 0.5.
            return number / 100.0f;
        case P::textPedalName:
            // Names are tried before the number, so a pedal whose name begins with a digit is
            // still found by its name.
            if (text.equalsIgnoreCase ("Empty"))
                return 0.0f;
            for (const auto* p : dsp::pedalList())
                if (p->name.equalsIgnoreCase (text))
                    return (float) p->id;
            // With no matching name, the number itself is taken as the pedal's id. It may lie
            // outside the range; the integer parameter's callback holds it.
            return number;
        default:
            return number;
    }
}

void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout, std::shared_ptr<zarn::params::ParameterMoves> moves)
{
    // With no counter given, one is made here and shared by the 40 rows, so a null pointer is not
    // handed on to the parameters.
    if (moves == nullptr)
        moves = std::make_shared<zarn::params::ParameterMoves>();

    for (int row = 0; row < numParameters; ++row)
    {
        const auto& s = table[(size_t) row];
        const juce::ParameterID id { s.id, 1 };
        // Only the automatable flag is read here; flagNotInBoardPresets has no effect on the
        // layout.
        const auto automatable = (s.flags & P::flagNotAutomatable) == 0;

        switch (s.kind)
        {
            case P::kindFloat:
            {
                juce::NormalisableRange<float> range { s.minValue, s.maxValue };
                // A centre of 0 means a linear row (the levels), even where 0 dB
                // lies inside the range.
                if (s.skewCentre != 0.0f && s.skewCentre > s.minValue && s.skewCentre < s.maxValue)
                    range.skew = zarn::params::skewForCentre (s.minValue, s.maxValue, s.skewCentre);

                // The row is captured by value because the callbacks outlive this loop.
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withAutomatable (automatable)
                                      .withStringFromValueFunction ([row] (float v, int) { return valueTextFor (row, v); })
                                      .withValueFromStringFunction ([row] (const juce::String& t) { return valueFromText (row, t); });
                layout.add (std::make_unique<zarn::params::CountedFloat> (moves, id, s.name, range, s.defaultValue, attributes));
                break;
            }
            case P::kindSwitch:
                layout.add (std::make_unique<zarn::params::CountedSwitch> (moves, id, s.name, s.defaultValue != 0.0f, juce::AudioParameterBoolAttributes().withAutomatable (automatable)));
                break;
            case P::kindChoice:
                // The position in the "|" list is the value, so "Off|2x|4x|8x" with default 2
                // starts at "4x". The row's minimum and maximum are not used here and should be
                // kept in step with the list.
                layout.add (std::make_unique<zarn::params::CountedChoice> (moves,
                                                                           id,
                                                                           s.name,
                                                                           juce::StringArray::fromTokens (s.choices, "|", ""),
                                                                           (int) s.defaultValue,
                                                                           juce::AudioParameterChoiceAttributes().withAutomatable (automatable)));
                break;
            // A kind with no case of its own is also built as an integer.
            case P::kindInteger:
            default:
            {
                // The casts drop any fraction, so integer rows need whole limits and defaults.
                const auto lo = (int) s.minValue;
                const auto hi = (int) s.maxValue;
                auto attributes = juce::AudioParameterIntAttributes()
                                      .withAutomatable (automatable)
                                      .withStringFromValueFunction ([row] (int v, int) { return valueTextFor (row, (float) v); })
                                      .withValueFromStringFunction ([row, lo, hi] (const juce::String& t)
                                                                    {
                                                                        // Held before rounding: an int cannot hold every typed number.
                                                                        return juce::roundToInt (juce::jlimit ((float) lo, (float) hi, valueFromText (row, t)));
                                                                    });
                layout.add (std::make_unique<zarn::params::CountedInteger> (moves, id, s.name, lo, hi, (int) s.defaultValue, attributes));
                break;
            }
        }
    }
}
} // namespace stomp
