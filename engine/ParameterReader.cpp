/*
 * Turns the host's normalised parameter values into the plain records the engine works from. The
 * constructor looks each id up once and keeps the pointer, so later reads index an array and
 * compare no strings. Every read then goes through value(), which replaces non-finite input and
 * converts to real units; read() and readEffects() build fresh records from it and lay the live
 * calibration and model switches over them.
 */
#include "engine/ParameterReader.h"

#include "engine/EffectTables.h"
#include "engine/SynthParameters.h"

#include <cmath>

namespace zarn::params
{
namespace
{
    // The sound engine's parameters in layout order; the handle numbers below
    // index this list.
    constexpr std::array<const char*, Reader::numHandles> ids {
        "waveform", "glide", "cutoff", "resonance", "envAmount", "decay", "accent", "level", "tempo",
        "previewOn", "kickOn", "kickStyle", "kickLevel", "oscRetrigger", "outInvert", "playPattern",
        "midiOut", "midiOutChannel", "incomingMidi", "kickDecay", "midiOutStyle", "fxDistOn", "fxDrive",
        "fxDistTone", "fxDistMix", "fxDelayOn", "fxDelayTime", "fxDelayFeedback", "fxDelayMix",
        "fxDelayTone", "fxDelayHighPass", "fxDelayPingPong", "fxDistType", "fxDistPre", "fxBypass",
        "eqOn", "eqLowCut", "eqHighCut", "eqLowShelfFreq", "eqLowShelfGain", "eqMidFreq", "eqMidGain",
        "eqMidQ", "eqHighShelfFreq", "eqHighShelfGain"
    };

    // Each enumerator is the index of its id in the list above, so both must keep the same order.
    // The tempo's is called tempoId because inside Reader's members the plain name would find the
    // function tempo() first.
    enum Handle
    {
        waveform, glide, cutoff, resonance, envAmount, decay, accent, level, tempoId,
        previewOn, kickOn, kickStyle, kickLevel, oscRetrigger, outInvert, playPattern,
        midiOut, midiOutChannel, incomingMidi, kickDecay, midiOutStyle, fxDistOn, fxDrive,
        fxDistTone, fxDistMix, fxDelayOn, fxDelayTime, fxDelayFeedback, fxDelayMix,
        fxDelayTone, fxDelayHighPass, fxDelayPingPong, fxDistType, fxDistPre, fxBypass,
        eqOn, eqLowCut, eqHighCut, eqLowShelfFreq, eqLowShelfGain, eqMidFreq, eqMidGain,
        eqMidQ, eqHighShelfFreq, eqHighShelfGain
    };
    // Catches an enumerator added or dropped without numHandles following; two swapped entries
    // still compile.
    static_assert (eqHighShelfGain + 1 == Reader::numHandles);
} // namespace

// Either shared record may be null: the reads then keep the raw cutoff and the defaults of the
// fields it would have filled.
Reader::Reader (std::shared_ptr<const CalibrationLive> c,
                std::shared_ptr<const SoundModelLive> m,
                juce::AudioProcessorValueTreeState& state)
    : calibration (std::move (c)), soundModel (std::move (m))
{
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // The pointers belong to the state, which must therefore outlive this reader. value()
        // dereferences them unchecked, and jassert acts in debug builds only, so every listed id
        // has to exist in the layout.
        handles[i] = state.getParameter (ids[i]);
        jassert (handles[i] != nullptr);
    }
}

float Reader::value (int handle) const noexcept
{
    const auto* p = handles[(size_t) handle];
    // A host may hand over a NaN or an infinity; the sound would stay silent
    // after it (the smoothed values never recover), so it counts as the
    // parameter's default until a finite value comes.
    auto normalised = p->getValue();
    if (! std::isfinite (normalised))
        normalised = p->getDefaultValue();
    return p->convertFrom0to1 (normalised);
}

bool Reader::isOn (int handle) const noexcept
{
    // Switches travel as floats, so the halfway point decides: 0.5 counts as on, 0.49 as off.
    return value (handle) >= 0.5f;
}

audio::PreviewParams Reader::read() const noexcept
{
    audio::PreviewParams p;
    p.waveform = isOn (waveform) ? 1 : 0;
    p.glideMs = value (glide);
    // Loaded once and reused for three fields, since the host may move the knob between two loads
    // and they would then disagree.
    const auto rawCutoff = value (cutoff);
    p.cutoffHz = rawCutoff;
    // Position on a logarithmic scale from 30 Hz (0) to 12000 Hz (1), 400 being their ratio. 600
    // Hz gives ln 20 / ln 400 = 0.5. Holding the range first keeps the result within 0-1.
    p.cutoffPosition = std::log (juce::jlimit (30.0f, 12000.0f, rawCutoff) / 30.0f) / std::log (400.0f);

    if (soundModel != nullptr)
    {
        p.filter303 = soundModel->filter303.load();
        p.filter303Version = soundModel->filter303Version.load();
    }

    p.cutoffNorm = cutoffNormFor (rawCutoff);

    if (calibration != nullptr)
    {
        // One local copy feeds both cutoffHz and calibration303, so the two agree even if a store
        // lands meanwhile.
        const auto c = calibration->load();
        // Moves the same position onto the calibrated range, again in equal ratios: with 250-2500
        // Hz, position 0.5 gives 250 x 10^0.5, about 791 Hz.
        p.cutoffHz = c.cutoffLowHz * std::pow (c.cutoffHighHz / c.cutoffLowHz, p.cutoffPosition);
        p.envLowOct = c.envLowOct;
        p.envHighOct = c.envHighOct;
        p.accentLowOct = c.accentLowOct;
        p.accentHighOct = c.accentHighOct;
        p.calibration303 = c;
    }

    p.resonance = value (resonance);
    p.envMod = value (envAmount);
    p.decayMs = value (decay);
    // Derived from the decay just stored, not from a second load, so both fields describe the same
    // knob position.
    p.decayNorm = decayNormFor (p.decayMs);
    p.accent = value (accent);
    p.levelDb = value (level);
    p.oscRetrigger = isOn (oscRetrigger);
    p.outInvert = isOn (outInvert);
    return p;
}

audio::EffectParams Reader::readEffects() const noexcept
{
    audio::EffectParams e;
    e.distOn = isOn (fxDistOn);
    e.distDrive = value (fxDrive);
    e.distTone = value (fxDistTone);
    e.distMix = value (fxDistMix);

    e.delayOn = isOn (fxDelayOn);
    // Rounded, then held to the table's rows, so the lookup below can't run past either end.
    const auto division = juce::jlimit (0, (int) audio::delayDivisions.size() - 1, juce::roundToInt (value (fxDelayTime)));
    e.delayBeats = audio::delayDivisions[(size_t) division].beats;
    e.delayFeedback = value (fxDelayFeedback);
    e.delayMix = value (fxDelayMix);
    e.delayLowPass = value (fxDelayTone);
    e.delayHighPass = value (fxDelayHighPass);
    e.delayPingPong = isOn (fxDelayPingPong);

    e.distType = juce::roundToInt (value (fxDistType));
    e.distPreFilter = isOn (fxDistPre);

    if (soundModel != nullptr)
    {
        e.distortionVoicing = soundModel->distortionVoicing.load();
        // The 303 distortion forces the pre-filter off, so this has to come after fxDistPre is
        // read; the voicing is copied whether or not the switch is on.
        if (soundModel->distortion303.load())
        {
            e.distortion303 = true;
            e.distPreFilter = false;
        }
    }

    e.eqOn = isOn (eqOn);
    e.eqLowCutHz = value (eqLowCut);
    e.eqHighCutHz = value (eqHighCut);
    e.eqLowShelfHz = value (eqLowShelfFreq);
    e.eqLowShelfDb = value (eqLowShelfGain);
    e.eqMidHz = value (eqMidFreq);
    e.eqMidDb = value (eqMidGain);
    e.eqMidQ = value (eqMidQ);
    e.eqHighShelfHz = value (eqHighShelfFreq);
    e.eqHighShelfDb = value (eqHighShelfGain);

    // Comes last so that it wins over the switches read above. Only the on flags are cleared; the
    // drive, delay and EQ settings still carry their current values.
    if (isOn (fxBypass))
    {
        e.distOn = false;
        e.delayOn = false;
        e.eqOn = false;
    }
    return e;
}

double Reader::tempo() const noexcept
{
    return (double) value (tempoId);
}
} // namespace zarn::params
