/*
 * Decides which ids a preset of each kind carries and in what order. parameterIds starts with an
 * empty array and lets one helper per section append its ids, so the all kind is the same helpers
 * run one after another. The synth, effects and kick lists are written out, while the board's
 * comes from the pedalboard table.
 */
#include "engine/presets/Preset.h"

#include "engine/ParamIds.h"
#include "engine/StompParameters.h"

namespace zarn::presets
{
namespace
{
namespace id = params::id;

void addSynthSet (juce::StringArray& ids)
{
    // synthValues matches its numbers with these ids by position, so a change here needs the same
    // change there.
    ids.addArray ({ id::waveform, id::glide, id::cutoff, id::resonance, id::envAmount, id::decay, id::accent, id::level, id::oscRetrigger, id::outInvert, filter303Id, filter303VersionId });
}

void addEffectsSet (juce::StringArray& ids)
{
    ids.addArray ({ id::fxDistOn, id::fxDistPre, id::fxDistType, id::fxDrive, id::fxDistTone, id::fxDistMix, id::eqOn, id::eqLowCut, id::eqHighCut, id::eqLowShelfFreq, id::eqLowShelfGain, id::eqMidFreq, id::eqMidGain, id::eqMidQ, id::eqHighShelfFreq, id::eqHighShelfGain, id::fxDelayOn, id::fxDelayTime, id::fxDelayFeedback, id::fxDelayMix, id::fxDelayTone, id::fxDelayHighPass, id::fxDelayPingPong, distortion303Id, distortionVoicingId });
}

void addKickSet (juce::StringArray& ids)
{
    ids.addArray ({ id::kickStyle, id::kickDecay, id::kickLevel });
}

// A preset never switches the whole board or changes its oversampling;
// the pedalboard table marks those rows.
void addBoardSet (juce::StringArray& ids)
{
    for (int row = 0; row < stomp::numParameters; ++row)
        if ((stomp::spec (row).flags & stomp::ParamSpec::flagNotInBoardPresets) == 0)
            ids.add (stomp::spec (row).id);
}
} // namespace

juce::StringArray parameterIds (Kind kind)
{
    juce::StringArray ids;
    switch (kind)
    {
        case Kind::synth:
            addSynthSet (ids);
            break;
        case Kind::effects:
            addEffectsSet (ids);
            break;
        case Kind::board:
            addBoardSet (ids);
            break;
        case Kind::all:
        default:
            // allValues joins its pairs in this same order; move the two together.
            addSynthSet (ids);
            addEffectsSet (ids);
            addKickSet (ids);
            addBoardSet (ids);
            break;
    }
    return ids;
}
} // namespace zarn::presets
