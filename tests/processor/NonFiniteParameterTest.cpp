// A host that hands the processor a NaN or an infinity as a parameter's value
// silences nothing for good: while the value is not finite the sound runs on
// the parameter's default, and once a finite value comes the synth, the
// distortion of every type, the EQ and the delay sound as before.

#include "CallbackHarness.h"

#include <cstdlib>
#include <limits>

using namespace kelvane::test;
namespace id = zarn::params::id;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinite = std::numeric_limits<float>::infinity();

// Seed of the random test below. The variable is read as a decimal number, and text that doesn't
// start with one gives 0, since strtoul reports no error here.
unsigned parameterSeed()
{
    if (const char* text = std::getenv ("KELVANE_RECOVERY_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return 20260403u;
}

class NonFiniteParameter : public CallbackTest
{
protected:
    void SetUp() override
    {
        CallbackTest::SetUp();
        keepAudio = true;
        set (id::tempo, 120.0f);
        set (id::fxDistOn, 1.0f);
        set (id::eqOn, 1.0f);
        set ("fxDelayOn", 1.0f);
        // Sixteen plain notes keep sound coming: at 120 BPM and 48 kHz a step lasts 6000 samples,
        // with the note held for the first 3000, so a window of 4800 samples overlaps a held note
        // by at least 1800.
        play (makePattern ("nnnnnnnnnnnnnnnn"));
    }

    /** The parameter's normalised value as a host sets it. */
    void setNormalised (const juce::String& parameterId, float normalised)
    {
        auto* param = p->parameters.getParameter (parameterId);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_NE (param, nullptr) << parameterId;
        param->setValueNotifyingHost (normalised);
    }

    /** What the last `samples` rendered hold: all finite, and their peak. */
    ::testing::AssertionResult soundsInTheLast (std::int64_t samples)
    {
        // At least `samples` must have been rendered. With fewer, the unsigned subtraction wraps
        // to a huge index, the loop reads nothing and the result is "silent".
        const auto from = left.size() - (size_t) samples;
        float loudest = 0.0f;
        for (auto i = from; i < left.size(); ++i)
        {
            // This has to come before the peak: std::max (loudest, NaN) returns loudest, so a NaN
            // would otherwise go unnoticed.
            if (! std::isfinite (left[i]))
                return ::testing::AssertionFailure() << "sample " << i << " is " << left[i];
            loudest = std::max (loudest, std::abs (left[i]));
        }
        // A peak of 0.01 is 40 dB below full scale.
        if (loudest < 0.01f)
            return ::testing::AssertionFailure() << "silent (peak " << loudest << ")";
        return ::testing::AssertionSuccess();
    }
};
} // namespace

TEST_F (NonFiniteParameter, OneNonFiniteValueSilencesNothingOnceItIsFiniteAgain)
{
    struct Case
    {
        const char* parameter;
        int distortionType;
    };
    std::vector<Case> cases { { "resonance", 0 }, { "eqMidGain", 0 }, { "level", 0 }, { "cutoff", 0 }, { "fxDelayFeedback", 0 } };
    // The drive is tried once per distortion type, which makes 5 + 18 = 23 cases, each with a NaN
    // and an infinity.
    for (int type = 0; type < 18; ++type)
        cases.push_back ({ "fxDrive", type });

    // All cases run on the same processor, so damage that outlasts one case also shows in the
    // next.
    for (const auto& c : cases)
    {
        for (const auto bad : { notANumber, infinite })
        {
            SCOPED_TRACE (::testing::Message() << c.parameter << " " << bad << ", distortion type " << c.distortionType);
            set ("fxDistType", (float) c.distortionType);
            auto* param = p->parameters.getParameter (c.parameter);
            const auto before = param->getValue();
            // Lets the new distortion type run for 100 ms before the bad value arrives.
            render (4800, 480);

            setNormalised (c.parameter, bad);
            render (4800, 480);
            // The window covers all that was rendered since the bad value, from its first sample.
            EXPECT_TRUE (soundsInTheLast (4800)) << "the default stands in";

            setNormalised (c.parameter, before);
            // Twice the judged length: the first 4800 samples after the return are left out of the
            // check.
            render (9600, 480);
            EXPECT_TRUE (soundsInTheLast (4800));
        }
    }
}

TEST_F (NonFiniteParameter, AnyMixOfNonFiniteValuesLeavesTheSoundAsItWasOnceTheyAreFinite)
{
    const auto seed = parameterSeed();
    std::printf ("non-finite parameter seed %u (KELVANE_RECOVERY_SEED)\n", seed);
    SCOPED_TRACE (seed);
    juce::Random random ((juce::int64) seed);

    const char* watched[] = { "resonance", "fxDrive", "eqMidGain", "level", "cutoff", "envAmount", "fxDistTone", "fxDistMix",
                              "eqLowShelfGain", "eqMidQ", "eqHighCut", "fxDelayFeedback", "fxDelayMix", "fxDelayTone", "glide", "accent" };
    // The last finite value given to each parameter. Rounds that send a NaN or an infinity leave
    // it alone, so it is what the end restores.
    std::map<juce::String, float> finite;
    for (const auto* name : watched)
        finite[name] = p->parameters.getParameter (name)->getValue();

    for (int round = 0; round < 120; ++round)
    {
        const auto* name = watched[random.nextInt ((int) std::size (watched))];
        switch (random.nextInt (6))
        {
            case 0:
                setNormalised (name, notANumber);
                break;
            case 1:
                setNormalised (name, random.nextBool() ? infinite : -infinite);
                break;
            case 2:
                finite[name] = random.nextFloat();
                setNormalised (name, finite[name]);
                break;
            case 3:
                set ("fxDistType", (float) random.nextInt (18));
                break;
            case 4:
                set (id::fxDistOn, random.nextBool() ? 1.0f : 0.0f);
                set ("fxDistPre", random.nextBool() ? 1.0f : 0.0f);
                break;
            default:
                set (id::eqOn, random.nextBool() ? 1.0f : 0.0f);
                break;
        }
        // 240 to 2239 samples in blocks of 1 to 480, so changes fall at varying places in a step.
        // Nothing is judged until the rounds are over.
        render (240 + random.nextInt (2000), 1 + random.nextInt (480));
    }

    // Every value finite again (a level and a cutoff that can be heard).
    for (auto& [name, value] : finite)
        setNormalised (name, value);
    // Must follow the loop above, which would overwrite these with random values.
    set ("level", -6.0f);
    set ("cutoff", 1200.0f);
    set ("fxDistMix", 1.0f);
    // The rounds may have left either stage off; both must run for the final check to cover them.
    set (id::fxDistOn, 1.0f);
    set (id::eqOn, 1.0f);
    render (24000, 480);
    // Judges the last two steps of the four rendered.
    EXPECT_TRUE (soundsInTheLast (12000));
}
