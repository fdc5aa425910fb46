/*
 * Builds the parameter layout of the synth and its effects, with the ranges and text conversions
 * the parameters use, and then appends the pedalboard's. createLayout passes ids, ranges, defaults
 * and text attributes through Builder, which gives the parameters one shared change counter. The
 * cutoff's text is the involved part: it shows the frequency heard under the current calibration
 * and filter model, and typed text is turned back by inverting the same law. Calibration and model
 * are read anew on each conversion, so the text of an unchanged value can change. cutoffNormFor
 * and decayNormFor repeat ranges written in createLayout and must agree with them.
 */
#include "engine/SynthParameters.h"

#include "engine/CountedParameters.h"
#include "engine/EffectTables.h"
#include "engine/ParamIds.h"
#include "engine/PreviewEngine.h"
#include "engine/StompParameters.h"
#include "engine/TextNumbers.h"

#include <cmath>

namespace zarn::params
{
namespace
{
    // The ratio of these limits, 400, is written out in logPosition and valueAtLogPosition;
    // changing either limit means changing it there too.
    constexpr float cutoffMinHz = 30.0f;
    constexpr float cutoffMaxHz = 12000.0f;

    using Calibration303 = audio::PreviewParams::Calibration303;

    // A step of 0 leaves the range continuous.
    juce::NormalisableRange<float> linear (float minimum, float maximum, float step = 0.0f)
    {
        return { minimum, maximum, step };
    }

    // The centre must lie strictly between the limits, or the skew is not a usable number.
    juce::NormalisableRange<float> centred (float minimum, float maximum, float centre)
    {
        return { minimum, maximum, 0.0f, skewForCentre (minimum, maximum, centre) };
    }

    // The cutoff's log position: 0 at 30 Hz, 1 at 12000 Hz.
    float logPosition (float hz) noexcept
    {
        // Holding first keeps the ratio between 1 and 400, so the result stays within 0 to 1. For
        // example, 600 Hz gives ln 20 / ln 400 = 0.5.
        const auto held = juce::jlimit (cutoffMinHz, cutoffMaxHz, hz);
        return std::log (held / cutoffMinHz) / std::log (400.0f);
    }

    // Inverse of logPosition for positions 0 to 1: 0.5 gives 30 * 20 = 600. The position is not
    // held here, so callers must keep it in range.
    float valueAtLogPosition (double position) noexcept
    {
        return (float) (cutoffMinHz * std::pow (400.0, position));
    }

    // A plain copy of the model settings, so that one conversion works with the same filter law
    // from start to end.
    struct Model
    {
        bool filter303 = false;
        int version = 1;
    };

    Model loadModel (const SoundModelLive* live) noexcept
    {
        // With no live model, the defaults stand: the 303 filter off, version 1.
        if (live == nullptr)
            return {};
        return { live->filter303.load(), live->filter303Version.load() };
    }

    // The frequency heard at cutoff value v with resonance, env mod, envelope
    // and accent at zero.
    float heardHz (float v, const Calibration303& c, Model m) noexcept
    {
        const auto p = logPosition (v);
        // Without the 303 filter, equal steps of position multiply the frequency by equal factors.
        // Between calibration ends of 100 and 1600 Hz, a cutoff value of 600 sits at 0.5 and is
        // heard at 400 Hz.
        if (! m.filter303)
            return c.cutoffLowHz * std::pow (c.cutoffHighHz / c.cutoffLowHz, p);
        // Version 1 takes the log position, later versions the knob position. The two agree at 30,
        // 600 and 12000 Hz but not between: 100 Hz is about 0.20 on the log scale and 0.31 on the
        // knob.
        if (m.version < 2)
            return audio::PreviewEngine::cutoff303v1 (p, 0.0f, 0.0f, 0.0f, 0.0f, c);
        return audio::PreviewEngine::cutoff303v2 (cutoffNormFor (v), 0.0f, 0.0f, 0.0f, 0.0f, c, m.version);
    }

    juce::String cutoffValueText (float v, const CalibrationLive& calibration, const SoundModelLive* soundModel)
    {
        const auto c = calibration.load();
        const auto f = heardHz (v, c, loadModel (soundModel));
        // From 999.5 Hz up, whole hertz would round to "1000 Hz", so the text changes to kHz here:
        // 999.5 reads "1 kHz".
        if (f >= 999.5f)
            return upToTwoDecimals (f / 1000.0f) + " kHz";
        return juce::String (juce::roundToInt (f)) + " Hz";
    }

    float cutoffFromText (const juce::String& text, const CalibrationLive& calibration, const SoundModelLive* soundModel)
    {
        const auto n = leadingNumber (text);
        // Any "k" in the text means kilohertz, so "1.5k" and "1.5 kHz" both mean 1500. Without
        // one, the number is taken as hertz.
        const auto f = text.containsIgnoreCase ("k") ? n * 1000.0 : n;
        const auto c = calibration.load();
        // Calibration and model are copied once, so the search below compares every guess against
        // the same curve.
        const auto model = loadModel (soundModel);

        if (! model.filter303)
        {
            const double lo = c.cutoffLowHz;
            const double hi = c.cutoffHighHz;
            // A calibration caught half-stored can be upside down for a moment;
            // the frequency is then taken as the value itself rather than
            // letting a broken ratio put a NaN into the parameter.
            if (! (lo > 0.0 && hi > lo))
                return (float) juce::jlimit ((double) cutoffMinHz, (double) cutoffMaxHz, f);
            // Inverse of the law in heardHz. With ends of 100 and 1600 Hz, a typed 400 gives ln 4
            // / ln 16 = 0.5, which is the cutoff value 600. Frequencies outside the calibrated
            // ends are held to them.
            const auto h = juce::jlimit (lo, hi, f);
            return valueAtLogPosition (std::log (h / lo) / std::log (hi / lo));
        }

        // The 303 laws rise with the knob: bisect on the log position.
        double lo = 0.0;
        double hi = 1.0;
        // Thirty halvings narrow the position to about one part in a billion, finer than a float
        // can show. A frequency above or below what the law reaches drives the search to 12000 or
        // 30 Hz.
        for (int i = 0; i < 30; ++i)
        {
            const auto m = (lo + hi) / 2.0;
            const auto g = (double) heardHz (valueAtLogPosition (m), c, model);
            if (f > g)
                lo = m;
            else
                hi = m;
        }
        return valueAtLogPosition ((lo + hi) / 2.0);
    }

    // Collects one text member from the rows of a table. Row order becomes choice order, so
    // reordering the table changes what a stored index or a default index stands for.
    template <typename Table, typename Field>
    juce::StringArray namesOf (const Table& table, Field field)
    {
        juce::StringArray names;
        for (const auto& row : table)
            names.add (row.*field);
        return names;
    }

    // Adds parameters to a layout it only refers to, so the layout must outlive it. Parameters
    // appear in the order of the calls.
    class Builder
    {
    public:
        Builder (juce::AudioProcessorValueTreeState::ParameterLayout& l, std::shared_ptr<ParameterMoves> m)
            : layout (l), moves (std::move (m))
        {
        }

        void addFloat (const char* id, const char* name, juce::NormalisableRange<float> range, float def, const juce::AudioParameterFloatAttributes& attributes)
        {
            // The 1 beside the id is JUCE's version hint for the parameter.
            layout.add (std::make_unique<CountedFloat> (moves, juce::ParameterID { id, 1 }, name, range, def, attributes));
        }

        void addSwitch (const char* id, const char* name, bool def)
        {
            layout.add (std::make_unique<CountedSwitch> (moves, juce::ParameterID { id, 1 }, name, def));
        }

        // The default is an index into the choices, counted from 0.
        void addChoice (const char* id, const char* name, const juce::StringArray& choices, int def)
        {
            layout.add (std::make_unique<CountedChoice> (moves, juce::ParameterID { id, 1 }, name, choices, def));
        }

    private:
        juce::AudioProcessorValueTreeState::ParameterLayout& layout;
        std::shared_ptr<ParameterMoves> moves;
    };
} // namespace

juce::AudioParameterFloatAttributes eqFrequencyText()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("Hz")
        .withStringFromValueFunction ([] (float v, int)
                                      {
                                          // Switches to kHz before whole hertz would round up to
                                          // 1000. One decimal is kept, so 12345 reads "12.3 kHz",
                                          // and typing that text back gives 12300.
                                          if (v >= 999.5f)
                                              return juce::String (v / 1000.0f, 1) + " kHz";
                                          return juce::String (juce::roundToInt (v)) + " Hz";
                                      })
        .withValueFromStringFunction ([] (const juce::String& t)
                                      {
                                          const auto n = leadingNumber (t);
                                          return (float) (t.containsIgnoreCase ("k") ? n * 1000.0 : n);
                                      });
}

juce::AudioParameterFloatAttributes eqGainText()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("dB")
        .withStringFromValueFunction ([] (float v, int)
                                      { return (v > 0.05f ? "+" : "") + juce::String (v, 1) + " dB"; })
        .withValueFromStringFunction ([] (const juce::String& t) { return (float) leadingNumber (t); });
}

juce::AudioParameterFloatAttributes qText()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([] (float v, int) { return juce::String (v, 2); })
        .withValueFromStringFunction ([] (const juce::String& t) { return (float) leadingNumber (t); });
}

// The delay repeats' filters show the corner their 0-1 position gives; a
// typed number is taken as the position itself.
juce::AudioParameterFloatAttributes delayFilterText (double (*law) (double) noexcept)
{
    // The law is captured as a plain function pointer and is called each time the text is wanted.
    return juce::AudioParameterFloatAttributes()
        .withLabel ("Hz")
        .withStringFromValueFunction ([law] (float v, int)
                                      {
                                          const auto f = law ((double) v);
                                          if (f >= 1000.0)
                                              return juce::String (f / 1000.0, 1) + " kHz";
                                          return juce::String (juce::roundToInt (f)) + " Hz";
                                      })
        .withValueFromStringFunction ([] (const juce::String& t) { return (float) leadingNumber (t); });
}

// JUCE raises the relative place in the range to the power of the skew, so the skew is chosen to
// make the centre come out at 0.5. For 100 to 2500 with centre 500, the place is 400 / 2400, and
// ln 0.5 / ln (1 / 6) is about 0.39. A centre exactly halfway gives 1, a linear range.
float skewForCentre (float minimum, float maximum, float centre) noexcept
{
    return (float) (std::log (0.5) / std::log ((double) (centre - minimum) / (double) (maximum - minimum)));
}

// The knob position, 0 to 1, of a cutoff value. The range is built on the first call and kept; its
// limits and centre must match the cutoff parameter in createLayout, or the position no longer
// matches the host's.
float cutoffNormFor (float hz) noexcept
{
    static const auto range = centred (cutoffMinHz, cutoffMaxHz, 600.0f);
    return range.convertTo0to1 (juce::jlimit (cutoffMinHz, cutoffMaxHz, hz));
}

// The same for the decay time: 500 ms gives 0.5, and times outside 100 to 2500 ms are held to the
// ends. The limits and centre must match the decay parameter in createLayout.
float decayNormFor (float ms) noexcept
{
    static const auto range = centred (100.0f, 2500.0f, 500.0f);
    return range.convertTo0to1 (juce::jlimit (100.0f, 2500.0f, ms));
}

juce::String upToTwoDecimals (float value)
{
    const auto r = std::round ((double) value * 100.0) / 100.0;
    auto text = juce::String (r, 2);
    // Zeros go first, then the point: "100.00" becomes "100." and then "100". Trimming both
    // characters in one go would eat on into the whole number and leave "1".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A tiny negative value such as -0.001 rounds to minus zero, which would otherwise be shown
    // with its sign.
    return text == "-0" ? juce::String ("0") : text;
}

juce::AudioParameterFloatAttributes unit (const juce::String& label)
{
    return juce::AudioParameterFloatAttributes()
        .withLabel (label)
        .withStringFromValueFunction ([label] (float v, int) { return upToTwoDecimals (v) + " " + label; })
        .withValueFromStringFunction ([] (const juce::String& t) { return (float) leadingNumber (t); });
}

// For values stored as fractions: 0.6 reads "60 %", and a typed 60 becomes 0.6. A typed 1
// therefore means one percent, not the full amount.
juce::AudioParameterFloatAttributes percent()
{
    return juce::AudioParameterFloatAttributes()
        .withLabel ("%")
        .withStringFromValueFunction ([] (float v, int) { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; })
        .withValueFromStringFunction ([] (const juce::String& t) { return (float) (leadingNumber (t) / 100.0); });
}

// The callbacks hold both shared pointers, so calibration and model live at least as long as the
// parameter's text functions. The calibration is dereferenced and must not be null; the model may
// be, and then counts as the defaults in Model.
juce::AudioParameterFloatAttributes cutoffText (std::shared_ptr<const CalibrationLive> calibration,
                                                std::shared_ptr<const SoundModelLive> soundModel)
{
    jassert (calibration != nullptr);
    return juce::AudioParameterFloatAttributes()
        .withLabel ("Hz")
        .withStringFromValueFunction ([calibration, soundModel] (float v, int)
                                      { return cutoffValueText (v, *calibration, soundModel.get()); })
        .withValueFromStringFunction ([calibration, soundModel] (const juce::String& t)
                                      { return cutoffFromText (t, *calibration, soundModel.get()); });
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout (std::shared_ptr<const CalibrationLive> calibration,
                                                                  std::shared_ptr<const SoundModelLive> soundModel,
                                                                  std::shared_ptr<ParameterMoves> moves,
                                                                  bool forPlugin)
{
    // Done before Builder takes its copy, so the synth and the pedalboard count into the same
    // object.
    if (moves == nullptr)
        moves = std::make_shared<ParameterMoves>();

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    Builder b { layout, moves };

    juce::StringArray channels;
    for (int c = 1; c <= 16; ++c)
        channels.add (juce::String (c));
    // Index 0 is channel 1 and index 15 channel 16, which puts "Omni" at index 16.
    channels.add ("Omni");

    // Without a calibration, the cutoff's own value is shown in hertz instead of the frequency
    // heard.
    const auto cutoffAttributes = calibration != nullptr ? cutoffText (calibration, soundModel) : unit ("Hz");

    b.addChoice (id::waveform, "Waveform", { "Saw", "Square" }, 0);
    b.addFloat (id::glide, "Glide", centred (10.0f, 500.0f, 80.0f), 60.0f, unit ("ms"));
    b.addFloat (id::cutoff, "Cutoff", centred (cutoffMinHz, cutoffMaxHz, 600.0f), 500.0f, cutoffAttributes);
    b.addFloat (id::resonance, "Resonance", linear (0.0f, 1.0f), 0.6f, percent());
    b.addFloat (id::envAmount, "Env Mod", linear (0.0f, 1.0f), 0.5f, percent());
    b.addFloat (id::decay, "Decay", centred (100.0f, 2500.0f, 500.0f), 400.0f, unit ("ms"));
    b.addFloat (id::accent, "Accent", linear (0.0f, 1.0f), 0.5f, percent());
    b.addFloat (id::level, "Level", linear (-48.0f, 6.0f), -6.0f, unit ("dB"));
    // The only range here with a step: tempo moves in tenths of a BPM.
    b.addFloat (id::tempo, "Tempo", linear (40.0f, 240.0f, 0.1f), 120.0f, unit ("BPM"));
    b.addSwitch (id::previewOn, "Preview Synth", true);
    b.addSwitch (id::kickOn, "Kick", false);
    b.addChoice (id::kickStyle, "Kick Style", { "808", "909" }, 1);
    b.addFloat (id::kickLevel, "Kick Level", linear (-48.0f, 6.0f), -9.0f, unit ("dB"));
    b.addSwitch (id::oscRetrigger, "Osc Retrigger", true);
    b.addSwitch (id::outInvert, "Invert", false);
    b.addSwitch (id::playPattern, "Play Pattern", true);
    b.addSwitch (id::midiOut, "MIDI Out", true);
    b.addChoice (id::midiOutChannel, "MIDI Out Channel", channels, 0);
    // A plugin starts on "Transpose", anything else on "Play synth".
    b.addChoice (id::incomingMidi, "Incoming MIDI", { "Play synth", "Transpose", "Pass through", "Choose pattern" }, forPlugin ? 1 : 0);
    b.addFloat (id::kickDecay, "Kick Decay", centred (50.0f, 2500.0f, 500.0f), 500.0f, unit ("ms"));
    b.addChoice (id::midiOutStyle, "MIDI Out Style", { "TD-3", "TB-03", "TB-03 with CC 102" }, 0);
    b.addSwitch (id::fxDistOn, "Distortion", false);
    b.addFloat (id::fxDrive, "Drive", linear (0.0f, 1.0f), 0.5f, percent());
    b.addFloat (id::fxDistTone, "Distortion Tone", linear (0.0f, 1.0f), 0.6f, percent());
    b.addFloat (id::fxDistMix, "Distortion Mix", linear (0.0f, 1.0f), 1.0f, percent());
    b.addSwitch (id::fxDelayOn, "Delay", false);
    // The default is the seventh row of the divisions table, so that table needs at least seven
    // rows and a stable order.
    b.addChoice (id::fxDelayTime, "Delay Time", namesOf (audio::delayDivisions, &audio::DelayDivision::label), 6);
    b.addFloat (id::fxDelayFeedback, "Delay Feedback", linear (0.0f, 0.9f), 0.4f, percent());
    b.addFloat (id::fxDelayMix, "Delay Mix", linear (0.0f, 1.0f), 0.3f, percent());
    b.addFloat (id::fxDelayTone, "Delay Low-pass", linear (0.0f, 1.0f), 0.6f, delayFilterText (&audio::delayLowPassHz));
    b.addFloat (id::fxDelayHighPass, "Delay High-pass", linear (0.0f, 1.0f), 0.2f, delayFilterText (&audio::delayHighPassHz));
    b.addSwitch (id::fxDelayPingPong, "Delay Ping-pong", false);
    b.addChoice (id::fxDistType, "Distortion Type", namesOf (audio::distortionTypes, &audio::DistortionType::name), 0);
    b.addSwitch (id::fxDistPre, "Distortion Pre Filter", true);
    b.addSwitch (id::fxBypass, "FX Bypass", false);
    b.addSwitch (id::eqOn, "EQ", false);
    // Both cuts start at the outer end of their ranges, 20 Hz here and 20000 Hz for the high cut.
    b.addFloat (id::eqLowCut, "EQ Low Cut", centred (20.0f, 1000.0f, 120.0f), 20.0f, eqFrequencyText());
    b.addFloat (id::eqHighCut, "EQ High Cut", centred (1000.0f, 20000.0f, 5000.0f), 20000.0f, eqFrequencyText());
    b.addFloat (id::eqLowShelfFreq, "EQ Low Shelf Freq", centred (40.0f, 500.0f, 150.0f), 120.0f, eqFrequencyText());
    b.addFloat (id::eqLowShelfGain, "EQ Low Shelf Gain", linear (-15.0f, 15.0f), 0.0f, eqGainText());
    b.addFloat (id::eqMidFreq, "EQ Mid Freq", centred (100.0f, 8000.0f, 1000.0f), 1000.0f, eqFrequencyText());
    b.addFloat (id::eqMidGain, "EQ Mid Gain", linear (-15.0f, 15.0f), 0.0f, eqGainText());
    b.addFloat (id::eqMidQ, "EQ Mid Q", centred (0.3f, 6.0f, 1.0f), 1.0f, qText());
    b.addFloat (id::eqHighShelfFreq, "EQ High Shelf Freq", centred (1000.0f, 12000.0f, 4000.0f), 5000.0f, eqFrequencyText());
    b.addFloat (id::eqHighShelfGain, "EQ High Shelf Gain", linear (-15.0f, 15.0f), 0.0f, eqGainText());

    // The pedalboard's rows follow the synth's parameters and share their change counter.
    stomp::addParameters (layout, moves);
    return layout;
}
} // namespace zarn::params
