/*
 * Checks a one-voice synthesiser engine against numbers worked out by hand or from theory. A test
 * sets up parameters, calls prepare, sends notes and renders sound, then reads either the samples
 * or the engine's state. The filter tests skip the notes: they push a quiet sine through
 * voiceSample and compare its level with a transfer function computed here from the same
 * constants. Lengths are mostly plain sample counts, 48 to the millisecond, so the sample rate
 * cannot change without them. A recording insert stands between oscillator and filter where a test
 * needs the raw waveform or a reported latency.
 */
#include "AudioMeasure.h"

#include "engine/PreFilterInsert.h"
#include "engine/PreviewEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <random>

using namespace kelvane::test;
using zarn::audio::PreviewEngine;
using zarn::audio::PreviewParams;
using AmpState = PreviewEngine::AmpState;

namespace
{
constexpr double rate = 48000.0;

// Renders n samples in blocks of 256 with a shorter last one, so 1000 samples become 256, 256, 256
// and 232. State read from the engine afterwards is the state after exactly n samples.
std::vector<float> render (PreviewEngine& engine, int n)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; i += 256)
        engine.render (out.data() + i, std::min (256, n - i));
    return out;
}

// Takes the half-open range from..to, which must not be empty because the sum is divided by its
// length. Summing in double keeps small squares from being lost against a large total.
double rms (const std::vector<float>& y, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) y[(size_t) i] * y[(size_t) i];
    return std::sqrt (sum / (to - from));
}

/** An insert that records the oscillator it is handed and reports a
    latency. */
class RecordingInsert final : public zarn::audio::PreFilterInsert
{
public:
    // The latency is just a number given to the engine. The insert itself delays nothing, so a
    // silent start in a test comes from the held-back envelope and not from the signal path.
    explicit RecordingInsert (int latencyInSamples = 0) : latency (latencyInSamples) {}
    int latencySamples() override { return latency; }
    // Appends a copy and leaves the buffer as it was, so the filter gets the same oscillator
    // signal as without the insert. Successive blocks join into one continuous recording.
    void process (float* mono, int n) override { samples.insert (samples.end(), mono, mono + n); }

    // Open to change, so a test can raise the latency while the engine already holds the insert.
    int latency;
    std::vector<float> samples;
};
} // namespace

TEST (PreviewVoice, AmplifierAttacksInThreeMillisecondsAndReleasesInFour)
{
    PreviewEngine engine;
    engine.prepare (rate, {});
    engine.noteOn (48, false);
    // Rendering one sample at a time into this variable lets the test stop at an exact point of
    // the envelope.
    float out = 0.0f;

    // 3 ms linear attack: 144 samples at 48 kHz.
    for (int i = 0; i < 72; ++i)
        engine.render (&out, 1);
    EXPECT_NEAR (engine.ampLevel(), 0.5f, 1.0e-5f);
    EXPECT_EQ (engine.ampState(), AmpState::attack);
    // With the first 72 this makes 145 samples, one past the 144 of the attack, so the state has
    // surely moved on to hold.
    for (int i = 0; i < 73; ++i)
        engine.render (&out, 1);
    EXPECT_EQ (engine.ampState(), AmpState::hold);
    EXPECT_FLOAT_EQ (engine.ampLevel(), 1.0f);

    // 4 ms release time constant, then silence.
    engine.noteOff (48);
    // The release is measured as a ratio to its starting level. 192 samples are 4 ms, one time
    // constant, which leaves exp(-1), about 0.368 of it.
    const auto from = engine.ampLevel();
    for (int i = 0; i < 192; ++i)
        engine.render (&out, 1);
    EXPECT_NEAR (engine.ampLevel() / from, std::exp (-1.0f), 1.0e-4f);
    // Another 50 ms brings the release to 13.5 time constants. A pure exponential would still
    // stand at about 1.4e-6, so the exact zero below shows that the engine ends the release and
    // goes idle.
    const auto tail = render (engine, 2400);
    EXPECT_EQ (engine.ampState(), AmpState::idle);
    EXPECT_EQ (tail.back(), 0.0f);
}

TEST (PreviewVoice, HeldKeysGlideBetweenThemselvesWithoutAStrike)
{
    auto p = PreviewParams {};
    p.glideMs = 60.0f; // 20 ms glide time constant
    PreviewEngine engine;
    engine.prepare (rate, p);

    engine.noteOn (48, false);
    (void) render (engine, 4800);
    // Read before the second key, because a strike would restart the envelope and so change this
    // value. No sample is rendered before the comparison, which is why it can be exact.
    const auto envelopeBefore = engine.filterEnvelope();

    // A second key glides there: no strike, the envelopes carry on.
    engine.noteOn (55, true);
    EXPECT_EQ (engine.ampState(), AmpState::hold);
    EXPECT_EQ (engine.filterEnvelope(), envelopeBefore);
    EXPECT_TRUE (engine.isAccentOn());
    EXPECT_DOUBLE_EQ (engine.targetPitch(), PreviewEngine::pitchOfKey (55));
    (void) render (engine, 960);
    // Pitches are on a logarithmic scale. 960 samples are 20 ms, one glide time constant, so
    // exp(-1) of the distance from key 48 to key 55 must remain.
    const auto from = PreviewEngine::pitchOfKey (48), to = PreviewEngine::pitchOfKey (55);
    EXPECT_NEAR ((to - engine.currentPitch()) / (to - from), std::exp (-1.0), 1.0e-3);

    // Releasing a key under the top changes nothing; releasing the top one
    // glides back to the key below.
    engine.noteOn (60, false);
    // The held keys are now 48, 55 and 60 from bottom to top. Taking 55 out of the middle leaves
    // 60 sounding, and it also means that the later release of 60 falls back to 48 and not to 55.
    engine.noteOff (55);
    EXPECT_DOUBLE_EQ (engine.targetPitch(), PreviewEngine::pitchOfKey (60));
    engine.noteOff (60);
    EXPECT_DOUBLE_EQ (engine.targetPitch(), from);
    EXPECT_NE (engine.ampState(), AmpState::release);
    // The last key goes up, so there is nothing left to glide to and the amplifier starts its
    // release.
    engine.noteOff (48);
    EXPECT_EQ (engine.ampState(), AmpState::release);

    // Sixteen keys at most, the oldest dropped; a key pressed again moves
    // to the top once.
    for (int k = 0; k < 17; ++k)
        engine.noteOn (40 + k, false);
    // Keys 40 to 56 were pressed, 17 in all. Key 40 fell out, so index 0 holds the oldest, 41, and
    // index 15 the newest, 56.
    EXPECT_EQ (engine.heldCount(), 16);
    EXPECT_EQ (engine.heldKey (0), 41);
    // Key 45 is already held. It must leave its old place before it goes on top, otherwise the
    // full list would drop 41 and contain 45 twice.
    engine.noteOn (45, false);
    EXPECT_EQ (engine.heldCount(), 16);
    EXPECT_EQ (engine.heldKey (15), 45);
    int copies = 0;
    for (int i = 0; i < engine.heldCount(); ++i)
        copies += engine.heldKey (i) == 45 ? 1 : 0;
    EXPECT_EQ (copies, 1);
}

TEST (PreviewVoice, SequencerNotesSlideOrStrikeAndAllNotesOffEndsThem)
{
    PreviewEngine engine;
    engine.prepare (rate, {});
    // The 480 samples that follow are 10 ms, well past the 3 ms attack. The next note therefore
    // meets a sounding voice in hold, and a new strike would show as attack.
    engine.sequencerNoteOn (48, false, false);
    EXPECT_EQ (engine.ampState(), AmpState::attack);
    (void) render (engine, 480);

    // Slid into while sounding: glide, no new strike.
    engine.sequencerNoteOn (50, true, true);
    EXPECT_EQ (engine.ampState(), AmpState::hold);
    EXPECT_TRUE (engine.isAccentOn());
    // The glide has a new target, but no sample has been rendered since, so the pitch still stands
    // at key 48.
    EXPECT_DOUBLE_EQ (engine.currentPitch(), PreviewEngine::pitchOfKey (48));

    engine.allNotesOff();
    EXPECT_FALSE (engine.isSequencerGateOpen());
    EXPECT_EQ (engine.ampState(), AmpState::release);
}

struct DecayCase
{
    const char* name;
    bool filter303;
    int version;
    // Which of these counts depends on the model: the classic filter and version 2 take their time
    // from decayMs, version 3 from decayNorm. The rows give the unused one a value that would lead
    // to a different time.
    float decayMs, decayNorm, accentAmount;
    bool accented;
    double seconds; // the time over which the filter envelope falls 20 dB
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// DecayCase. Without it a failure would print the raw bytes of the struct.
void PrintTo (const DecayCase& c, std::ostream* os)
{
    *os << c.name;
}

class FilterDecay : public ::testing::TestWithParam<DecayCase>
{
};

TEST_P (FilterDecay, FallsTwentyDecibelsOverTheDecayTime)
{
    const auto c = GetParam();
    PreviewParams p;
    p.filter303 = c.filter303;
    p.filter303Version = c.version;
    p.decayMs = c.decayMs;
    p.decayNorm = c.decayNorm;
    p.accent = c.accentAmount;
    PreviewEngine engine;
    engine.prepare (rate, p);
    engine.noteOn (48, c.accented);
    (void) render (engine, (int) std::lround (c.seconds * rate));
    // The envelope starts from 1 at the strike, and 20 dB down is a factor of ten, hence 0.1.
    EXPECT_NEAR (engine.filterEnvelope(), 0.1f, 1.0e-3f);
}

// An accent caps the classic decay at 200 ms: 1000 ms becomes 0.2 s, while 100 ms stays 0.1 s. In
// version 3 the knob at 0.5 gives 0.077 * exp(1.285), about 0.278 s. Full accent gives 0.2038 s,
// and half accent the geometric mean of the two, about 0.238 s. The names end up in the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Laws,
                          FilterDecay,
                          ::testing::Values (DecayCase { "classic", false, 1, 1000.0f, 0.5f, 0.5f, false, 1.0 },
                                             DecayCase { "classicAccentCapped", false, 1, 1000.0f, 0.5f, 0.5f, true, 0.2 },
                                             DecayCase { "classicAccentShort", false, 1, 100.0f, 0.5f, 0.5f, true, 0.1 },
                                             DecayCase { "version2FollowsDecay", true, 2, 300.0f, 0.9f, 0.5f, false, 0.3 },
                                             DecayCase { "version3Knob", true, 3, 1000.0f, 0.5f, 0.5f, false, 0.077 * std::exp (0.5 * 2.57) },
                                             DecayCase { "version3AccentAtCap", true, 3, 1000.0f, 0.5f, 1.0f, true, 0.2038 },
                                             DecayCase { "version3AccentBlend", true, 3, 1000.0f, 0.5f, 0.5f, true, std::sqrt (0.2038 * 0.077 * std::exp (0.5 * 2.57)) }),
                          [] (const ::testing::TestParamInfo<DecayCase>& test)
                          { return std::string (test.param.name); });

TEST (PreviewVoice, AccentRaisesTheLevelByTheModelsGain)
{
    // With the classic filter held wide open, the only difference an accent
    // makes is the amplifier gain: 1 + accent.
    PreviewParams p;
    p.cutoffHz = 30000.0f;
    p.resonance = 0.0f;
    p.accent = 0.5f;
    // Both runs start from a new engine, so they share the same phase and filter state and differ
    // in the accent alone. The level is taken over the second 50 ms, when the attack is long over.
    const auto level = [&] (bool accented)
    {
        PreviewEngine engine;
        engine.prepare (rate, p);
        engine.noteOn (45, accented);
        const auto y = render (engine, 4800);
        return rms (y, 2400, 4800);
    };
    EXPECT_NEAR (level (true) / level (false), 1.5, 1.0e-4);

    // The 303 versions 3 and 4 give two units of gain per unit of accent.
    p.filter303 = true;
    // The accent is still 0.5 from above, which makes the gain 1 + 2 * 0.5 = 2 on top of the level
    // converted from decibels.
    p.filter303Version = 3;
    PreviewEngine engine;
    engine.prepare (rate, p);
    engine.noteOn (45, true);
    EXPECT_NEAR (engine.blockConstants().ampGain, std::pow (10.0f, p.levelDb / 20.0f) * 2.0f, 1.0e-6f);
}

struct PulseCase
{
    bool filter303;
    int version;
    // The part of a period spent at the higher of the two levels.
    double duty;
};

void PrintTo (const PulseCase& c, std::ostream* os)
{
    *os << (c.filter303 ? "303 filter version " + std::to_string (c.version) : std::string ("classic filter"));
}

class SquareWave : public ::testing::TestWithParam<PulseCase>
{
};

TEST_P (SquareWave, HasItsDutyCycleAndNoDc)
{
    const auto c = GetParam();
    PreviewParams p;
    // Waveform 1 is the square.
    p.waveform = 1;
    p.filter303 = c.filter303;
    p.filter303Version = c.version;
    PreviewEngine engine;
    engine.prepare (rate, p);
    RecordingInsert oscillator;
    // The insert sits before the filter and the amplifier, so it records the bare oscillator
    // without their colouring or the attack.
    engine.setInsert (&oscillator);
    engine.noteOn (36, false);

    // pitchOfKey gives the base-2 logarithm of the frequency in Hz, so exp2 turns it back into Hz
    // and the division into samples per period.
    const auto period = rate / std::exp2 (PreviewEngine::pitchOfKey (36));
    // Rounding a hundred periods to whole samples leaves at most half a sample of a broken period,
    // so the counts and the mean below are hardly disturbed.
    const auto n = (int) std::lround (100.0 * period);
    (void) render (engine, n);
    const auto& s = oscillator.samples;
    ASSERT_EQ ((int) s.size(), n);

    const auto [low, high] = std::minmax_element (s.begin(), s.end());
    // A pulse without DC is not centred on zero unless its duty is one half. With a duty of 0.45
    // and a span of 1 the levels are 0.55 and -0.45, so the threshold is put midway between the
    // extremes.
    const auto middle = 0.5 * (*low + *high);
    const auto above = std::count_if (s.begin(), s.end(), [&] (float v)
                                      { return v > middle; });
    EXPECT_NEAR ((double) above / n, c.duty, 2.0e-3);
    EXPECT_NEAR (std::accumulate (s.begin(), s.end(), 0.0) / n, 0.0, 1.0e-3);
}

// Versions 2 and 4 have the narrower pulse. The last case sets version 4 with the classic filter,
// to show that the version has no say there.
INSTANTIATE_TEST_SUITE_P (Models,
                          SquareWave,
                          ::testing::Values (PulseCase { true, 2, 0.45 }, PulseCase { true, 4, 0.45 }, PulseCase { true, 1, 0.5 }, PulseCase { false, 4, 0.5 }),
                          [] (const ::testing::TestParamInfo<PulseCase>& test)
                          { return (test.param.filter303 ? "filter303v" + std::to_string (test.param.version) : std::string ("classic")); });

TEST (PreviewVoice, IdleWithoutAnInsertIsSilentAndHoldsTheOscillator)
{
    PreviewEngine engine;
    engine.prepare (rate, {});
    engine.noteOn (50, false);
    (void) render (engine, 1000);
    engine.noteOff (50);
    (void) render (engine, 4800);
    // 4800 samples are 25 release time constants. The rest of the test means nothing unless the
    // voice is idle, so it stops here if it is not.
    ASSERT_EQ (engine.ampState(), AmpState::idle);

    // The phase is compared exactly: 1000 idle samples must not advance the oscillator at all.
    const auto phase = engine.oscillatorPhase();
    const auto out = render (engine, 1000);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v)
                              { return v == 0.0f; }));
    EXPECT_EQ (engine.oscillatorPhase(), phase);
}

TEST (PreviewVoice, ClassicLadderFollowsItsAnalyticResponse)
{
    // A four-pole ladder of trapezoidal one-poles with zero-delay feedback k:
    // H = (1 + 0.4 k) H1^4 / (1 + k H1^4), after the 1.2 input gain.
    struct Case
    {
        float resonance;
        double f;
    };
    for (const auto c : { Case { 0.0f, 1000.0 }, Case { 0.0f, 150.0 }, Case { 0.0f, 4000.0 }, Case { 0.5f, 1000.0 }, Case { 0.9f, 700.0 } })
    {
        PreviewParams p;
        p.cutoffHz = 1000.0f;
        p.resonance = c.resonance;
        PreviewEngine engine;
        engine.prepare (rate, p);
        // The parameters stay put during the tone, so one set of constants serves the whole run.
        const auto constants = engine.blockConstants();

        const auto x = sine (9600, c.f, rate, 1.0e-3f);
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = engine.voiceSample (x[i], 0.0f, constants);

        // The tangent corrects the frequency warping of the trapezoidal rule, so that a stage has
        // its -3 dB point exactly at 1000 Hz.
        const auto g = std::tan (std::numbers::pi * 1000.0 / rate);
        const auto z1 = zInverse (twoPi * c.f / rate);
        const auto h1 = g * (1.0 + z1) / ((1.0 + g) + (g - 1.0) * z1);
        // At the cutoff each stage turns the phase by 45 degrees and h4 is -1/4, so a k of 4 would
        // make the denominator zero. Full resonance stays just below that at 3.9.
        const auto k = 3.9 * c.resonance;
        const auto h4 = h1 * h1 * h1 * h1;
        // At 1000 Hz without resonance this is 1.2 / 4 = 0.3. With resonance 0.5, k is 1.95 and
        // the result 1.2 * 1.78 * 0.25 / 0.5125, about 1.04.
        const auto expected = 1.2 * (1.0 + 0.4 * k) * std::abs (h4 / (1.0 + k * h4));
        // The first half of the output is left out so that the filter has settled and the fit sees
        // a steady tone.
        EXPECT_NEAR (db (fitTone (y, 4800, 9600, c.f, rate).amplitude / 1.0e-3), db (expected), 0.01)
            << "resonance " << c.resonance << " at " << c.f << " Hz";
    }
}

namespace
{
/** Solves the complex 5 x 5 system m y = r by Gaussian elimination. */
std::array<Complex, 5> solveComplex (std::array<std::array<Complex, 5>, 5> m, std::array<Complex, 5> r)
{
    for (size_t c = 0; c < 5; ++c)
    {
        // Brings the row with the largest entry of this column up as pivot, which keeps the
        // factors at most 1 in size and avoids dividing by a zero on the diagonal. The right side
        // has to be swapped along.
        auto pivot = c;
        for (auto i = c + 1; i < 5; ++i)
            if (std::abs (m[i][c]) > std::abs (m[pivot][c]))
                pivot = i;
        std::swap (m[c], m[pivot]);
        std::swap (r[c], r[pivot]);
        for (auto i = c + 1; i < 5; ++i)
        {
            const auto f = m[i][c] / m[c][c];
            for (auto j = c; j < 5; ++j)
                m[i][j] -= f * m[c][j];
            r[i] -= f * r[c];
        }
    }
    std::array<Complex, 5> y;
    // Back substitution from the last unknown up. The decrement sits in the condition, so the body
    // sees 4 down to 0.
    for (auto i = 5; i-- > 0;)
    {
        auto sum = r[(size_t) i];
        for (size_t j = (size_t) i + 1; j < 5; ++j)
            sum -= m[(size_t) i][j] * y[j];
        y[(size_t) i] = sum / m[(size_t) i][(size_t) i];
    }
    return y;
}
} // namespace

TEST (PreviewVoice, The303ModelFollowsItsLinearisedLadder)
{
    // A small signal keeps the nonlinearity at 1, so the model is the linear
    // system
    //   y0' = w (2 (y1 - y0) + u - 2k (y3 - y4)), y1' = w (y0 - 2 y1 + y2),
    //   y2' = w (y1 - 2 y2 + y3), y3' = w (y2 - 2 y3), y4' = wh (y3 - y4)
    // integrated by the trapezoidal rule (the bilinear transform), between
    // the 44.5 Hz input coupling and the 24.2 Hz DC low cut; versions 2-4 mix
    // in the upper stages and a low-passed copy.
    struct Case
    {
        int version;
        float resonance;
    };
    for (const auto c : { Case { 1, 0.0f }, Case { 2, 0.0f }, Case { 1, 0.2f }, Case { 2, 0.3f } })
    {
        PreviewParams p;
        p.filter303 = true;
        p.filter303Version = c.version;
        p.resonance = c.resonance;
        p.envMod = 0.3f;
        p.cutoffPosition = 0.4f;
        p.cutoffNorm = 0.4f;
        PreviewEngine engine;
        engine.prepare (rate, p);
        const auto constants = engine.blockConstants();

        const auto v2 = c.version >= 2;
        // The cutoff and the shaped resonance are taken from the engine's own knob laws, so this
        // test judges the ladder and not the mapping of the knobs.
        const auto terms = v2 ? PreviewEngine::cutoff303v2Terms (0.4f, 0.3f, c.resonance, p.calibration303, 2)
                              : PreviewEngine::cutoff303v1Terms (0.4f, 0.3f, c.resonance, p.calibration303);
        const double fc = terms.at (0.0f, 0.0f);
        const double j = terms.shapedResonance;
        // The feedback runs from 0 at j = 0 to 16.32 at j = 1, with 3 percent more from version 2
        // on. A j of 0.2 gives 0.475 * 16.32, about 7.75.
        const auto k = 16.32 * (1.0 - std::exp (-3.0 * j)) / (1.0 - std::exp (-3.0)) * (v2 ? 1.03 : 1.0);
        const auto w0 = 2.0 * rate * std::tan (std::numbers::pi * fc / std::sqrt (2.0) / rate);
        // y4 is a low-passed y3, so the fed-back difference y3 - y4 has lost its lows. This is the
        // corner of that high-pass.
        const auto wh = 2.0 * rate * std::tan (std::numbers::pi * (v2 ? 44.3 : 150.0) / rate);

        for (const auto ratio : { 0.25, 1.0, 3.0 })
        {
            const auto f = ratio * fc;
            // The engine carries its state over from the previous ratio. The 200 ms skipped before
            // the fit let the old tone die away as well as the new one settle.
            const auto x = sine (19200, f, rate, 1.0e-3f);
            std::vector<float> y (x.size());
            for (size_t i = 0; i < x.size(); ++i)
                y[i] = engine.voiceSample (x[i], 0.0f, constants);

            const auto w = twoPi * f / rate;
            // The bilinear transform in place of s turns the differential equations into the
            // response of the discrete ladder at this frequency.
            const auto s = 2.0 * rate * (1.0 - zInverse (w)) / (1.0 + zInverse (w));
            // The terms in y are moved to the left, one row for each equation. The input u is 1,
            // so the solutions are directly the gains from the input to the stages.
            const auto d = s + 2.0 * w0;
            const auto stages = solveComplex ({ { { d, -2.0 * w0, 0.0, 2.0 * w0 * k, -2.0 * w0 * k },
                                                  { -w0, d, -w0, 0.0, 0.0 },
                                                  { 0.0, -w0, d, -w0, 0.0 },
                                                  { 0.0, 0.0, -w0, d, 0.0 },
                                                  { 0.0, 0.0, 0.0, -wh, s + wh } } },
                                              { w0, 0.0, 0.0, 0.0, 0.0 });
            // The power of 1 + k makes up for level lost to the feedback. The three weights of the
            // mix, 0.617, 0.33 and 0.053, add up to 1.
            auto out = 3.0 * std::pow (1.0 + k, v2 ? 0.343 : 0.4)
                       * (v2 ? (1.0 - 0.33 - 0.053) * stages[3] + 0.33 * stages[2] + 0.053 * stages[1] : stages[3]);
            // Blends in the low-passed copy with a share of 0.698 j, so without resonance this
            // factor is 1.
            if (v2)
                out *= 1.0 + 0.698 * j * (onePoleLowPass (w, onePoleCoefficient (4.191 * fc, rate)) - 1.0);
            // One minus a low-pass is the matching high-pass, here and in the next line.
            const auto coupling = 1.0 - onePoleLowPass (w, onePoleCoefficient (44.5, rate));
            const auto dcCut = 1.0 - onePoleLowPass (w, onePoleCoefficient (24.2, rate));
            const auto expected = std::abs (coupling * out * dcCut);
            EXPECT_NEAR (db (fitTone (y, 9600, 19200, f, rate).amplitude / 1.0e-3), db (expected), 0.02)
                << "version " << c.version << ", resonance " << c.resonance << ", at " << ratio << " x the cutoff";
        }
    }
}

TEST (PreviewVoice, ModelChangeCrossfadesInAboutSevenMilliseconds)
{
    PreviewEngine engine;
    engine.prepare (rate, {});
    engine.noteOn (40, false);
    (void) render (engine, 2400);
    ASSERT_EQ (engine.modelMix(), 0.0f);

    // Written straight into the playing engine without a new prepare, which would not test the
    // crossfade.
    engine.params.filter303 = true;
    (void) render (engine, 336); // 7 ms
    EXPECT_NEAR (engine.modelMix(), 1.0f - std::exp (-1.0f), 0.01f);
    (void) render (engine, 4800);
    EXPECT_EQ (engine.modelMix(), 1.0f);
    EXPECT_FALSE (engine.isClassicLadderAtRest()); // left where it stopped

    // Coming back, the classic ladder starts from rest.
    engine.params.filter303 = false;
    // Fetched after the switch so that the constants belong to the new choice. With zero input,
    // one sample keeps a cleared ladder at rest, while old state would still show.
    const auto constants = engine.blockConstants();
    (void) engine.voiceSample (0.0f, 0.0f, constants);
    EXPECT_TRUE (engine.isClassicLadderAtRest());
    (void) render (engine, 336);
    EXPECT_NEAR (engine.modelMix(), std::exp (-1.0f), 0.01f);
}

TEST (PreviewVoice, ANonFiniteLadderStateResetsThe303Model)
{
    PreviewParams p;
    p.filter303 = true;
    p.filter303Version = 2;
    p.resonance = 1.0f;
    PreviewEngine engine;
    engine.prepare (rate, p);
    engine.noteOn (40, false);
    (void) render (engine, 480);
    // The model must hold some state first, or the reset below would prove nothing.
    ASSERT_FALSE (engine.is303ModelAtRest());

    const auto constants = engine.blockConstants();
    // An infinity that got into the recursive state would stay there for good. The bad sample
    // comes out as zero and the state is cleared, so the next finite input sounds again.
    EXPECT_EQ (engine.voiceSample (INFINITY, 1.0f, constants), 0.0f);
    EXPECT_TRUE (engine.is303ModelAtRest());
    const auto next = engine.voiceSample (0.5f, 1.0f, constants);
    EXPECT_TRUE (std::isfinite (next));
    EXPECT_NE (next, 0.0f);
}

TEST (PreviewVoice, FeedbackGainOfThe303Model)
{
    // Tests the ladder alone. The flag selects the 3 percent higher feedback of version 2, and the
    // tolerance there is wider because the shaped resonance at full knob comes from a curve.
    zarn::audio::DiodeLadder303 ladder;
    ladder.prepare (rate);
    ladder.setVersion (true);
    EXPECT_EQ (ladder.feedbackGain (0.0f), 0.0);
    EXPECT_NEAR (ladder.feedbackGain (PreviewEngine::shapedResonance (1.0f, PreviewEngine::knobsV2.resonanceCurve)), 16.32 * 1.03, 1.0e-4);
    ladder.setVersion (false);
    EXPECT_NEAR (ladder.feedbackGain (1.0f), 16.32, 1.0e-9);
}

TEST (PreviewVoice, The303LadderStepSolvesItsFiveEquations)
{
    // Random steps, also with a feedback high-pass wider than the ladder's
    // pivot (b up to 3), which makes the elimination swap its last rows.
    const auto seed = std::random_device {}();
    // The seed differs from run to run. A failure prints it, so the same steps can be repeated by
    // putting it in by hand.
    SCOPED_TRACE ("seed " + std::to_string (seed));
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0), side (-1.0, 1.0);
    for (int i = 0; i < 2000; ++i)
    {
        // The small offset keeps a above zero. In the ladder equations p is 2 a k, so its range
        // corresponds to a feedback k of up to 20, more than the model's highest 16.81.
        const auto a = 1.0e-4 + 3.0 * unit (random), b = 3.0 * unit (random), p = 40.0 * a * unit (random);
        const double r[5] = { side (random), side (random), side (random), side (random), side (random) };
        double y[5];
        zarn::audio::DiodeLadder303::solveStep (a, b, p, r, y);
        const auto d = 1.0 + 2.0 * a;
        // Puts the solution back into the five equations, with everything moved to one side, so a
        // right answer leaves rounding noise. A NaN fails the comparison as well.
        const double residual[5] = {
            d * y[0] - 2.0 * a * y[1] + p * y[3] - p * y[4] - r[0],
            -a * y[0] + d * y[1] - a * y[2] - r[1],
            -a * y[1] + d * y[2] - a * y[3] - r[2],
            -a * y[2] + d * y[3] - r[3],
            -b * y[3] + (1.0 + b) * y[4] - r[4],
        };
        for (const auto e : residual)
            ASSERT_LT (std::abs (e), 1.0e-12) << "a " << a << ", b " << b << ", p " << p;
    }
}

TEST (PreviewVoice, AnInsertDelaysTheEnvelopesByItsLatency)
{
    PreviewEngine engine;
    engine.prepare (rate, {});
    RecordingInsert insert (100);
    engine.setInsert (&insert);

    // The pitch changes at once; the strike waits 100 samples.
    engine.noteOn (60, false);
    EXPECT_DOUBLE_EQ (engine.currentPitch(), PreviewEngine::pitchOfKey (60));
    EXPECT_EQ (engine.queuedEvents(), 1);
    const auto out = render (engine, 400);
    // The first strike falls due at sample 100, so samples 0 to 99 are silent and sample 100 is
    // the first to sound.
    EXPECT_TRUE (std::all_of (out.begin(), out.begin() + 100, [] (float v)
                              { return v == 0.0f; }));
    EXPECT_NE (out[100], 0.0f);
    EXPECT_EQ (engine.queuedEvents(), 0);

    // A 65th queued event first applies the 64 waiting ones.
    insert.latency = 1000000;
    engine.allNotesOff();
    for (int i = 0; i < 31; ++i)
    {
        engine.noteOn (60, false);
        engine.noteOff (60);
    }
    engine.noteOn (62, true);
    // One event from allNotesOff, 62 from the loop and the strike of 62 make 64. None has been
    // applied, so the amplifier is still in hold from the first note.
    ASSERT_EQ (engine.queuedEvents(), 64);
    ASSERT_EQ (engine.ampState(), AmpState::hold);
    // The queue is full, so the waiting events are applied early and in order, and this release
    // then becomes the one left in it.
    engine.noteOff (62);
    EXPECT_EQ (engine.queuedEvents(), 1);
    EXPECT_EQ (engine.ampState(), AmpState::attack); // the last applied was the strike of 62
    EXPECT_TRUE (engine.isAccentOn());

    // Taking the insert away applies what still waits.
    engine.setInsert (nullptr);
    EXPECT_EQ (engine.queuedEvents(), 0);
    EXPECT_EQ (engine.ampState(), AmpState::release);
}
