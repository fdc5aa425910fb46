/*
 * Renders the monophonic voice sample by sample and keeps the note logic that drives it. Keys and
 * sequencer notes set the pitch target at once, then strike, slur or release the voice directly,
 * or through the event ring when an insert is attached. Render then takes each sample through
 * oscillator, filter mix and amplifier, with the smoothed controls and both envelopes advancing
 * alongside. The pitch, the accent flag and the amplifier state are shared by the note calls and
 * the renderer. The rates are made in prepare, so it has to come before the first note or render.
 */
#include "engine/PreviewEngine.h"

#include "engine/Effects.h"
#include "engine/PreFilterInsert.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarn::audio
{
namespace
{
constexpr double pi = std::numbers::pi;

float clamp01 (float x) noexcept { return std::clamp (x, 0.0f, 1.0f); }

// The accent amount of the 303 versions, bent by the record's curvature.
float shapedAccent (float accent, float curve) noexcept
{
    // Runs from 0 to 1 whatever the curvature, because the exponential is scaled by its own end
    // value. With curve 10, an accent of 0.5 gives (e^5 - 1) / (e^10 - 1), about 0.007, so nearly
    // all the effect sits at the top of the knob.
    const auto a = clamp01 (accent);
    // Near curve 0 the formula tends to 0 / 0, so the straight line it approaches is used instead.
    if (std::abs (curve) < 1.0e-4f)
        return a;
    return (std::exp (curve * a) - 1.0f) / (std::exp (curve) - 1.0f);
}

// The polyBLEP correction of a step at phase 0, for phase t and step dt.
double blep (double t, double dt) noexcept
{
    // The correction is shaped for an upward step of height 2. It climbs from 0 to 1 over the last
    // dt before the step, jumps to -1 and returns to 0 over the next dt. A downward step subtracts
    // it.
    if (t < dt)
    {
        const auto u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const auto u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}
} // namespace

PreviewEngine::PreviewEngine() noexcept
{
    diode.setVersion (false);
}

double PreviewEngine::pitchOfKey (int key) noexcept
{
    // An octave is 1.0 on this scale: key 69 is log2(440) and key 81 is exactly 1 more, 880 Hz.
    return std::log2 (440.0) + (key - 69) / 12.0;
}

float PreviewEngine::coefficientFor (double seconds) const noexcept
{
    // The share of the remaining distance that a one-pole glide covers per sample. At 44100 Hz,
    // 0.005 s gives 1 - exp(-1 / 220.5), about 0.0045. A time of 0 or less gives 1, which reaches
    // the goal in a single sample.
    return seconds > 0.0 ? (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate))) : 1.0f;
}

bool PreviewEngine::isClassicLadderAtRest() const noexcept
{
    return std::all_of (ladder.begin(), ladder.end(), [] (float s)
                        { return s == 0.0f; });
}

void PreviewEngine::prepare (double rate, const PreviewParams& newParams) noexcept
{
    params = newParams;
    sampleRate = rate;
    diode.prepare (rate);
    // NaN differs from every pitch, so the oscillator's next call remakes the phase increment.
    // Without this an unchanged pitch would keep the increment of the old sample rate.
    incrementPitch = std::numeric_limits<double>::quiet_NaN();

    // A linear step per sample: at 44100 Hz it is 1 / 132.3, so a full attack takes 133 samples.
    attackStep = (float) (1.0 / (0.003 * sampleRate));
    holdSeconds = 1.2;
    holdCoef = coefficientFor (holdSeconds);
    releaseCoef = coefficientFor (0.004);
    modelMixCoef = coefficientFor (0.007);
    smoothCoef = coefficientFor (0.005);
    classicSweepAttack = coefficientFor (0.015);
    classicSweepRelease = coefficientFor (0.25);

    // The envelope's own rate is not remade here: at 0 the envelope stays at 0 whatever the rate,
    // and the next strike sets both.
    filterEnv = 0.0f;
    ladder.fill (0.0f);
    diode.clear();
    sweep = 0.0f;
    phase = 0.0;
    level = 0.0f;
    amp = AmpState::idle;

    // The smoothed controls start on their targets, so the first note does not glide in from
    // earlier settings. The gain leaves out the accent factor because the accent is switched off
    // below.
    smoothedCutoffPosition = params.cutoffPosition;
    smoothedCutoffNorm = params.cutoffNorm;
    smoothed[0] = params.cutoffHz;
    smoothed[1] = params.resonance;
    smoothed[2] = std::pow (10.0f, params.levelDb / 20.0f);
    smoothed[3] = params.outInvert ? -1.0f : 1.0f;
    mix303 = params.filter303 ? 1.0f : 0.0f;

    numHeld = 0;
    sequencerGate = false;
    accentOn = false;
    // Pitch and target start equal, at key 36 (about 65.4 Hz), so nothing glides before the first
    // note.
    pitch = target = pitchOfKey (36);
}

// ---- events ----------------------------------------------------------------

void PreviewEngine::releaseVoice() noexcept
{
    // An idle voice stays idle, so a stray release does not end its rest.
    if (amp != AmpState::idle)
        amp = AmpState::release;
}

void PreviewEngine::applyEvent (const VoiceEvent& event) noexcept
{
    switch (event.kind)
    {
        case VoiceEvent::strike:
            strikeVoice (event.accent);
            break;
        case VoiceEvent::legato:
            // A slur only changes the accent. The envelopes run on, and the pitch target was
            // already moved when the note came in.
            accentOn = event.accent;
            break;
        case VoiceEvent::release:
            releaseVoice();
            break;
        default:
            break;
    }
}

void PreviewEngine::applyAllEvents() noexcept
{
    // Empties the ring oldest first without looking at the due times.
    while (eventCount > 0)
    {
        const auto event = events[(size_t) eventRead];
        eventRead = (eventRead + 1) % eventCapacity;
        --eventCount;
        applyEvent (event);
    }
}

void PreviewEngine::enqueue (int kind, bool accent) noexcept
{
    // With 64 events waiting, all of them take effect early. Dropping one instead could lose a
    // release and leave the note sounding.
    if (eventCount == eventCapacity)
    {
        auto* kept = insert;
        insert = nullptr;
        applyAllEvents();
        insert = kept;
    }

    const auto latency = insert != nullptr ? insert->latencySamples() : 0;
    // The write slot follows from the read position and the count: reading at 60 with 6 waiting,
    // the new event goes to slot (60 + 6) % 64 = 2.
    events[(size_t) ((eventRead + eventCount) % eventCapacity)] = { sampleCount + latency, kind, accent };
    ++eventCount;
}

void PreviewEngine::setInsert (PreFilterInsert* newInsert) noexcept
{
    if (newInsert == insert)
        return;
    // Render drains the ring only on its path with an insert. Events left behind when the insert
    // is removed would stay queued and keep the voice from resting.
    insert = nullptr;
    applyAllEvents();
    insert = newInsert;
}

// ---- keys and sequencer notes ---------------------------------------------

void PreviewEngine::removeKey (int key) noexcept
{
    // The remaining keys close up in order, so the newest is still last. Entries from numHeld
    // onward are stale.
    const auto end = std::remove (held.begin(), held.begin() + numHeld, key);
    numHeld = (int) (end - held.begin());
}

void PreviewEngine::noteOn (int key, bool accent) noexcept
{
    // Counted before the key is removed, so pressing the only held key again still counts as
    // legato.
    const auto before = numHeld;
    removeKey (key);
    // With 16 keys held, the oldest is forgotten to make room for the new one.
    if (numHeld == maxHeldKeys)
    {
        std::copy (held.begin() + 1, held.end(), held.begin());
        --numHeld;
    }
    held[(size_t) numHeld++] = key;
    // The pitch is not queued even with an insert: the oscillator runs ahead of the insert, whose
    // own delay carries the change to the filter.
    target = pitchOfKey (key);

    // While something is held, only the target has moved, so the pitch glides there and the
    // envelopes are not restarted.
    if (before >= 1 || sequencerGate)
    {
        if (insert != nullptr)
            enqueue (VoiceEvent::legato, accent);
        else
            accentOn = accent;
        return;
    }

    // A struck note starts on its pitch, without a glide.
    pitch = target;
    if (params.oscRetrigger)
        phase = 0.0;
    if (insert != nullptr)
        enqueue (VoiceEvent::strike, accent);
    else
        strikeVoice (accent);
}

void PreviewEngine::noteOff (int key) noexcept
{
    // Has to be asked before the removal, which changes what is on top.
    const auto wasOnTop = numHeld > 0 && held[(size_t) numHeld - 1] == key;
    removeKey (key);

    if (numHeld > 0)
    {
        // Releasing a key below the top leaves the pitch alone. Releasing the top one glides back
        // to the newest key still held.
        if (wasOnTop)
        {
            target = pitchOfKey (held[(size_t) numHeld - 1]);
            if (insert != nullptr)
                enqueue (VoiceEvent::legato, accentOn);
        }
        return;
    }

    // An open sequencer gate keeps the voice sounding after the last key goes up; sequencerNoteOff
    // releases it then.
    if (sequencerGate)
        return;
    if (insert != nullptr)
        enqueue (VoiceEvent::release, false);
    else
        releaseVoice();
}

void PreviewEngine::allNotesOff() noexcept
{
    numHeld = 0;
    sequencerGate = false;
    if (insert != nullptr)
        enqueue (VoiceEvent::release, false);
    else
        releaseVoice();
}

void PreviewEngine::sequencerNoteOn (int note, bool accent, bool slidInto) noexcept
{
    const auto notePitch = pitchOfKey (note);
    if (slidInto && (numHeld > 0 || sequencerGate))
    {
        target = notePitch;
        if (insert != nullptr)
            enqueue (VoiceEvent::legato, accent);
        else
            accentOn = accent;
    }
    else
    {
        target = pitch = notePitch;
        if (params.oscRetrigger)
            phase = 0.0;
        if (insert != nullptr)
            enqueue (VoiceEvent::strike, accent);
        else
            strikeVoice (accent);
    }
    // Set after the test above, which needs to know whether an earlier sequencer note was still
    // open.
    sequencerGate = true;
}

void PreviewEngine::sequencerNoteOff() noexcept
{
    sequencerGate = false;
    // Held keys keep the voice open; the last noteOff releases it.
    if (numHeld > 0)
        return;
    if (insert != nullptr)
        enqueue (VoiceEvent::release, false);
    else
        releaseVoice();
}

void PreviewEngine::strikeVoice (bool accent) noexcept
{
    accentOn = accent;
    // The filters are cleared only from silence, since emptying them under a sounding note would
    // make a jump in the signal.
    if (amp == AmpState::idle)
    {
        ladder.fill (0.0f);
        diode.clear();
    }
    // The level is not reset, so a new attack climbs from where the last note was: from 0.4 it
    // needs 0.6 of the 3 ms. The accent sweep also keeps its charge, so close accents build on
    // each other.
    amp = AmpState::attack;
    filterEnv = 1.0f;

    double tau;
    const auto use303 = params.filter303 && params.filter303Version >= 2;
    if (use303)
    {
        const auto& k = knobsFor (params.filter303Version);
        // Version 3 runs from 0.077 s at knob 0 to 0.077 * e^2.57, about 1.0 s, at knob 1. Version
        // 2 takes the time in milliseconds.
        const auto d = k.decayFromKnob ? k.decayScale * std::exp ((double) clamp01 (params.decayNorm) * k.decayExponent)
                                       : params.decayMs / 1000.0;
        // The cap can only shorten: a decay already below it stays the same on an accented note.
        auto a = std::min (k.accentDecayCap, d);
        if (k.accentDecayBlend)
            a = std::exp (std::log (d) + (std::log (a) - std::log (d)) * (double) clamp01 (params.accent));
        // The decay time is the time to fall to a tenth, hence the division by ln 10 to get a time
        // constant.
        tau = (accent ? a : d) / std::numbers::ln10;
    }
    else
    {
        const auto d = params.decayMs / 1000.0;
        tau = (accent && d > 0.2 ? 0.2 : d) / std::numbers::ln10;
    }
    filterEnvCoef = tau > 0.0 ? (float) (1.0 - std::exp (-1.0 / (tau * sampleRate))) : 1.0f;
}

// ---- per block -------------------------------------------------------------

PreviewEngine::BlockConstants PreviewEngine::constantsFor (const PreviewParams& p) const noexcept
{
    BlockConstants c;
    c.use303 = p.filter303 && p.filter303Version >= 2;
    // A record comes back for version 1 too, but its values are used only where use303 holds.
    const auto& k = knobsFor (p.filter303Version);

    const auto accentGain = c.use303 ? k.accentGain : 1.0f;
    // At -6 dB with accent 0.5 and an accent gain of 2, this is 0.501 * (1 + 2 * 0.5), about 1.0.
    c.ampGain = std::pow (10.0f, p.levelDb / 20.0f) * (accentOn ? 1.0f + accentGain * p.accent : 1.0f);

    c.accentAttack = c.use303 ? coefficientFor (k.accentAttackSeconds) : 0.0f;
    c.accentRelease = c.use303 ? coefficientFor (k.accentReleaseSeconds) : 0.0f;

    // Interpolates in octaves: a range of 1 to 5 at env mod 0.5 gives 3, so a full envelope
    // multiplies the classic cutoff by 8.
    c.envOctaves = p.envLowOct + (p.envHighOct - p.envLowOct) * p.envMod;
    if (accentOn)
        c.envOctaves += p.accentLowOct + (p.accentHighOct - p.accentLowOct) * p.accent;

    // The glide time spans three time constants, about 95 % of the way: 60 ms gives 20 ms. The 1
    // ms floor applies to settings of 3 ms and below.
    const auto glideSeconds = std::max (p.glideMs * 0.001f / 3.0f, 0.001f);
    c.glideCoef = 1.0 - std::exp (-1.0 / ((double) glideSeconds * sampleRate));
    c.pulseWidth = c.use303 ? 0.45 : 0.5;
    return c;
}

PreviewEngine::BlockConstants PreviewEngine::blockConstants() noexcept
{
    const auto c = constantsFor (params);

    const auto wantedHold = c.use303 ? 2.0 : 1.2;
    // The coefficient is remade only when the hold time changes, which saves an exponential per
    // call.
    if (wantedHold != holdSeconds)
    {
        holdSeconds = wantedHold;
        holdCoef = coefficientFor (holdSeconds);
    }
    diode.setVersion (c.use303);
    return c;
}

// ---- per sample ------------------------------------------------------------

inline void PreviewEngine::smooth (const BlockConstants& c) noexcept
{
    smoothed[0] += (params.cutoffHz - smoothed[0]) * smoothCoef;
    smoothed[1] += (params.resonance - smoothed[1]) * smoothCoef;
    smoothed[2] += (c.ampGain - smoothed[2]) * smoothCoef;
    // Switching the polarity slides through 0, so the inversion is a short fade and not a jump.
    smoothed[3] += ((params.outInvert ? -1.0f : 1.0f) - smoothed[3]) * smoothCoef;
}

inline void PreviewEngine::glide (const BlockConstants& c) noexcept
{
    pitch += (target - pitch) * c.glideCoef;
}

inline void PreviewEngine::advanceEnvelopes() noexcept
{
    switch (amp)
    {
        case AmpState::attack:
            level += attackStep;
            if (level >= 1.0f)
            {
                level = 1.0f;
                amp = AmpState::hold;
            }
            break;
        case AmpState::hold:
            // The hold state has no floor: the level keeps falling but the voice is not idle until
            // a release comes.
            level -= level * holdCoef;
            break;
        case AmpState::release:
            level -= level * releaseCoef;
            // The exponential would approach 0 without arriving. From full level this threshold is
            // reached after about 11.5 time constants, 46 ms, and the voice can then rest.
            if (level < 1.0e-5f)
            {
                level = 0.0f;
                amp = AmpState::idle;
            }
            break;
        case AmpState::idle:
            break;
    }
    filterEnv -= filterEnv * filterEnvCoef;
}

float PreviewEngine::oscillator (const BlockConstants& c, Effects* distortion) noexcept
{
    if (pitch != incrementPitch)
    {
        incrementPitch = pitch;
        phaseIncrement = std::exp2 (pitch) / sampleRate;
    }
    const auto p = phase;
    const auto dt = phaseIncrement;
    double s;
    if (params.waveform == 0)
    {
        // The saw drops by 2 where the phase wraps, a downward step, so the correction is
        // subtracted.
        s = 2.0 * p - 1.0 - blep (p, dt);
    }
    else if (c.pulseWidth == 0.5)
    {
        // The rising edge is at phase 0 and the falling one at 0.5; shifting the phase by a half
        // brings the second edge to 0, where blep expects it.
        s = (p < 0.5 ? 1.0 : -1.0) + blep (p, dt) - blep (std::fmod (p + 0.5, 1.0), dt);
    }
    else
    {
        // A pulse other than a square: the level shift keeps its mean at 0.
        const auto w = c.pulseWidth;
        // With w = 0.45 the pulse averages 0.45 - 0.55 = -0.1, which is 2w - 1, the amount taken
        // off.
        s = (p < w ? 1.0 : -1.0) + blep (p, dt) - blep (std::fmod (p + 1.0 - w, 1.0), dt) - (2.0 * w - 1.0);
    }

    phase = p + dt;
    if (phase >= 1.0)
        phase -= 1.0;

    const auto sample = (float) s;
    return distortion != nullptr ? distortion->distortSample (sample, 0.3f) : sample;
}

inline float PreviewEngine::output (float filtered) const noexcept
{
    return level * filtered * smoothed[2] * smoothed[3] * 0.5f;
}

float PreviewEngine::classicLadder (float x, float e, const BlockConstants& c) noexcept
{
    const auto fc = std::exp2 (c.envOctaves * e) * smoothed[0];
    // The cutoff is held between 10 Hz and 0.45 of the sample rate (19845 Hz at 44100), because
    // the tangent grows without bound toward half the rate.
    const auto g = fc < 10.0f ? (float) std::tan (pi * 10.0 / sampleRate)
                              : (float) std::tan (pi * std::min (0.45 * sampleRate, (double) fc) / sampleRate);
    const auto G = g / (1.0f + g);
    // A linear four-pole ladder oscillates by itself at a feedback of 4; the top of the knob stops
    // just short at 3.9.
    const auto k = 3.9f * clamp01 (smoothed[1]);
    const auto in = std::tanh (1.2f * x);

    // Zero-delay feedback: solve for the fourth stage's output first.
    const auto G2 = G * G;
    const auto G4 = G2 * G2;
    // Each stage puts out G times its input plus its state / (1 + g). S is what the four states
    // alone contribute to the last output, so y = S + G4 * (in - k * y), which the next line
    // solves for y.
    const auto S = (G2 * G * ladder[0] + G2 * ladder[1] + G * ladder[2] + ladder[3]) / (1.0f + g);
    const auto y = (S + G4 * in) / (1.0f + k * G4);

    auto stage = in - k * y;
    for (auto& s : ladder)
    {
        const auto v = G * (stage - s);
        const auto out = s + v;
        // The trapezoidal state update: the state moves by twice v, the output by v.
        s = out + v;
        stage = out;
    }

    // A value that is not finite would stay in the stages for good: the
    // sample is silent and the next one starts from rest.
    if (! std::isfinite (stage))
    {
        ladder.fill (0.0f);
        return 0.0f;
    }
    // Feedback lowers the level below the cutoff to 1 / (1 + k). At k = 3.9 that is about 0.20,
    // which this factor of 2.56 lifts to about 0.52.
    return stage * (1.0f + 0.4f * k);
}

float PreviewEngine::model303 (float x, float e, const BlockConstants& c) noexcept
{
    // The key holds the smoothed values, so the terms are remade on each sample while a knob is
    // gliding and kept once it has settled.
    const TermsKey key { c.use303,
                         c.use303 ? smoothedCutoffNorm : smoothedCutoffPosition,
                         params.envMod,
                         smoothed[1],
                         params.calibration303,
                         c.use303 ? params.filter303Version : 1 };
    if (termsKey != key)
    {
        terms = c.use303 ? cutoff303v2Terms (key.cutoff, key.envMod, key.resonance, key.calibration, key.version)
                         : cutoff303v1Terms (key.cutoff, key.envMod, key.resonance, key.calibration);
        termsKey = key;
    }
    return diode.process (x, terms.at (e, sweep), terms.shapedResonance);
}

float PreviewEngine::voiceSample (float x, float e, const BlockConstants& c) noexcept
{
    const auto mixTarget = params.filter303 ? 1.0f : 0.0f;
    if (mix303 != mixTarget)
    {
        // The filter fading in starts from rest.
        if (mix303 == 0.0f)
            diode.clearLadder();
        else if (mix303 == 1.0f)
            ladder.fill (0.0f);
        // The snap below makes the mix exactly 0 or 1, about 64 ms after a full switch. The exact
        // comparisons here rely on it, and so does leaving out the filter that is no longer heard.
        mix303 += (mixTarget - mix303) * modelMixCoef;
        if (std::abs (mixTarget - mix303) < 1.0e-4f)
            mix303 = mixTarget;
    }

    const auto classic = mix303 < 1.0f ? classicLadder (x, e, c) : 0.0f;

    smoothedCutoffPosition += (params.cutoffPosition - smoothedCutoffPosition) * smoothCoef;
    smoothedCutoffNorm += (params.cutoffNorm - smoothedCutoffNorm) * smoothCoef;

    // Without an accent the target is 0, so a charged sweep drains away at the discharge rate.
    float sweepTarget = 0.0f;
    if (accentOn)
    {
        float a = params.accent;
        if (c.use303)
        {
            const auto curve = knobsFor (params.filter303Version).accentCurve;
            // The stored input starts as NaN, so the first accented sample computes the shape;
            // after that the exponentials run only on a change.
            if (params.accent != accentShapedFor || curve != accentCurveFor)
            {
                accentShapedFor = params.accent;
                accentCurveFor = curve;
                accentShaped = shapedAccent (params.accent, curve);
            }
            a = accentShaped;
        }
        sweepTarget = a * e;
    }
    const auto charge = c.use303 ? c.accentAttack : classicSweepAttack;
    const auto discharge = c.use303 ? c.accentRelease : classicSweepRelease;
    sweep += (sweepTarget - sweep) * (sweepTarget > sweep ? charge : discharge);

    if (mix303 <= 0.0f)
        return classic;
    // At a mix of 1 the classic part is 0 and the model passes through alone.
    return classic + mix303 * (model303 (x, e, c) - classic);
}

// ---- rendering -------------------------------------------------------------

bool PreviewEngine::isResting() const noexcept
{
    // The filter mix, the accent sweep and the 303 cutoff smoothing are not tested: voiceSample
    // moves them, and render does not call it while the amplifier is idle.
    if (insert != nullptr || amp != AmpState::idle || eventCount > 0)
        return false;

    // The glides of smooth() and glide() would leave everything as it is.
    const auto c = constantsFor (params);
    // Compares the next step with the present value, not with the goal: in float arithmetic a
    // glide can stop a little short, once its step rounds away, and would never equal the goal.
    const auto settled = [this] (float value, float goal)
    { return value + (goal - value) * smoothCoef == value; };
    return settled (smoothed[0], params.cutoffHz) && settled (smoothed[1], params.resonance)
           && settled (smoothed[2], c.ampGain) && settled (smoothed[3], params.outInvert ? -1.0f : 1.0f)
           && pitch + (target - pitch) * c.glideCoef == pitch;
}

void PreviewEngine::render (float* out, int n) noexcept
{
    if (restAllowed && isResting())
    {
        std::fill (out, out + n, 0.0f);
        // Event due times are measured on this count, so it has to advance through silence too.
        sampleCount += n;
        return;
    }
    worked = true;

    auto c = blockConstants();

    // A control that came in not finite would keep the voice silent after it
    // turned finite again (a glide never leaves a NaN): what is not finite
    // takes its target, or starts from rest.
    if (! std::isfinite (smoothed[0] + smoothed[1] + smoothed[2] + smoothed[3] + smoothedCutoffPosition + smoothedCutoffNorm + sweep + filterEnv + level))
    {
        // The order has to match that of smoothed: cutoff, resonance, gain, polarity.
        const std::array<float, 4> targets { params.cutoffHz, params.resonance, c.ampGain, params.outInvert ? -1.0f : 1.0f };
        for (size_t i = 0; i < smoothed.size(); ++i)
            if (! std::isfinite (smoothed[i]))
                smoothed[i] = targets[i];
        const auto finiteOr = [] (float& value, float fallback)
        {
            if (! std::isfinite (value))
                value = fallback;
        };
        finiteOr (smoothedCutoffPosition, params.cutoffPosition);
        finiteOr (smoothedCutoffNorm, params.cutoffNorm);
        finiteOr (sweep, 0.0f);
        finiteOr (filterEnv, 0.0f);
        if (! std::isfinite (level))
        {
            // Without a usable level the note ends here, and the voice waits for the next strike.
            level = 0.0f;
            amp = AmpState::idle;
        }
        ladder.fill (0.0f);
    }

    if (insert == nullptr)
    {
        // A pre-filter distortion that stays off through the call passes the
        // oscillator unchanged: it is handed the samples afterwards, a block
        // at a time, only to keep its dry path and history current.
        auto* const distortion = preDistortion != nullptr && ! preDistortion->isOff() ? preDistortion : nullptr;
        const auto priming = preDistortion != nullptr && distortion == nullptr;
        std::array<float, 256> raw;
        int primed = 0;
        const auto prime = [&]
        {
            if (primed > 0)
                preDistortion->distortBlock (raw.data(), primed, 0.3f);
            primed = 0;
        };

        for (int i = 0; i < n; ++i)
        {
            smooth (c);
            glide (c);
            advanceEnvelopes();
            // On this path the oscillator stands still while the amplifier is idle, though the
            // control and pitch glides run on.
            if (amp == AmpState::idle)
            {
                out[i] = 0.0f;
            }
            else
            {
                const auto x = oscillator (c, distortion);
                if (priming)
                {
                    raw[(size_t) primed] = x;
                    // Handing over at 256 samples lets a call of greater length share the fixed
                    // buffer; the remainder follows after the loop.
                    if (++primed == (int) raw.size())
                        prime();
                }
                out[i] = output (voiceSample (x, filterEnv, c));
            }
            ++sampleCount;
        }
        if (priming)
            prime();
        return;
    }

    auto accentOfConstants = accentOn;
    for (int start = 0; start < n; start += chunkLength)
    {
        // The last chunk may be shorter: 100 samples are done as 32, 32, 32 and 4.
        const auto length = std::min (chunkLength, n - start);

        // The oscillator runs ahead through the distortion and the insert,
        // whatever the amplifier does.
        for (int i = 0; i < length; ++i)
        {
            glide (c);
            chunk[(size_t) i] = oscillator (c, nullptr);
        }
        if (preDistortion != nullptr)
            preDistortion->distortBlock (chunk.data(), length, 0.3f);
        insert->process (chunk.data(), length);

        for (int i = 0; i < length; ++i)
        {
            // An event queued at count 1000 with a latency of 64 applies before sample 1064. The
            // loop lets several events fall on one sample, in the order they came.
            while (eventCount > 0 && events[(size_t) eventRead].due <= sampleCount)
            {
                const auto event = events[(size_t) eventRead];
                eventRead = (eventRead + 1) % eventCapacity;
                --eventCount;
                applyEvent (event);
            }
            // The gain and the envelope depth depend on the accent, which an event can change in
            // mid-call. Without an insert, notes act between render calls, so one set of constants
            // lasts the whole call.
            if (accentOn != accentOfConstants)
            {
                c = blockConstants();
                accentOfConstants = accentOn;
            }

            smooth (c);
            advanceEnvelopes();
            out[start + i] = amp == AmpState::idle ? 0.0f : output (voiceSample (chunk[(size_t) i], filterEnv, c));
            ++sampleCount;
        }
    }
}
} // namespace zarn::audio
