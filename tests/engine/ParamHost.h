/*
 * Puts the real parameter layout inside a juce::AudioProcessor whose audio, program and state
 * callbacks do nothing, and lets tests work by parameter id and real value. The calls that show a
 * text, read a typed one or set a value look the parameter up by id and convert between the real
 * value and the 0 to 1 form JUCE passes around. The calibration and model records are shared with
 * the layout, so a test can change them after the host is built and read the texts again.
 */
#pragma once

// A bare processor that hosts the parameter layout, so the tests see the
// parameters exactly as a host and the parameter reader see them.

#include "engine/ParamRecords.h"
#include "engine/SynthParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kelvane::test
{
struct ParamHost final : juce::AudioProcessor
{
    // Each host gets fresh records unless the caller passes its own; a null pointer is accepted
    // too and means there is no such record.
    explicit ParamHost (std::shared_ptr<zarn::params::CalibrationLive> c = std::make_shared<zarn::params::CalibrationLive>(),
                        std::shared_ptr<zarn::params::SoundModelLive> m = std::make_shared<zarn::params::SoundModelLive>())
        : calibration (std::move (c)),
          model (std::move (m)),
          state (*this, nullptr, zarn::params::stateType, zarn::params::createLayout (calibration, model, moves))
    {
    }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        // The id must be one from the layout, since getParameter gives null for an unknown one.
        auto* p = state.getParameter (id);
        jassert (p != nullptr);
        return *p;
    }

    /** The text the parameter shows at a real value. */
    juce::String text (const juce::String& id, float value)
    {
        auto& p = param (id);
        return p.getText (p.convertTo0to1 (value), 0);
    }

    /** The real value a typed text gives (held to the range). */
    float typed (const juce::String& id, const juce::String& text)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    void set (const juce::String& id, float value)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    const juce::String getName() const override { return "ParamHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    std::shared_ptr<zarn::params::CalibrationLive> calibration;
    std::shared_ptr<zarn::params::SoundModelLive> model;
    /** The changes of every parameter's value. */
    std::shared_ptr<zarn::params::ParameterMoves> moves = std::make_shared<zarn::params::ParameterMoves>();
    // Must stay declared below the three records: members are built in declaration order, and
    // building the state hands them to createLayout.
    juce::AudioProcessorValueTreeState state;
};

// The values go in as given, without ordering low and high, so a test can also store a range that
// is upside down.
inline void storeCalibration (zarn::params::CalibrationLive& live, float lowHz, float highHz, float envLow = 0.5f, float envHigh = 3.0f, float accentLow = 0.0f, float accentHigh = 2.0f)
{
    live.cutoffLowHz = lowHz;
    live.cutoffHighHz = highHz;
    live.envLowOct = envLow;
    live.envHighOct = envHigh;
    live.accentLowOct = accentLow;
    live.accentHighOct = accentHigh;
}
} // namespace kelvane::test
