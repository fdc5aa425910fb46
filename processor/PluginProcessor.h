#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The processor of one Kelvane instance and the owner of its state. The same
    class serves the standalone application and the MIDI-effect plug-in; the
    shell that creates it says which one it is. */
class KelvaneAudioProcessor final : public juce::AudioProcessor
{
public:
    enum class Deliverable
    {
        application,
        plugin
    };

    explicit KelvaneAudioProcessor (Deliverable);
    ~KelvaneAudioProcessor() override;

    Deliverable deliverable() const noexcept { return kind; }

    /** True inside a host (a known wrapper that is not the standalone one). */
    bool isHosted() const noexcept;

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    const juce::String getName() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return kind == Deliverable::plugin; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

private:
    static BusesProperties busesFor (Deliverable);

    const Deliverable kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneAudioProcessor)
};
