/*
 * Pins what a host and a saved session see of the parameters: ids, names, order, kinds, ranges,
 * defaults and choice texts. The sound engine's parameters are compared by index with a table
 * written out here, so a moved or changed parameter fails even if the code agrees with itself. The
 * pedalboard's parameters follow from index 45 and are compared with the program's own stomp
 * table, with a few fixed values checked beside it. The last test saves the state as XML and looks
 * at its shape.
 */
#include "ParamHost.h"

#include "engine/StompParameters.h"

#include <gtest/gtest.h>

using kelvane::test::ParamHost;

namespace
{
// Names the JUCE parameter class a row must have; the layout test turns it into the matching
// dynamic_cast.
enum class Kind
{
    flt,
    sw,
    choice
};

struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // Real values, not 0 to 1 positions. For a choice they are indexes, so fxDelayTime with 0 to 9
    // and default 6 has ten entries and starts on the seventh. A centre of 0 means the row has no
    // skew centre.
    float min, max, centre, def;
    // The unit a host is told, which need not match the stored number: "%" rows run from 0 to 1,
    // and the delay filters say "Hz" over a 0 to 1 position.
    const char* label;
};

// The host-visible order and shape of the sound engine's parameters: the
// saved state and every host's automation depend on it.
const Row rows[] = {
    { "waveform", "Waveform", Kind::choice, 0, 1, 0, 0, "" },
    { "glide", "Glide", Kind::flt, 10, 500, 80, 60, "ms" },
    { "cutoff", "Cutoff", Kind::flt, 30, 12000, 600, 500, "Hz" },
    { "resonance", "Resonance", Kind::flt, 0, 1, 0, 0.6f, "%" },
    { "envAmount", "Env Mod", Kind::flt, 0, 1, 0, 0.5f, "%" },
    { "decay", "Decay", Kind::flt, 100, 2500, 500, 400, "ms" },
    { "accent", "Accent", Kind::flt, 0, 1, 0, 0.5f, "%" },
    { "level", "Level", Kind::flt, -48, 6, 0, -6, "dB" },
    { "tempo", "Tempo", Kind::flt, 40, 240, 0, 120, "BPM" },
    { "previewOn", "Preview Synth", Kind::sw, 0, 1, 0, 1, "" },
    { "kickOn", "Kick", Kind::sw, 0, 1, 0, 0, "" },
    { "kickStyle", "Kick Style", Kind::choice, 0, 1, 0, 1, "" },
    { "kickLevel", "Kick Level", Kind::flt, -48, 6, 0, -9, "dB" },
    { "oscRetrigger", "Osc Retrigger", Kind::sw, 0, 1, 0, 1, "" },
    { "outInvert", "Invert", Kind::sw, 0, 1, 0, 0, "" },
    { "playPattern", "Play Pattern", Kind::sw, 0, 1, 0, 1, "" },
    { "midiOut", "MIDI Out", Kind::sw, 0, 1, 0, 1, "" },
    { "midiOutChannel", "MIDI Out Channel", Kind::choice, 0, 16, 0, 0, "" },
    { "incomingMidi", "Incoming MIDI", Kind::choice, 0, 3, 0, 0, "" },
    { "kickDecay", "Kick Decay", Kind::flt, 50, 2500, 500, 500, "ms" },
    { "midiOutStyle", "MIDI Out Style", Kind::choice, 0, 2, 0, 0, "" },
    { "fxDistOn", "Distortion", Kind::sw, 0, 1, 0, 0, "" },
    { "fxDrive", "Drive", Kind::flt, 0, 1, 0, 0.5f, "%" },
    { "fxDistTone", "Distortion Tone", Kind::flt, 0, 1, 0, 0.6f, "%" },
    { "fxDistMix", "Distortion Mix", Kind::flt, 0, 1, 0, 1, "%" },
    { "fxDelayOn", "Delay", Kind::sw, 0, 1, 0, 0, "" },
    { "fxDelayTime", "Delay Time", Kind::choice, 0, 9, 0, 6, "" },
    { "fxDelayFeedback", "Delay Feedback", Kind::flt, 0, 0.9f, 0, 0.4f, "%" },
    { "fxDelayMix", "Delay Mix", Kind::flt, 0, 1, 0, 0.3f, "%" },
    { "fxDelayTone", "Delay Low-pass", Kind::flt, 0, 1, 0, 0.6f, "Hz" },
    { "fxDelayHighPass", "Delay High-pass", Kind::flt, 0, 1, 0, 0.2f, "Hz" },
    { "fxDelayPingPong", "Delay Ping-pong", Kind::sw, 0, 1, 0, 0, "" },
    { "fxDistType", "Distortion Type", Kind::choice, 0, 17, 0, 0, "" },
    { "fxDistPre", "Distortion Pre Filter", Kind::sw, 0, 1, 0, 1, "" },
    { "fxBypass", "FX Bypass", Kind::sw, 0, 1, 0, 0, "" },
    { "eqOn", "EQ", Kind::sw, 0, 1, 0, 0, "" },
    { "eqLowCut", "EQ Low Cut", Kind::flt, 20, 1000, 120, 20, "Hz" },
    { "eqHighCut", "EQ High Cut", Kind::flt, 1000, 20000, 5000, 20000, "Hz" },
    { "eqLowShelfFreq", "EQ Low Shelf Freq", Kind::flt, 40, 500, 150, 120, "Hz" },
    { "eqLowShelfGain", "EQ Low Shelf Gain", Kind::flt, -15, 15, 0, 0, "dB" },
    { "eqMidFreq", "EQ Mid Freq", Kind::flt, 100, 8000, 1000, 1000, "Hz" },
    { "eqMidGain", "EQ Mid Gain", Kind::flt, -15, 15, 0, 0, "dB" },
    { "eqMidQ", "EQ Mid Q", Kind::flt, 0.3f, 6, 1, 1, "" },
    { "eqHighShelfFreq", "EQ High Shelf Freq", Kind::flt, 1000, 12000, 4000, 5000, "Hz" },
    { "eqHighShelfGain", "EQ High Shelf Gain", Kind::flt, -15, 15, 0, 0, "dB" },
};

// Reaches the id, which the plain parameter class does not offer. The parameter must have been
// made with an id, because the cast's result is dereferenced at once.
const juce::AudioProcessorParameterWithID& withId (const juce::AudioProcessorParameter* p)
{
    return *dynamic_cast<const juce::AudioProcessorParameterWithID*> (p);
}
} // namespace

TEST (ParameterLayout, SoundEngineParametersInHostOrder)
{
    ParamHost host;
    const auto& params = host.getParameters();
    // These stop the test before the loop indexes a list of another length. A new parameter means
    // changing the total here and in the other tests that state it.
    ASSERT_EQ (params.size(), 85);
    ASSERT_EQ (std::size (rows), 45u);

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE (r.id);
        const auto* p = params[(int) i];
        const auto& ranged = *dynamic_cast<const juce::RangedAudioParameter*> (p);

        EXPECT_EQ (withId (p).getParameterID(), r.id);
        // JUCE orders Audio Unit parameters by this hint, so a different value could move a
        // parameter in those hosts.
        EXPECT_EQ (withId (p).getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), r.name);
        EXPECT_EQ (p->getLabel(), r.label);
        EXPECT_TRUE (p->isAutomatable());

        switch (r.kind)
        {
            case Kind::flt: EXPECT_NE (dynamic_cast<const juce::AudioParameterFloat*> (p), nullptr); break;
            case Kind::sw: EXPECT_NE (dynamic_cast<const juce::AudioParameterBool*> (p), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<const juce::AudioParameterChoice*> (p), nullptr); break;
        }

        const auto& range = ranged.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.min);
        EXPECT_FLOAT_EQ (range.end, r.max);
        // The default comes back as a 0 to 1 position and is converted to a real value first; that
        // trip can round, hence the tolerance.
        EXPECT_NEAR (ranged.convertFrom0to1 (p->getDefaultValue()), r.def, 1.0e-4f);

        // A skew centre sits at the middle of the knob's travel; the rest are linear.
        if (r.centre != 0.0f)
        {
            // For cutoff, position 0.5 must give 600 Hz, give or take 0.06 Hz.
            EXPECT_NEAR (range.convertFrom0to1 (0.5f), r.centre, r.centre * 1.0e-4f);
        }
        else if (r.kind == Kind::flt)
        {
            // Switches and choices are left out of this check; only float rows without a centre
            // must be linear.
            EXPECT_FLOAT_EQ (range.skew, 1.0f);
        }
    }

    // Index 8 is the tempo, which moves in steps of 0.1 BPM.
    EXPECT_FLOAT_EQ (dynamic_cast<const juce::AudioParameterFloat*> (params[8])->range.interval, 0.1f);
}

TEST (ParameterLayout, ChoiceNamesAndDefaults)
{
    ParamHost host;
    // The cast to a reference throws if the id is not a choice parameter, so a wrong kind fails
    // the test here.
    const auto choices = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (host.param (id)).choices; };

    // Sixteen MIDI channels and Omni: the index starts at 0 while the names start at "1", which
    // puts Omni at 16.
    EXPECT_EQ (choices ("midiOutChannel").size(), 17);
    EXPECT_EQ (choices ("midiOutChannel")[16], "Omni");
    EXPECT_EQ (choices ("midiOutChannel")[0], "1");
    EXPECT_EQ (choices ("kickStyle").joinIntoString (","), "808,909");
    EXPECT_EQ (host.param ("kickStyle").getCurrentValueAsText(), "909");
    // The lengths run from shortest to longest, so a dotted sixteenth comes before a plain eighth.
    // Default index 6 is therefore "1/8D".
    EXPECT_EQ (choices ("fxDelayTime").joinIntoString (","), "1/32,1/16,1/8T,1/16D,1/8,1/4T,1/8D,1/4,1/4D,1/2");
    EXPECT_EQ (host.param ("fxDelayTime").getCurrentValueAsText(), "1/8D");
    // The state stores a choice as its index, so a name put in the middle would change what saved
    // sessions select.
    EXPECT_EQ (choices ("fxDistType").joinIntoString (","),
               "soft clip,overdrive,tube,hard clip,fuzz,fold,rectify,crush,tape,sine,pedal od,pedal dist,"
               "muffler,desk,crossover,slew,half rectify,harmonic");
    EXPECT_EQ (choices ("incomingMidi").joinIntoString (","), "Play synth,Transpose,Pass through,Choose pattern");
    EXPECT_EQ (choices ("midiOutStyle").joinIntoString (","), "TD-3,TB-03,TB-03 with CC 102");
    // Typing a choice's name gives its index, here 1.
    EXPECT_EQ (host.typed ("waveform", "Square"), 1.0f);
}

TEST (ParameterLayout, PedalboardRowsFollowTheSoundEngine)
{
    ParamHost host;
    const auto& params = host.getParameters();

    for (int row = 0; row < stomp::numParameters; ++row)
    {
        const auto& s = stomp::spec (row);
        SCOPED_TRACE (s.id);
        // The pedalboard starts right after the 45 sound engine rows, so row 0 is parameter 45.
        const auto* p = params[45 + row];
        EXPECT_EQ (withId (p).getParameterID(), s.id);
        EXPECT_EQ (p->getName (100), s.name);
        EXPECT_EQ (p->getLabel(), "");
        // Rows 0 to 36 can be automated; the oversampling, the on switch and the split after them
        // cannot.
        EXPECT_EQ (p->isAutomatable(), row < 37);
        const auto& ranged = *dynamic_cast<const juce::RangedAudioParameter*> (p);
        EXPECT_NEAR (ranged.convertFrom0to1 (p->getDefaultValue()), s.defaultValue, 1.0e-4f);
    }

    EXPECT_NE (dynamic_cast<const juce::AudioParameterInt*> (params[45]), nullptr);
    EXPECT_NE (dynamic_cast<const juce::AudioParameterBool*> (params[46]), nullptr);
    // Row 37 is the oversampling, parameter 82; its default reads "4x", the third choice.
    EXPECT_EQ (dynamic_cast<const juce::AudioParameterChoice*> (params[45 + 37])->choices.joinIntoString (","), "Off,2x,4x,8x");
    EXPECT_EQ (params[45 + 37]->getCurrentValueAsText(), "4x");
    // The low keep's 100 Hz centre sits at the middle of the knob; rows with
    // no centre (0) are linear, the levels that reach both sides of 0 dB too.
    EXPECT_NEAR (host.param ("stompLowKeep").getNormalisableRange().convertFrom0to1 (0.5f), 100.0f, 0.01f);
    EXPECT_FLOAT_EQ (host.param ("stompSlot1Level").getNormalisableRange().skew, 1.0f);
    EXPECT_FLOAT_EQ (host.param ("stompInput").getNormalisableRange().skew, 1.0f);
    EXPECT_FLOAT_EQ (host.param ("stompGate").getNormalisableRange().skew, 1.0f);
    EXPECT_FLOAT_EQ (host.param ("stompMix").getNormalisableRange().skew, 1.0f);

    // Board presets leave out the oversampling and the on switch.
    for (int row = 0; row < stomp::numParameters; ++row)
        EXPECT_EQ ((stomp::spec (row).flags & stomp::ParamSpec::flagNotInBoardPresets) != 0, row == 37 || row == 38) << row;
}

TEST (ParameterLayout, RowNumbersAreHeldToTheTable)
{
    // A row below the table gives the first entry and a row past the end gives the last: 39 is the
    // last row, so 40 gives the same entry.
    EXPECT_STREQ (stomp::spec (-5).id, "stompSlot1Type");
    EXPECT_STREQ (stomp::spec (40).id, "stompSplit");
    EXPECT_STREQ (stomp::spec (39).id, "stompSplit");
}

TEST (ParameterLayout, StateSavesEveryParameterUnderItsId)
{
    ParamHost host;
    host.set ("glide", 250.0f);
    // copyState first writes the parameters' current values into the tree, so the new glide is
    // there without waiting for JUCE's timer.
    const auto xml = host.state.copyState().createXml();
    ASSERT_NE (xml, nullptr);
    // The tag and the PARAM children keyed by id are the saved format; renaming them would keep
    // older sessions from being found.
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getNumChildElements(), 85);
    const auto* glide = xml->getChildByAttribute ("id", "glide");
    ASSERT_NE (glide, nullptr);
    EXPECT_EQ (glide->getTagName(), "PARAM");
    // The tree holds the real value, 250 ms, not its 0 to 1 position.
    EXPECT_NEAR (glide->getDoubleAttribute ("value"), 250.0, 1.0e-3);
}
