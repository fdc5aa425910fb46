/*
 * Checks how a Reader turns the host's parameter values, a live calibration and a live sound model
 * into what read() and readEffects() return. Each test builds its own ParamHost with one reader on
 * top of it, then changes the host and reads again. The reader is const, so new results come from
 * the shared state it points at: a value set or a calibration stored after the reader was made
 * shows up in the next read.
 */
#include "ParamHost.h"

#include "engine/ParameterReader.h"

#include <gtest/gtest.h>

using kelvane::test::ParamHost;
using kelvane::test::storeCalibration;
using zarn::params::Reader;

TEST (ParameterReader, DefaultsGiveTheDefaultRecords)
{
    ParamHost host;
    const Reader reader { host.calibration, host.model, host.state };

    const auto p = reader.read();
    EXPECT_EQ (p.waveform, 0);
    EXPECT_FLOAT_EQ (p.glideMs, 60.0f);
    EXPECT_NEAR (p.resonance, 0.6f, 1.0e-6f);
    EXPECT_NEAR (p.decayMs, 400.0f, 1.0e-3f);
    EXPECT_NEAR (p.levelDb, -6.0f, 1.0e-4f);
    EXPECT_TRUE (p.oscRetrigger);
    EXPECT_FALSE (p.outInvert);
    EXPECT_FALSE (p.filter303);
    EXPECT_NEAR (p.cutoffNorm, zarn::params::cutoffNormFor (500.0f), 1.0e-5f);
    EXPECT_NEAR (p.decayNorm, zarn::params::decayNormFor (400.0f), 1.0e-5f);
    EXPECT_FLOAT_EQ (p.envLowOct, 0.5f); // from the live calibration
    EXPECT_FLOAT_EQ (p.envHighOct, 3.0f);

    const auto e = reader.readEffects();
    EXPECT_FALSE (e.distOn);
    EXPECT_TRUE (e.distPreFilter);
    EXPECT_DOUBLE_EQ (e.delayBeats, 0.75);
    EXPECT_NEAR (e.eqHighCutHz, 20000.0f, 0.01f);
    EXPECT_NEAR (reader.tempo(), 120.0, 1.0e-4);
}

TEST (ParameterReader, CutoffMovesOntoTheLiveCalibration)
{
    ParamHost host;
    const Reader reader { host.calibration, host.model, host.state };

    // The arguments are the low and high cutoff in Hz, then the low and high envelope octaves,
    // then the low and high accent octaves. With 30 to 12000 Hz the calibration equals the
    // parameter's own ends, so 777 comes through unchanged.
    storeCalibration (*host.calibration, 30.0f, 12000.0f, 0.0f, 4.0f, 0.5f, 1.5f);
    host.set ("cutoff", 777.0f);
    EXPECT_NEAR (reader.read().cutoffHz, 777.0f, 0.05f);

    storeCalibration (*host.calibration, 250.0f, 2500.0f);
    // The mapping runs on a log scale: ln(500 / 30) / ln(12000 / 30) is about 0.4696, and 250 *
    // 10^0.4696 is about 737 Hz. A linear mapping would put 500 near 338 Hz.
    const std::pair<float, float> cases[] = { { 30.0f, 250.0f }, { 12000.0f, 2500.0f }, { 500.0f, 737.0f } };
    for (const auto& [raw, heard] : cases)
    {
        host.set ("cutoff", raw);
        EXPECT_NEAR (reader.read().cutoffHz, heard, 0.5f) << raw;
    }

    // The position is 0 and 1 at the parameter's own ends although the stored calibration is still
    // 250 to 2500 Hz.
    host.set ("cutoff", 30.0f);
    EXPECT_NEAR (reader.read().cutoffPosition, 0.0f, 1.0e-5f);
    host.set ("cutoff", 12000.0f);
    EXPECT_NEAR (reader.read().cutoffPosition, 1.0f, 1.0e-5f);

    storeCalibration (*host.calibration, 100.0f, 2000.0f, 0.25f, 4.0f, 0.5f, 1.5f);
    const auto p = reader.read();
    EXPECT_FLOAT_EQ (p.calibration303.cutoffLowHz, 100.0f);
    EXPECT_FLOAT_EQ (p.calibration303.cutoffHighHz, 2000.0f);
    EXPECT_FLOAT_EQ (p.envLowOct, 0.25f);
    EXPECT_FLOAT_EQ (p.envHighOct, 4.0f);
    EXPECT_FLOAT_EQ (p.accentLowOct, 0.5f);
    EXPECT_FLOAT_EQ (p.accentHighOct, 1.5f);
}

TEST (ParameterReader, WithoutLiveRecordsUsesClassicDefaults)
{
    ParamHost host;
    const Reader reader { nullptr, nullptr, host.state };
    // The reader was given null instead of this model, so these writes must not reach it: below,
    // filter303 reads false and the version 1.
    host.model->filter303 = true;
    host.model->filter303Version = 3;
    host.set ("cutoff", 1000.0f);

    const auto p = reader.read();
    EXPECT_NEAR (p.cutoffHz, 1000.0f, 0.1f); // the raw value
    EXPECT_FALSE (p.filter303);
    EXPECT_EQ (p.filter303Version, 1);
    EXPECT_FLOAT_EQ (p.envHighOct, 5.0f);
    EXPECT_FLOAT_EQ (p.calibration303.cutoffLowHz, 250.0f);
    EXPECT_EQ (reader.readEffects().distortionVoicing, 1);
    EXPECT_FALSE (reader.readEffects().distortion303);
}

TEST (ParameterReader, SoundModelSwitches)
{
    ParamHost host;
    const Reader reader { host.calibration, host.model, host.state };
    host.model->filter303 = true;
    host.model->filter303Version = 4;
    host.model->distortion303 = true;
    host.model->distortionVoicing = 2;
    // Asks for distortion ahead of the filter, so the false below has to come from distortion303
    // overruling it.
    host.set ("fxDistPre", 1.0f);

    EXPECT_TRUE (reader.read().filter303);
    EXPECT_EQ (reader.read().filter303Version, 4);
    const auto e = reader.readEffects();
    EXPECT_TRUE (e.distortion303);
    EXPECT_FALSE (e.distPreFilter); // the 303 distortion always sits after the filter
    EXPECT_EQ (e.distortionVoicing, 2);
}

TEST (ParameterReader, EffectsAndBypass)
{
    ParamHost host;
    const Reader reader { host.calibration, host.model, host.state };
    host.set ("waveform", 1.0f);
    host.set ("fxDistOn", 1.0f);
    host.set ("fxDelayOn", 1.0f);
    host.set ("eqOn", 1.0f);
    host.set ("fxDistType", 13.0f);
    // A choice number, not a length: 9 reads back as 2.0 beats.
    host.set ("fxDelayTime", 9.0f);
    host.set ("fxDistMix", 0.25f);
    host.set ("fxDelayFeedback", 0.7f);
    host.set ("eqMidGain", -4.0f);
    host.set ("fxDelayTone", 0.1f);
    host.set ("fxDelayHighPass", 0.9f);

    EXPECT_EQ (reader.read().waveform, 1);
    auto e = reader.readEffects();
    EXPECT_TRUE (e.distOn && e.delayOn && e.eqOn);
    EXPECT_EQ (e.distType, 13);
    EXPECT_DOUBLE_EQ (e.delayBeats, 2.0);
    EXPECT_NEAR (e.delayLowPass, 0.1f, 1.0e-6f);
    EXPECT_NEAR (e.delayHighPass, 0.9f, 1.0e-6f);

    // Bypass masks the three switches, which are still set in the host, and leaves the amounts as
    // they were.
    host.set ("fxBypass", 1.0f);
    e = reader.readEffects();
    EXPECT_FALSE (e.distOn || e.delayOn || e.eqOn);
    EXPECT_NEAR (e.distMix, 0.25f, 1.0e-6f);
    EXPECT_NEAR (e.delayFeedback, 0.7f, 1.0e-6f);
    EXPECT_NEAR (e.eqMidDb, -4.0f, 1.0e-5f);
}
