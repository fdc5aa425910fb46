/*
 * Checks the built-in preset lists of the synth, effects, board and combined kinds against tables
 * written out here. The id lists at the top fix which parameters a kind carries and in what order;
 * the small helpers below them turn preset values into something that can be compared whole or
 * looked up by name. The first tests settle the ids, the next ones names, counts and ranges, and
 * the later ones the values of chosen presets. Order matters throughout, since several checks
 * address values by index or compare whole vectors.
 */
#include "ParamHost.h"

#include "engine/presets/FactoryBoard.h"
#include "engine/presets/FactoryEffects.h"
#include "engine/presets/FactoryPresets.h"
#include "engine/presets/FactorySynth.h"

#include <gtest/gtest.h>

#include <set>

using kelvane::test::ParamHost;
using zarn::presets::Kind;
using zarn::presets::Pair;
using zarn::presets::Preset;

namespace presets = zarn::presets;

namespace
{
// Pairs the ids with the values by position. The loop runs over the ids alone, so there must be at
// least as many values as ids; a shorter list would be read past its end.
std::vector<Pair> pairs (std::initializer_list<const char*> ids, std::initializer_list<float> values)
{
    std::vector<Pair> out;
    auto v = values.begin();
    for (const auto* id : ids)
        out.emplace_back (id, *v++);
    return out;
}

// Keeps the order and any duplicates, so comparing the result with an id list checks the sequence
// as well as the membership.
juce::StringArray idsOf (const std::vector<Pair>& values)
{
    juce::StringArray ids;
    for (const auto& [id, value] : values)
        ids.add (id);
    return ids;
}

// Takes the first pair with this id. A missing id records a failure but doesn't stop the test, so
// the 0 returned can't make a check that expects 0 pass unnoticed.
float valueOf (const Preset& p, const juce::String& id)
{
    for (const auto& [key, value] : p.values)
        if (key == id)
            return value;
    ADD_FAILURE() << p.name << " has no " << id;
    return 0.0f;
}

// The reference points into the list passed in, so that list must outlive it; the tests keep
// theirs in a local variable for this reason. A missing name throws, which ends the test, as there
// is no preset to refer to.
const Preset& find (const std::vector<Preset>& list, const juce::String& name)
{
    for (const auto& p : list)
        if (p.name == name)
            return p;
    throw std::runtime_error ("no preset " + name.toStdString());
}

// Twelve ids. The free-running check overwrites index 8, oscRetrigger, by number, so moving an
// entry here means changing that index too.
const juce::StringArray synthIds { "waveform", "glide", "cutoff", "resonance", "envAmount", "decay", "accent", "level", "oscRetrigger", "outInvert", "model:filter303", "model:filter303Version" };

// Twenty-five ids: six for the distortion, ten for the EQ, seven for the delay and two model
// switches.
const juce::StringArray effectsIds { "fxDistOn", "fxDistPre", "fxDistType", "fxDrive", "fxDistTone", "fxDistMix", "eqOn", "eqLowCut", "eqHighCut", "eqLowShelfFreq", "eqLowShelfGain", "eqMidFreq", "eqMidGain", "eqMidQ", "eqHighShelfFreq", "eqHighShelfGain", "fxDelayOn", "fxDelayTime", "fxDelayFeedback", "fxDelayMix", "fxDelayTone", "fxDelayHighPass", "fxDelayPingPong", "model:distortion303", "model:distortionVoicing" };

// Builds five ids for each of the six slots, then eight for the whole board, 38 in all. The fields
// of slot s start at index 5 * (s - 1), so slot 6 takes 25 to 29.
juce::StringArray boardIds()
{
    juce::StringArray ids;
    for (int s = 1; s <= 6; ++s)
        for (const auto* field : { "Type", "On", "Drive", "Char", "Level" })
            ids.add ("stompSlot" + juce::String (s) + field);
    ids.addArray ({ "stompInput", "stompOutput", "stompMix", "stompLowKeep", "stompGate", "stompLimiter", "stompDcBlock", "stompSplit" });
    return ids;
}
} // namespace

TEST (PresetParameterIds, EachKindCarriesItsIdsInOrder)
{
    // The combined list is the synth, the effects, the kick and the board in that order.
    // CombinedPresetsJoinTheirPartsByName appends its parts in the same order.
    auto all = synthIds;
    all.addArray (effectsIds);
    all.addArray ({ "kickStyle", "kickDecay", "kickLevel" });
    all.addArray (boardIds());

    EXPECT_EQ (presets::parameterIds (Kind::synth), synthIds);
    EXPECT_EQ (presets::parameterIds (Kind::effects), effectsIds);
    EXPECT_EQ (presets::parameterIds (Kind::board), boardIds());
    EXPECT_EQ (presets::parameterIds (Kind::all), all);
    // A kind value of 7 gets the combined list rather than an empty one.
    EXPECT_EQ (presets::parameterIds ((Kind) 7), all);
    // 12 synth + 25 effects + 3 kick + 38 board ids. Adding an id to a kind changes this sum.
    EXPECT_EQ (all.size(), 78);
}

// Every id but the model switches is a parameter of the real layout, and no
// preset reaches the tempo, the transport, the MIDI output or the on
// switches of the preview, the kick, the effects and the pedalboard.
TEST (PresetParameterIds, NameParametersOfTheLayoutAndLeaveTheRestAlone)
{
    ParamHost host;
    const auto all = presets::parameterIds (Kind::all);
    // The comparison works both ways: an ordinary id that the layout lacks fails, and so does a
    // model id that the layout knows as a parameter.
    for (const auto& id : all)
        EXPECT_EQ (host.state.getParameter (id) != nullptr, ! id.startsWith ("model:")) << id;

    for (const auto* id : { "tempo", "playPattern", "midiOut", "midiOutChannel", "midiOutStyle", "incomingMidi", "previewOn", "kickOn", "fxBypass", "stompOn", "stompOversampling" })
        EXPECT_FALSE (all.contains (id)) << id;
}

TEST (FactoryPresets, ListsHoldTheirPresetsInOrder)
{
    // Kind, number of presets, first name and last name. A preset added to a table changes its
    // count, and one added at the end changes the last name as well.
    const std::tuple<Kind, size_t, const char*, const char*> lists[] = {
        { Kind::synth, 45, "Init", "303 Square scream" },
        { Kind::effects, 123, "Init", "303 Crushed rave" },
        { Kind::board, 54, "Empty", "Fold in, Rodent out" },
        { Kind::all, 46, "Init", "The whole board" },
    };

    for (const auto& [kind, count, first, last] : lists)
    {
        const auto list = presets::factoryPresets (kind);
        const auto ids = presets::parameterIds (kind);
        // A wrong count ends the test here, before the first and last presets are taken from a
        // list that could be empty.
        ASSERT_EQ (list.size(), count);
        EXPECT_EQ (list.front().name, first);
        EXPECT_EQ (list.front().category, "");
        EXPECT_EQ (list.back().name, last);

        std::set<juce::String> names;
        for (const auto& p : list)
        {
            // The insertion reports false for a name already in the set. Names must be unique
            // within a kind because find stops at the first match.
            EXPECT_TRUE (names.insert (p.name).second) << "twice: " << p.name;
            EXPECT_EQ (p.kind, kind);
            EXPECT_TRUE (p.factory);
            EXPECT_EQ (p.file, juce::File());
            EXPECT_EQ (idsOf (p.values), ids) << p.name;
        }
    }

    const auto effects = presets::factoryPresets (Kind::effects);
    // Indices count Init as 0. The landmarks fit three rows per distortion type from index 1,
    // light, hot and post: type 17, Harmonic, has its post row at 3 * 17 + 3 = 54. From 97 the 303
    // rows fit one per type, which puts Harmonic at 97 + 17 = 114. An inserted row shifts the
    // landmarks after it.
    const std::pair<size_t, const char*> landmarks[] = { { 1, "Soft clip light" }, { 2, "Soft clip hot" }, { 3, "Soft clip post" }, { 54, "Harmonic post" }, { 55, "Dotted 8th" }, { 96, "Big room" }, { 97, "303 Soft clip" }, { 114, "303 Harmonic" }, { 115, "303 Rave stack" } };
    for (const auto& [index, name] : landmarks)
        EXPECT_EQ (effects[index].name, name) << index;
    EXPECT_EQ (effects[3].category, "Distortion/Soft clip");
    EXPECT_EQ (effects[97].category, "303 distortion/Pedals");
}

// The tables are transcribed by hand: every value must lie in its
// parameter's range, and the model switches hold only their own values.
TEST (FactoryPresets, EveryValueFitsItsParameter)
{
    ParamHost host;
    for (auto kind : { Kind::synth, Kind::effects, Kind::board, Kind::all })
        for (const auto& p : presets::factoryPresets (kind))
            for (const auto& [id, value] : p.values)
            {
                // The model ids have no parameter, so they go on to the branches below. The two
                // version ids allow a single value each, 4 and 2; the other model ids must be 0 or
                // 1.
                if (const auto* param = host.state.getParameter (id))
                {
                    // The values are in the parameter's own units, such as 20000 for eqHighCut,
                    // not normalised to 0..1. Both ends of the range are allowed.
                    const auto& range = param->getNormalisableRange();
                    EXPECT_TRUE (value >= range.start && value <= range.end) << p.name << ": " << id << " " << value;
                }
                else if (id == "model:filter303Version")
                    EXPECT_EQ (value, 4.0f) << p.name;
                else if (id == "model:distortionVoicing")
                    EXPECT_EQ (value, 2.0f) << p.name;
                else
                    EXPECT_TRUE (value == 0.0f || value == 1.0f) << p.name << ": " << id;
            }
}

TEST (FactoryPresets, SynthPresetsGiveTheirPairs)
{
    const auto list = presets::factoryPresets (Kind::synth);
    // The comparison is exact, ids and floats alike, since the values are expected to be the
    // literals themselves and not the results of a calculation.
    EXPECT_EQ (list.front().values, pairs ({ "waveform", "glide", "cutoff", "resonance", "envAmount", "decay", "accent", "level", "oscRetrigger", "outInvert", "model:filter303", "model:filter303Version" }, { 0, 60, 500, 0.6f, 0.5f, 400, 0.5f, -6, 1, 0, 1, 4 }));

    // A classic-filter preset still carries the filter version.
    const auto& classic = find (list, "Classic acid");
    EXPECT_EQ (classic.category, "Classic filter/Saw");
    EXPECT_EQ (valueOf (classic, "model:filter303"), 0.0f);
    EXPECT_EQ (valueOf (classic, "model:filter303Version"), 4.0f);

    // The free-running rows repeat their category's first preset.
    for (const auto& [freeRun, original] : { std::pair ("Free-run saw", "Classic acid"), std::pair ("Free-run square", "Square bite"), std::pair ("303 Free-run", "303 Acid line") })
    {
        // This is a copy, so changing it leaves the list as it is.
        auto expected = find (list, original).values;
        // Index 8 is oscRetrigger in synthIds. With it at 0, the original's values must equal the
        // free-running preset's in full, so an edit to Classic acid has to be repeated in Free-run
        // saw.
        expected[8].second = 0.0f;
        EXPECT_EQ (find (list, freeRun).values, expected) << freeRun;
    }
}

TEST (FactoryPresets, EffectsPresetsFollowTheirRules)
{
    const auto list = presets::factoryPresets (Kind::effects);
    EXPECT_EQ (list.front().values, pairs ({ "fxDistOn", "fxDistPre", "fxDistType", "fxDrive", "fxDistTone", "fxDistMix", "eqOn", "eqLowCut", "eqHighCut", "eqLowShelfFreq", "eqLowShelfGain", "eqMidFreq", "eqMidGain", "eqMidQ", "eqHighShelfFreq", "eqHighShelfGain", "fxDelayOn", "fxDelayTime", "fxDelayFeedback", "fxDelayMix", "fxDelayTone", "fxDelayHighPass", "fxDelayPingPong", "model:distortion303", "model:distortionVoicing" }, { 0, 1, 0, 0.5f, 0.6f, 1, 0, 20, 20000, 120, 0, 1000, 0, 1, 5000, 0, 0, 6, 0.4f, 0.3f, 0.6f, 0.2f, 0, 0, 2 }));

    // Drives made by rule: the post-filter drive is the hot one plus 0.15 in
    // single precision, held to 1.
    const std::tuple<const char*, float, float, float, float> rules[] = {
        // name, type, pre, drive, tone
        { "Soft clip light", 0, 1, 0.35f, 0.7f },
        { "Soft clip hot", 0, 1, 0.8f, 0.7f },
        { "Soft clip post", 0, 0, 0.8f + 0.15f, 0.7f },
        { "Crush post", 7, 0, 0.55f + 0.15f, 0.7f },
        { "Desk post", 13, 0, 1.0f, 0.75f },
        { "Crossover post", 14, 0, 1.0f, 0.7f },
        { "Slew post", 15, 0, 1.0f, 1.0f },
        { "Harmonic post", 17, 0, 1.0f, 0.85f },
        { "303 Soft clip", 0, 0, 0.7f, 0.8f },
        { "303 Crush", 7, 0, 0.45f, 0.8f },
        { "303 Slew", 15, 0, 0.8f, 0.8f },
        { "303 Harmonic", 17, 0, 0.7f, 0.8f },
    };
    // Soft clip goes from 0.8 when hot to 0.8 + 0.15 = 0.95 after the filter, and Crush from 0.55
    // to 0.7. The sums stay written as float additions because a rounded literal could differ in
    // the last bit and the comparison is exact.
    for (const auto& [name, type, pre, drive, tone] : rules)
    {
        const auto& p = find (list, name);
        EXPECT_EQ (valueOf (p, "fxDistOn"), 1.0f) << name;
        EXPECT_EQ (valueOf (p, "fxDistType"), type) << name;
        EXPECT_EQ (valueOf (p, "fxDistPre"), pre) << name;
        EXPECT_EQ (valueOf (p, "fxDrive"), drive) << name;
        EXPECT_EQ (valueOf (p, "fxDistTone"), tone) << name;
        // The prefix includes the space after 303, and it decides the expected switch: 303 Crush
        // needs 1, Crush post needs 0.
        EXPECT_EQ (valueOf (p, "model:distortion303"), juce::String (name).startsWith ("303 ") ? 1.0f : 0.0f) << name;
    }

    // The EQ is on exactly when it is not flat, whatever the category says.
    const std::pair<const char*, float> flatEq[] = { { "eqLowCut", 20 }, { "eqHighCut", 20000 }, { "eqLowShelfFreq", 120 }, { "eqLowShelfGain", 0 }, { "eqMidFreq", 1000 }, { "eqMidGain", 0 }, { "eqMidQ", 1 }, { "eqHighShelfFreq", 5000 }, { "eqHighShelfGain", 0 } };
    for (const auto& p : list)
    {
        // Flat means that all nine values equal the table exactly, frequencies included. A shelf
        // moved from 120 Hz with its gain still at 0 would count as not flat and need eqOn at 1.
        bool flat = true;
        for (const auto& [id, value] : flatEq)
            flat = flat && valueOf (p, id) == value;
        EXPECT_EQ (valueOf (p, "eqOn"), flat ? 0.0f : 1.0f) << p.name;
        EXPECT_EQ (valueOf (p, "fxDistMix"), 1.0f) << p.name;
    }
    EXPECT_EQ (valueOf (find (list, "Dark echo"), "eqOn"), 0.0f);

    // A written-out row with all three parts.
    const auto& radio = find (list, "Radio");
    // The high shelf frequency is still at its flat 5000 here; the two cuts and the mid band are
    // what differ from the flat table and so require eqOn at 1.
    const std::pair<const char*, float> expected[] = { { "fxDistType", 10 }, { "fxDistPre", 0 }, { "fxDrive", 0.6f }, { "eqOn", 1 }, { "eqLowCut", 350 }, { "eqHighCut", 4500 }, { "eqMidFreq", 1500 }, { "eqMidGain", 6 }, { "eqMidQ", 1.2f }, { "eqHighShelfFreq", 5000 }, { "fxDelayOn", 1 }, { "fxDelayTime", 1 }, { "fxDelayFeedback", 0.25f }, { "fxDelayMix", 0.15f }, { "fxDelayTone", 0.5f }, { "fxDelayHighPass", 0.4f }, { "fxDelayPingPong", 0 } };
    for (const auto& [id, value] : expected)
        EXPECT_EQ (valueOf (radio, id), value) << id;
}

TEST (FactoryPresets, BoardPresetsFillTheirSlotsFromTheFirst)
{
    const auto list = presets::factoryPresets (Kind::board);
    const auto ids = boardIds();

    // Builds the 38 values of an empty board in the order of boardIds: six times the five slot
    // fields, then the eight board settings. An empty slot has type 0 but is still switched on.
    std::vector<float> empty;
    for (int s = 0; s < 6; ++s)
        empty.insert (empty.end(), { 0, 1, 0.5f, 0.5f, 0 });
    empty.insert (empty.end(), { 0, 0, 1, 20, -80, 1, 1, 0 });
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (list.front().values[(size_t) i], Pair (ids[i], empty[(size_t) i]));

    // A slot without a pedal keeps the base values, and no pedal follows it.
    for (const auto& p : list)
    {
        // Stays true from the first slot of type 0 onwards, so a pedal in a later slot fails.
        // Types 13, 0, 1 would fail at slot 3.
        bool gap = false;
        for (int s = 0; s < 6; ++s)
        {
            const auto slot = "stompSlot" + juce::String (s + 1);
            const auto type = valueOf (p, slot + "Type");
            EXPECT_EQ (valueOf (p, slot + "On"), 1.0f) << p.name;
            EXPECT_FALSE (gap && type != 0.0f) << p.name << " slot " << s + 1;
            if (type == 0.0f)
            {
                gap = true;
                EXPECT_EQ (valueOf (p, slot + "Drive"), 0.5f) << p.name;
                EXPECT_EQ (valueOf (p, slot + "Char"), 0.5f) << p.name;
                EXPECT_EQ (valueOf (p, slot + "Level"), 0.0f) << p.name;
            }
        }
    }

    const auto& whole = find (list, "The whole board");
    const float types[] = { 13, 1, 2, 3, 7, 12 }; // Push, Rodent, Chainsaw, Fold, Glitch, Modern
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (valueOf (whole, "stompSlot" + juce::String (s + 1) + "Type"), types[s]);
    // Slot 6 starts after five slots of five values, at index 25, and the end iterator at 30 is
    // exclusive. Comparing pairs checks the ids at those positions too.
    EXPECT_EQ (std::vector<Pair> (whole.values.begin() + 25, whole.values.begin() + 30), pairs ({ "stompSlot6Type", "stompSlot6On", "stompSlot6Drive", "stompSlot6Char", "stompSlot6Level" }, { 12, 1, 0.5f, 0.5f, -6 }));
    EXPECT_EQ (valueOf (whole, "stompGate"), -55.0f);

    // The same pedal type may fill two slots, here with stompSplit at 1.
    const auto& twice = find (list, "Rodent both sides");
    EXPECT_EQ (valueOf (twice, "stompSlot1Type"), 1.0f);
    EXPECT_EQ (valueOf (twice, "stompSlot2Type"), 1.0f);
    EXPECT_EQ (valueOf (twice, "stompSplit"), 1.0f);

    const auto& eq = find (list, "Warm, EQ'd");
    EXPECT_EQ (valueOf (eq, "stompSlot2Type"), 15.0f);
    EXPECT_EQ (valueOf (eq, "stompSlot2Level"), 2.0f);
}

TEST (FactoryPresets, CombinedPresetsJoinTheirPartsByName)
{
    const auto list = presets::factoryPresets (Kind::all);
    const auto synth = presets::factoryPresets (Kind::synth);
    const auto effects = presets::factoryPresets (Kind::effects);
    const auto boards = presets::factoryPresets (Kind::board);

    // Rebuilds a combined preset from the three single lists and the kick values. The synth values
    // are copied first because the other parts are appended to them, in the order of parameterIds
    // for the combined kind.
    const auto joined = [&] (const char* s, const char* e, float style, float decay, float level, const char* b)
    {
        auto values = find (synth, s).values;
        const auto& fx = find (effects, e).values;
        values.insert (values.end(), fx.begin(), fx.end());
        values.insert (values.end(), { { "kickStyle", style }, { "kickDecay", decay }, { "kickLevel", level } });
        const auto& board = find (boards, b).values;
        values.insert (values.end(), board.begin(), board.end());
        return values;
    };

    EXPECT_EQ (list.front().values, joined ("Init", "Init", 1, 500, -9, "Empty"));
    EXPECT_EQ (find (list, "Minimal").values, joined ("Plucky", "Ping-pong 1/8", 0, 300, -12, "Empty"));
    EXPECT_EQ (find (list, "Tape dub").values, joined ("303 Dark tail", "Dub echo", 0, 800, -10, "Iron and tape"));
    EXPECT_EQ (find (list, "The whole board").category, "Pedals");

    // Another kind value is stored as it was asked for.
    const auto other = presets::factoryPresets ((Kind) 7);
    ASSERT_EQ (other.size(), 46u);
    EXPECT_EQ (other.front().kind, (Kind) 7);
    EXPECT_EQ (other.back().values, list.back().values);
}

TEST (FactoryPresets, AMissingPartNameTakesTheFirstRowOfItsTable)
{
    // Each part is looked up on its own, so a name without a match replaces that part alone and
    // leaves the kick values as given.
    const auto init = presets::allValues ({ "Init", "Init", 1, 500, -9, "Empty" });
    EXPECT_EQ (presets::allValues ({ "no such synth", "init", 1, 500, -9, "EMPTY" }), init);
    // Squelch has a row of its own. Without this check, the equality above would also hold for a
    // function that ignored the names altogether.
    EXPECT_NE (presets::allValues ({ "Squelch", "Init", 1, 500, -9, "Empty" }), init);
}

TEST (FactoryPresets, EveryCallGivesAFreshCopy)
{
    // Changes both the name and the values of one result; the second call must show neither
    // change.
    auto first = presets::factoryPresets (Kind::synth);
    first.front().name = "changed";
    first.front().values.clear();

    const auto second = presets::factoryPresets (Kind::synth);
    EXPECT_EQ (second.front().name, "Init");
    EXPECT_EQ (second.front().values.size(), 12u);
    // The table itself, in contrast, is one object returned by reference, with the same address at
    // each call.
    EXPECT_EQ (&presets::synthFactory(), &presets::synthFactory());
}
