/*
 * Checks parameter texts in both directions: the text shown for a value, and the value a typed
 * text gives. Most cases go through ParamHost and so through the 0 to 1 range; the exact rounding
 * edges call the text functions directly. The cutoff has its own tests because its text depends on
 * the calibration and filter model records, which the tests change on a living host and expect the
 * next text to follow.
 */
#include "ParamHost.h"

#include "engine/EffectTables.h"

#include <gtest/gtest.h>

using kelvane::test::ParamHost;
using kelvane::test::storeCalibration;

namespace
{
// The value is a real one, as ParamHost takes it, not a 0 to 1 position.
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

struct TypedCase
{
    const char* id;
    const char* text;
    float value;
};
} // namespace

TEST (ParameterTexts, ValuesShowAsTheirUnits)
{
    ParamHost host;
    // The delay filters hold a position but show a frequency: 0.6 reads 4.6 kHz, far below the
    // 12.2 kHz that a straight line from 500 Hz to 20 kHz would give.
    const TextCase cases[] = {
        { "glide", 60.0f, "60 ms" },
        { "glide", 12.345f, "12.35 ms" },
        { "level", -6.0f, "-6 dB" },
        { "level", 0.0f, "0 dB" },
        { "tempo", 120.5f, "120.5 BPM" },
        { "resonance", 0.6f, "60 %" },
        { "fxDelayFeedback", 0.9f, "90 %" },
        { "fxDelayTone", 0.6f, "4.6 kHz" },
        { "fxDelayTone", 0.0f, "500 Hz" },
        { "fxDelayTone", 1.0f, "20.0 kHz" },
        { "fxDelayHighPass", 0.2f, "50 Hz" },
        { "eqLowShelfGain", 3.0f, "+3.0 dB" },
        { "eqLowShelfGain", 0.1f, "+0.1 dB" },
        { "eqLowShelfGain", 0.04f, "0.0 dB" },
        { "eqLowShelfGain", -2.0f, "-2.0 dB" },
        { "eqMidQ", 1.0f, "1.00" },
        { "eqMidQ", 0.3f, "0.30" },
        { "eqMidFreq", 999.4f, "999 Hz" },
        { "eqMidFreq", 999.6f, "1.0 kHz" },
        { "eqHighCut", 20000.0f, "20.0 kHz" },
        { "eqLowCut", 20.0f, "20 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host.text (c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST (ParameterTexts, TextRulesAtTheirEdges)
{
    // Straight through the rules: a value sent through a knob's 0-1 range may
    // land a hair beside the edge under test.
    const auto gain = zarn::params::eqGainText().getStringFromValueFunction();
    // The plus sign does not follow from the rounded digits: 0.05 already rounds to 0.1 but has no
    // plus, while 0.1 has one. A small negative value keeps its minus even when the digits are
    // zero.
    EXPECT_EQ (gain (0.05f, 0), "0.1 dB");
    EXPECT_EQ (gain (0.1f, 0), "+0.1 dB");
    EXPECT_EQ (gain (-0.04f, 0), "-0.0 dB");

    const auto frequency = zarn::params::eqFrequencyText().getStringFromValueFunction();
    EXPECT_EQ (frequency (999.4f, 0), "999 Hz");
    // The change to kHz comes where whole hertz would round up to 1000, so "1000 Hz" is not shown.
    EXPECT_EQ (frequency (999.5f, 0), "1.0 kHz");

    const auto lowPass = zarn::params::delayFilterText (&zarn::audio::delayLowPassHz).getStringFromValueFunction();
    // Positions outside 0 to 1 read as the nearer end.
    EXPECT_EQ (lowPass (-1.0f, 0), "500 Hz");
    EXPECT_EQ (lowPass (2.0f, 0), "20.0 kHz");

    const auto percent = zarn::params::percent().getStringFromValueFunction();
    // Both values are exact in binary, so they give true ties at 12.5 and 62.5.
    EXPECT_EQ (percent (0.125f, 0), "12 %"); // halves go to the even neighbour
    EXPECT_EQ (percent (0.625f, 0), "62 %");
}

TEST (ParameterTexts, TypedTextsGiveValues)
{
    ParamHost host;
    // The unit may be left out, a "k" multiplies by 1000 in either case, and a percentage is
    // divided by 100, so "45" gives 0.45.
    const TypedCase cases[] = {
        { "resonance", "45", 0.45f },
        { "resonance", "45 %", 0.45f },
        { "glide", "120 ms", 120.0f },
        { "glide", "fast", 10.0f },            // no number reads as 0, then held to the range
        { "level", "+3", 3.0f },
        { "eqMidFreq", "2.5k", 2500.0f },
        { "eqMidFreq", "2.5 KHZ", 2500.0f },
        { "eqMidFreq", "440 Hz", 440.0f },
        { "eqHighShelfGain", "-4.5 dB", -4.5f },
        { "eqMidQ", "2", 2.0f },
        { "fxDelayTone", "0.25", 0.25f },      // the 0-1 position itself
        { "glide", "nan", 10.0f },             // never a NaN in a parameter
    };
    for (const auto& c : cases)
        EXPECT_NEAR (host.typed (c.id, c.text), c.value, 1.0e-3f) << c.id << " from " << c.text;
}

TEST (ParameterTexts, UpToTwoDecimals)
{
    // Zeros at the end are dropped, and so is the minus of a value that rounds to zero. The tie
    // 0.125 goes up to 0.13 here, unlike in the percent text.
    const std::pair<float, const char*> cases[] = {
        { 60.0f, "60" }, { 0.5f, "0.5" }, { 1.234f, "1.23" }, { -0.001f, "0" }, { -1.5f, "-1.5" }, { 2.999f, "3" }, { 0.125f, "0.13" },
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ (zarn::params::upToTwoDecimals (v), text) << v;
}

TEST (CutoffText, ShowsTheValueUnderAFullRangeClassicCalibration)
{
    ParamHost host;
    // With the calibration equal to the knob's own range of 30 to 12000, the frequency shown is
    // the knob's value itself.
    storeCalibration (*host.calibration, 30.0f, 12000.0f);
    const TextCase cases[] = {
        { "cutoff", 500.0f, "500 Hz" },
        { "cutoff", 999.4f, "999 Hz" },
        { "cutoff", 999.6f, "1 kHz" },
        { "cutoff", 1234.0f, "1.23 kHz" },
        { "cutoff", 12000.0f, "12 kHz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host.text (c.id, c.value), c.text) << c.value;

    EXPECT_NEAR (host.typed ("cutoff", "1.2k"), 1200.0f, 0.1f);
    EXPECT_NEAR (host.typed ("cutoff", "1.2 kHz"), 1200.0f, 0.1f);
    EXPECT_NEAR (host.typed ("cutoff", "800"), 800.0f, 0.1f);
    // Below the range, so it is held to the lowest value.
    EXPECT_NEAR (host.typed ("cutoff", "10 Hz"), 30.0f, 1.0e-3f);
}

TEST (CutoffText, FollowsTheLiveCalibrationAndFilterModel)
{
    ParamHost host;
    storeCalibration (*host.calibration, 250.0f, 2500.0f);

    EXPECT_EQ (host.text ("cutoff", 30.0f), "250 Hz");
    EXPECT_EQ (host.text ("cutoff", 12000.0f), "2.5 kHz");
    // The classic law is even in octaves: 500 lies 0.4696 of the way from 30 to 12000 on a log
    // scale, and 250 times 10 to the power 0.4696 is 737 Hz.
    EXPECT_EQ (host.text ("cutoff", 500.0f), "737 Hz");
    // The text was rounded to whole hertz, so the way back only comes near 500.
    EXPECT_NEAR (host.typed ("cutoff", "737"), 500.0f, 1.0f);
    EXPECT_NEAR (host.typed ("cutoff", "100 Hz"), 30.0f, 1.0e-3f); // below the low end

    // The calibration stays the same from here on, so the changed texts come from the filter model
    // alone.
    host.model->filter303 = true;
    host.model->filter303Version = 1;
    EXPECT_EQ (host.text ("cutoff", 30.0f), "289 Hz");
    EXPECT_EQ (host.text ("cutoff", 12000.0f), "1.13 kHz");

    // Versions 2-4 use their own law; it tops out lower than version 1.
    host.model->filter303Version = 2;
    EXPECT_EQ (host.text ("cutoff", 30.0f), "216 Hz");
    EXPECT_EQ (host.text ("cutoff", 12000.0f), "1.02 kHz");

    host.model->filter303 = false;
    // With the filter off the classic law is back, although the version still says 2.
    EXPECT_EQ (host.text ("cutoff", 30.0f), "250 Hz");
}

TEST (CutoffText, TypedFrequencyUnderThe303FilterFindsTheKnob)
{
    ParamHost host;
    storeCalibration (*host.calibration, 250.0f, 2500.0f);
    host.model->filter303 = true;

    for (int version : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (version);
        host.model->filter303Version = version;

        // What the knob shows, typed back, lands where it was.
        for (float v : { 60.0f, 500.0f, 3000.0f })
        {
            const auto shown = host.text ("cutoff", v);
            const auto back = host.typed ("cutoff", shown);
            // Compares the texts, not the knob values: rounding in the shown text may move the
            // knob slightly, but it must read the same.
            EXPECT_EQ (host.text ("cutoff", back), shown) << v;
        }

        // Frequencies beyond what the filter reaches go to the ends of the knob.
        EXPECT_NEAR (host.typed ("cutoff", "50 kHz"), 12000.0f, 0.05f);
        EXPECT_NEAR (host.typed ("cutoff", "20 Hz"), 30.0f, 1.0e-3f);
    }
}

TEST (CutoffText, WithoutACalibrationRecordShowsPlainHertz)
{
    // Without the records the knob's value is shown as whole hertz, and 1234 does not turn into
    // kHz.
    ParamHost host { nullptr, nullptr };
    EXPECT_EQ (host.text ("cutoff", 500.0f), "500 Hz");
    EXPECT_EQ (host.text ("cutoff", 1234.0f), "1234 Hz");
    EXPECT_NEAR (host.typed ("cutoff", "1234 Hz"), 1234.0f, 0.1f);
}

TEST (CutoffText, WithoutASoundModelUsesTheClassicLaw)
{
    // The test keeps its own pointer to the record it shares with the host, and fills it only
    // after the host is built.
    auto calibration = std::make_shared<zarn::params::CalibrationLive>();
    ParamHost host { calibration, nullptr };
    storeCalibration (*calibration, 250.0f, 2500.0f);
    EXPECT_EQ (host.text ("cutoff", 500.0f), "737 Hz");
}

TEST (CutoffText, AHalfStoredUpsideDownCalibrationNeverGivesNaN)
{
    ParamHost host;
    // The low end lies above the high end, as a reader could see between two stores. The typed
    // 2800 then comes back as the knob's value, unmapped.
    storeCalibration (*host.calibration, 3000.0f, 2500.0f);
    const auto v = host.typed ("cutoff", "2800");
    EXPECT_FALSE (std::isnan (v));
    EXPECT_NEAR (v, 2800.0f, 0.5f);
}

TEST (CutoffText, KnobPositionHelpers)
{
    EXPECT_FLOAT_EQ (zarn::params::cutoffNormFor (30.0f), 0.0f);
    EXPECT_FLOAT_EQ (zarn::params::cutoffNormFor (12000.0f), 1.0f);
    // 600 Hz is the cutoff's skew centre and 500 ms the decay's, so both sit at half travel;
    // values outside the range are held to its ends.
    EXPECT_NEAR (zarn::params::cutoffNormFor (600.0f), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (zarn::params::cutoffNormFor (5.0f), 0.0f);
    EXPECT_FLOAT_EQ (zarn::params::cutoffNormFor (50000.0f), 1.0f);
    EXPECT_NEAR (zarn::params::decayNormFor (500.0f), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (zarn::params::decayNormFor (10.0f), 0.0f);
}
