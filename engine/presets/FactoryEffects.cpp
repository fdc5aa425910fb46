/*
 * Builds the fixed table of effect presets and flattens a record into id and value pairs. Small
 * records describe a preset's distortion, EQ and delay; valuesOf merges them over the defaults of
 * EffectValues, and buildTable appends the rows, some generated by loops over the distortion types
 * and others written out by hand. The hand-written rows name types and delay divisions by label,
 * and the compiler turns these into indices, so they survive a reordering of those lists.
 * typeRules does not, because it is matched to the types by index.
 */
#include "engine/presets/FactoryEffects.h"

#include "engine/EffectTables.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zarn::presets
{
namespace
{
// What the rule-made presets of each distortion type use, in the order of
// the distortion types.
struct TypeRule
{
    // One tone serves all three rule-made presets of a type. The table below is read by type index
    // and the assertion under it compares only lengths, so a type that moves in distortionTypes
    // has to move there too.
    float tone;
    float lightDrive;
    float hotDrive;
};

// clang-format off
constexpr std::array<TypeRule, 18> typeRules { {
    // tone, light drive, hot drive
    { 0.7f, 0.35f, 0.8f }, // "soft clip"
    { 0.7f, 0.35f, 0.8f }, // "overdrive"
    { 0.65f, 0.35f, 0.75f }, // "tube"
    { 0.55f, 0.3f, 0.7f }, // "hard clip"
    { 0.5f, 0.3f, 0.65f }, // "fuzz"
    { 0.6f, 0.3f, 0.7f }, // "fold"
    { 0.6f, 0.35f, 0.8f }, // "rectify"
    { 0.7f, 0.25f, 0.55f }, // "crush"
    { 0.65f, 0.35f, 0.8f }, // "tape"
    { 0.65f, 0.35f, 0.75f }, // "sine"
    { 0.75f, 0.35f, 0.75f }, // "pedal od"
    { 0.55f, 0.35f, 0.75f }, // "pedal dist"
    { 0.9f, 0.35f, 0.8f }, // "muffler"
    { 0.75f, 0.4f, 0.85f }, // "desk"
    { 0.7f, 0.4f, 0.85f }, // "crossover"
    { 1, 0.4f, 0.85f }, // "slew"
    { 0.6f, 0.35f, 0.8f }, // "half rectify"
    { 0.85f, 0.4f, 0.9f }, // "harmonic"
} };
// clang-format on
static_assert (typeRules.size() == audio::distortionTypes.size());

// Being consteval, this runs in the compiler, so a row can name its type at no cost at run time.
// The match is exact, upper and lower case included.
consteval int distortionIndex (std::string_view name)
{
    for (size_t i = 0; i < audio::distortionTypes.size(); ++i)
        if (name == audio::distortionTypes[i].name)
            return (int) i;
    // Reaching a throw during constant evaluation is a compile error, so a misspelt or removed
    // type stops the build instead of giving a preset the wrong distortion.
    throw "no distortion type of that name";
}

// The same lookup for delay times. The whole label has to match: "1/8", "1/8D" and "1/8T" are
// three different divisions.
consteval int delayIndex (std::string_view label)
{
    for (size_t i = 0; i < audio::delayDivisions.size(); ++i)
        if (label == audio::delayDivisions[i].label)
            return (int) i;
    throw "no delay division of that label";
}

// Filled by position, both in distortion and in the loops of buildTable, so the field order
// matters. While on is false, valuesOf ignores the other fields.
struct Distortion
{
    bool on = false;
    int type = 0;
    float drive = 0.5f;
    float tone = 0.6f;
    bool beforeFilter = true;
};

// The defaults describe a flat EQ, and a row names just the fields it changes. C++ wants those
// names in declaration order, so reordering the fields can stop the rows from compiling.
struct Eq
{
    float lowCut = 20.0f;
    float highCut = 20000.0f;
    float lowShelfFreq = 120.0f;
    float lowShelfGain = 0.0f;
    float midFreq = 1000.0f;
    float midGain = 0.0f;
    float midQ = 1.0f;
    float highShelfFreq = 5000.0f;
    float highShelfGain = 0.0f;

    // Compares every field exactly, and valuesOf uses it to decide whether the EQ is on. A field
    // added here joins the comparison by itself, but valuesOf still has to copy it.
    bool operator== (const Eq&) const = default;
};

// division is an index into delayDivisions. The other fields count only while on is true, so the
// default of 6 reaches no preset: each delay in the table is either noDelay or made by echo.
struct Delay
{
    bool on = false;
    int division = 6;
    float feedback = 0.4f;
    float mix = 0.3f;
    float tone = 0.6f;
    float highPass = 0.2f;
    bool pingPong = false;
};

constexpr Distortion noDistortion {};
constexpr Eq flatEq {};
constexpr Delay noDelay {};
// pre and post are the two values of the beforeFilter argument, and pingPong is the value for the
// last argument of echo.
constexpr bool pre = true;
constexpr bool post = false;
constexpr bool pingPong = true;

// Sets on by itself, so a row that names a type has its distortion switched on.
consteval Distortion distortion (std::string_view type, float drive, float tone, bool beforeFilter)
{
    return { true, distortionIndex (type), drive, tone, beforeFilter };
}

// The four floats are feedback, mix, tone and high pass: "Dub space" has feedback 0.8, mix 0.3,
// tone 0.22 and high pass 0.45 on a "1/2" delay. A row that stops after the fourth gets no
// ping-pong.
consteval Delay echo (std::string_view division, float feedback, float mix, float tone, float highPass, bool pingPongOn = false)
{
    return { true, delayIndex (division), feedback, mix, tone, highPass, pingPongOn };
}

// The EQ counts as on exactly when it is not flat.
EffectValues valuesOf (const Distortion& d, const Eq& eq, const Delay& delay, bool model303)
{
    // Starts from the defaults of EffectValues. fxDistMix is not set in this function, so the
    // whole table shares its default.
    EffectValues v;
    // With the distortion off nothing is copied, so the preset carries the type, drive and tone of
    // EffectValues and not those of noDistortion.
    if (d.on)
    {
        v.fxDistOn = 1.0f;
        v.fxDistPre = d.beforeFilter ? 1.0f : 0.0f;
        v.fxDistType = (float) d.type;
        v.fxDrive = d.drive;
        v.fxDistTone = d.tone;
    }

    // Unlike the distortion and the delay, the EQ is copied even when it is off, so a flat one
    // writes the defaults of Eq over those of EffectValues. "Fuzz box" changes only the two cuts
    // and gets 1 here; "Dub echo" passes flatEq and gets 0.
    v.eqOn = eq == flatEq ? 0.0f : 1.0f;
    v.eqLowCut = eq.lowCut;
    v.eqHighCut = eq.highCut;
    v.eqLowShelfFreq = eq.lowShelfFreq;
    v.eqLowShelfGain = eq.lowShelfGain;
    v.eqMidFreq = eq.midFreq;
    v.eqMidGain = eq.midGain;
    v.eqMidQ = eq.midQ;
    v.eqHighShelfFreq = eq.highShelfFreq;
    v.eqHighShelfGain = eq.highShelfGain;

    // As with the distortion, a delay that is off leaves the defaults of EffectValues in place.
    if (delay.on)
    {
        v.fxDelayOn = 1.0f;
        v.fxDelayTime = (float) delay.division;
        v.fxDelayFeedback = delay.feedback;
        v.fxDelayMix = delay.mix;
        v.fxDelayTone = delay.tone;
        v.fxDelayHighPass = delay.highPass;
        v.fxDelayPingPong = delay.pingPong ? 1.0f : 0.0f;
    }

    // This switch does not depend on the distortion above: a 303 preset can have both on, and
    // those in the table do.
    v.distortion303 = model303 ? 1.0f : 0.0f;
    return v;
}

// "soft clip" -> "Soft clip"
juce::String stemOf (int type)
{
    // Callers pass an index from a loop over typeRules, which is as long as distortionTypes, so
    // the access stays in range.
    const juce::String name (audio::distortionTypes[(size_t) type].name);
    return name.substring (0, 1).toUpperCase() + name.substring (1);
}

std::vector<Entry<EffectValues>> buildTable()
{
    std::vector<Entry<EffectValues>> rows;
    // 1 for "Init", 3 x 18 from the rules, 42 by hand, 18 for the 303 with each type and 8 for its
    // combinations make 123. It only saves reallocation; more rows would still fit.
    rows.reserve (123);

    // add and add303 differ only in the last argument of valuesOf, the 303 switch. Both hold rows
    // by reference, so they must not outlive this function.
    const auto add = [&rows] (const char* name, const char* category, Distortion d, Eq eq, Delay delay)
    { rows.push_back ({ name, category, valuesOf (d, eq, delay, false) }); };
    const auto add303 = [&rows] (const char* name, const char* category, Distortion d, Eq eq, Delay delay)
    { rows.push_back ({ name, category, valuesOf (d, eq, delay, true) }); };

    // "Init" bypasses valuesOf, so its EQ values too are the defaults of EffectValues.
    rows.push_back ({ "Init", "", EffectValues {} });

    // A light, a hot and an after-the-filter preset of every type; after
    // the filter it takes more drive, summed in single precision and held
    // to the knob's end.
    for (int t = 0; t < (int) typeRules.size(); ++t)
    {
        const auto& rule = typeRules[(size_t) t];
        const auto stem = stemOf (t);
        const auto category = "Distortion/" + stem;
        // Crush goes from 0.55 to 0.7, while harmonic would reach 1.05 and is held at 1.
        const float postDrive = std::min (1.0f, rule.hotDrive + 0.15f);

        // Within a type only the drive and the place change; the EQ stays flat, and the delay and
        // the 303 switch stay off.
        const auto typeValues = [&] (float drive, bool beforeFilter)
        { return valuesOf ({ true, t, drive, rule.tone, beforeFilter }, flatEq, noDelay, false); };

        // For "hard clip" the rows are "Hard clip light" at 0.3, "Hard clip hot" at 0.7 and "Hard
        // clip post" at 0.85, all with tone 0.55 in "Distortion/Hard clip".
        rows.push_back ({ stem + " light", category, typeValues (rule.lightDrive, pre) });
        rows.push_back ({ stem + " hot", category, typeValues (rule.hotDrive, pre) });
        rows.push_back ({ stem + " post", category, typeValues (postDrive, post) });
    }

    // clang-format off
    add ("Dotted 8th", "Delay/Classic", noDistortion, flatEq, echo ("1/8D", 0.45f, 0.3f, 0.6f, 0.2f));
    add ("Eighth echo", "Delay/Classic", noDistortion, flatEq, echo ("1/8", 0.4f, 0.28f, 0.6f, 0.2f));
    add ("Quarter echo", "Delay/Classic", noDistortion, flatEq, echo ("1/4", 0.35f, 0.25f, 0.55f, 0.2f));
    add ("Triplet echo", "Delay/Classic", noDistortion, flatEq, echo ("1/8T", 0.4f, 0.28f, 0.6f, 0.2f));
    add ("Sixteenth echo", "Delay/Classic", noDistortion, flatEq, echo ("1/16", 0.35f, 0.25f, 0.65f, 0.25f));
    add ("Dub echo", "Delay/Dub", noDistortion, flatEq, echo ("1/8D", 0.65f, 0.35f, 0.35f, 0.35f));
    add ("Dub dotted 8th", "Delay/Dub", noDistortion, flatEq, echo ("1/8D", 0.75f, 0.35f, 0.25f, 0.4f));
    add ("Dub quarter", "Delay/Dub", noDistortion, flatEq, echo ("1/4", 0.75f, 0.35f, 0.25f, 0.4f));
    add ("Dub space", "Delay/Dub", noDistortion, flatEq, echo ("1/2", 0.8f, 0.3f, 0.22f, 0.45f, pingPong));
    add ("Ping-pong 1/8", "Delay/Ping-pong", noDistortion, flatEq, echo ("1/8", 0.45f, 0.3f, 0.6f, 0.3f, pingPong));
    add ("Ping-pong dotted", "Delay/Ping-pong", noDistortion, flatEq, echo ("1/8D", 0.5f, 0.3f, 0.55f, 0.3f, pingPong));
    add ("Ping-pong 1/16", "Delay/Ping-pong", noDistortion, flatEq, echo ("1/16", 0.4f, 0.25f, 0.65f, 0.3f, pingPong));
    add ("Ping-pong triplet", "Delay/Ping-pong", noDistortion, flatEq, echo ("1/4T", 0.45f, 0.3f, 0.55f, 0.3f, pingPong));
    add ("Slap 1/32", "Delay/Slapback", noDistortion, flatEq, echo ("1/32", 0.1f, 0.25f, 0.7f, 0.1f));
    add ("Slap 1/16", "Delay/Slapback", noDistortion, flatEq, echo ("1/16", 0.15f, 0.25f, 0.65f, 0.15f));
    // The three tape rows also switch on a tape distortion after the filter, although their
    // category is a delay one.
    add ("Tape dotted", "Delay/Tape", distortion ("tape", 0.25f, 0.55f, post), flatEq, echo ("1/8D", 0.5f, 0.3f, 0.35f, 0.3f));
    add ("Tape quarter", "Delay/Tape", distortion ("tape", 0.25f, 0.55f, post), flatEq, echo ("1/4", 0.55f, 0.3f, 0.32f, 0.3f));
    add ("Worn tape", "Delay/Tape", distortion ("tape", 0.5f, 0.45f, post), flatEq, echo ("1/8D", 0.62f, 0.32f, 0.2f, 0.42f));
    // This row and the next turn the EQ on by changing some of its fields. "Dark echo" leaves it
    // flat and relies on the delay's low tone of 0.12.
    add ("Thin echo", "Delay/Filtered", noDistortion, Eq { .lowCut = 150, .midFreq = 1500, .midGain = 4, .midQ = 0.8f }, echo ("1/8D", 0.5f, 0.3f, 0.5f, 0.6f));
    add ("Telephone echo", "Delay/Filtered", noDistortion, Eq { .lowCut = 400, .highCut = 4000, .midFreq = 1500, .midGain = 6 }, echo ("1/8", 0.55f, 0.3f, 0.3f, 0.7f));
    add ("Dark echo", "Delay/Filtered", noDistortion, flatEq, echo ("1/8D", 0.55f, 0.3f, 0.12f, 0.2f));
    // Combined rows need not use all three effects: those with noDelay leave the delay off, and
    // those with flatEq the EQ.
    add ("Screamer", "Combined", distortion ("overdrive", 0.6f, 0.7f, pre), Eq { .lowCut = 40, .midFreq = 1800, .midGain = 3 }, noDelay);
    add ("Tape warmth", "Combined", distortion ("tape", 0.4f, 0.5f, post), Eq { .lowShelfGain = 2, .highShelfFreq = 6000, .highShelfGain = -3 }, noDelay);
    add ("Fuzz box", "Combined", distortion ("fuzz", 0.5f, 0.55f, pre), Eq { .lowCut = 60, .highCut = 9000 }, noDelay);
    add ("Acid rave", "Combined", distortion ("overdrive", 0.7f, 0.8f, pre), flatEq, echo ("1/8D", 0.4f, 0.25f, 0.6f, 0.3f));
    add ("Rave stack", "Combined", distortion ("pedal dist", 0.7f, 0.6f, pre), Eq { .lowCut = 60, .highCut = 16000, .midFreq = 2000, .midGain = 3 }, echo ("1/8D", 0.45f, 0.25f, 0.55f, 0.3f, pingPong));
    add ("Warehouse grit", "Combined", distortion ("desk", 0.8f, 0.7f, pre), flatEq, echo ("1/8D", 0.4f, 0.22f, 0.5f, 0.3f));
    add ("Mid push", "Combined", distortion ("pedal od", 0.7f, 0.75f, pre), Eq { .lowCut = 50, .midFreq = 900, .midGain = 4, .midQ = 0.8f }, echo ("1/8", 0.35f, 0.2f, 0.55f, 0.25f));
    add ("Muffled dub", "Combined", distortion ("muffler", 0.6f, 0.8f, post), flatEq, echo ("1/8D", 0.7f, 0.35f, 0.25f, 0.4f));
    add ("Crushed echo", "Combined", distortion ("crush", 0.45f, 0.6f, post), flatEq, echo ("1/16", 0.5f, 0.3f, 0.45f, 0.3f, pingPong));
    add ("Slew growl", "Combined", distortion ("slew", 0.8f, 1, pre), Eq { .lowCut = 30, .lowShelfFreq = 150, .lowShelfGain = 3 }, echo ("1/4", 0.35f, 0.2f, 0.45f, 0.3f));
    add ("Spitting acid", "Combined", distortion ("crossover", 0.8f, 0.7f, pre), flatEq, echo ("1/8D", 0.4f, 0.22f, 0.55f, 0.3f));
    add ("Octave grit", "Combined", distortion ("half rectify", 0.6f, 0.6f, post), flatEq, echo ("1/8T", 0.4f, 0.25f, 0.55f, 0.3f, pingPong));
    add ("Warm harmonics", "Combined", distortion ("harmonic", 0.7f, 0.85f, post), Eq { .lowShelfGain = 2, .highShelfFreq = 6000, .highShelfGain = -2 }, echo ("1/8D", 0.35f, 0.2f, 0.5f, 0.25f));
    add ("Fold and echo", "Combined", distortion ("fold", 0.6f, 0.6f, pre), flatEq, echo ("1/8D", 0.5f, 0.28f, 0.45f, 0.3f, pingPong));
    add ("Grit and slap", "Combined", distortion ("overdrive", 0.5f, 0.7f, pre), flatEq, echo ("1/32", 0.12f, 0.25f, 0.65f, 0.15f));
    add ("Tape echo grit", "Combined", distortion ("tape", 0.6f, 0.5f, post), flatEq, echo ("1/8D", 0.6f, 0.3f, 0.3f, 0.35f));
    add ("Dark drive", "Combined", distortion ("tube", 0.7f, 0.35f, pre), Eq { .lowCut = 30, .highCut = 6000, .lowShelfFreq = 150, .lowShelfGain = 3, .highShelfGain = -4 }, noDelay);
    add ("Bright fuzz", "Combined", distortion ("fuzz", 0.6f, 0.9f, pre), Eq { .lowCut = 80, .lowShelfGain = -3, .highShelfFreq = 4000, .highShelfGain = 3 }, noDelay);
    add ("Lo-fi", "Combined", distortion ("crush", 0.5f, 0.5f, post), Eq { .lowCut = 120, .highCut = 7000, .midFreq = 1200, .midGain = 3 }, echo ("1/8", 0.35f, 0.2f, 0.4f, 0.3f));
    add ("Radio", "Combined", distortion ("pedal od", 0.6f, 0.8f, post), Eq { .lowCut = 350, .highCut = 4500, .midFreq = 1500, .midGain = 6, .midQ = 1.2f }, echo ("1/16", 0.25f, 0.15f, 0.5f, 0.4f));
    add ("Big room", "Combined", distortion ("soft clip", 0.5f, 0.8f, pre), Eq { .lowCut = 30, .lowShelfGain = 2, .highShelfFreq = 6000, .highShelfGain = 2 }, echo ("1/4", 0.55f, 0.3f, 0.55f, 0.25f, pingPong));
    // clang-format on

    // The 303 distortion with every type, after the filter.
    for (int t = 0; t < (int) typeRules.size(); ++t)
    {
        // Drive and tone are set here and not taken from typeRules, which gives only the number of
        // types. Both names are looked up by the compiler, so renaming either type stops the build
        // until this line follows.
        const float drive = t == distortionIndex ("crush")  ? 0.45f
                            : t == distortionIndex ("slew") ? 0.8f
                                                            : 0.7f;
        // The category has one level for all types here, so the type shows only in the name, as in
        // "303 Hard clip".
        rows.push_back ({ "303 " + stemOf (t), "303 distortion/Pedals", valuesOf ({ true, t, drive, 0.8f, post }, flatEq, noDelay, true) });
    }

    // clang-format off
    add303 ("303 Rave stack", "303 distortion/Combined", distortion ("pedal dist", 0.75f, 0.75f, post), Eq { .lowCut = 60, .highCut = 16000, .midFreq = 2000, .midGain = 3 }, echo ("1/8D", 0.45f, 0.25f, 0.55f, 0.3f, pingPong));
    // Like the loop above, these rows place the distortion after the filter; in addition each has
    // a delay.
    add303 ("303 Warehouse", "303 distortion/Combined", distortion ("pedal od", 0.8f, 0.8f, post), flatEq, echo ("1/8D", 0.4f, 0.22f, 0.5f, 0.3f));
    add303 ("303 Scream echo", "303 distortion/Combined", distortion ("hard clip", 0.85f, 0.9f, post), flatEq, echo ("1/8D", 0.5f, 0.25f, 0.55f, 0.3f, pingPong));
    add303 ("303 Dub pedal", "303 distortion/Combined", distortion ("overdrive", 0.6f, 0.6f, post), flatEq, echo ("1/4", 0.7f, 0.35f, 0.25f, 0.4f));
    add303 ("303 Fuzz slap", "303 distortion/Combined", distortion ("fuzz", 0.65f, 0.7f, post), flatEq, echo ("1/32", 0.15f, 0.25f, 0.6f, 0.15f));
    add303 ("303 Desk grit", "303 distortion/Combined", distortion ("desk", 0.85f, 0.75f, post), Eq { .lowCut = 40, .highCut = 18000, .lowShelfFreq = 150, .lowShelfGain = 2, .highShelfFreq = 6000, .highShelfGain = -2 }, echo ("1/8", 0.35f, 0.2f, 0.5f, 0.3f));
    add303 ("303 Tape scream", "303 distortion/Combined", distortion ("tape", 0.8f, 0.85f, post), flatEq, echo ("1/8D", 0.55f, 0.3f, 0.3f, 0.35f));
    add303 ("303 Crushed rave", "303 distortion/Combined", distortion ("crush", 0.4f, 0.7f, post), flatEq, echo ("1/16", 0.45f, 0.25f, 0.45f, 0.3f, pingPong));
    // clang-format on

    return rows;
}
} // namespace

const std::vector<Entry<EffectValues>>& effectFactory()
{
    // Built during the first call; C++ makes other threads that arrive meanwhile wait for it. The
    // returned reference stays valid for the rest of the run.
    static const std::vector<Entry<EffectValues>> table = buildTable();
    return table;
}

std::vector<Pair> effectValues (const EffectValues& v)
{
    // The order is that of the effect kind's ids, not a free choice. 24 numbers come from the
    // record; the closing 2 is a constant, the same for every preset.
    const float values[] = { v.fxDistOn, v.fxDistPre, v.fxDistType, v.fxDrive, v.fxDistTone, v.fxDistMix, v.eqOn, v.eqLowCut, v.eqHighCut, v.eqLowShelfFreq, v.eqLowShelfGain, v.eqMidFreq, v.eqMidGain, v.eqMidQ, v.eqHighShelfFreq, v.eqHighShelfGain, v.fxDelayOn, v.fxDelayTime, v.fxDelayFeedback, v.fxDelayMix, v.fxDelayTone, v.fxDelayHighPass, v.fxDelayPingPong, v.distortion303, 2.0f };

    // Ids and values are matched by index, so this list needs an id for each of the 25 values. A
    // new parameter has to take the same position in both.
    const auto ids = parameterIds (Kind::effects);
    jassert (ids.size() == (int) std::size (values));

    std::vector<Pair> pairs;
    pairs.reserve (std::size (values));
    for (size_t i = 0; i < std::size (values); ++i)
        pairs.emplace_back (ids[(int) i], values[i]);
    return pairs;
}
} // namespace zarn::presets
