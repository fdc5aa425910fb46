#include "PluginProcessor.h"

KelvaneAudioProcessor::BusesProperties KelvaneAudioProcessor::busesFor (Deliverable d)
{
    // The application plays its preview synth on one stereo output; the
    // MIDI-effect plug-in has no audio bus at all.
    if (d == Deliverable::application)
        return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);

    return BusesProperties();
}

KelvaneAudioProcessor::KelvaneAudioProcessor (Deliverable d)
    : AudioProcessor (busesFor (d)), kind (d)
{
}

KelvaneAudioProcessor::~KelvaneAudioProcessor() = default;

bool KelvaneAudioProcessor::isHosted() const noexcept
{
    return wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone;
}

void KelvaneAudioProcessor::prepareToPlay (double, int) {}

void KelvaneAudioProcessor::releaseResources() {}

bool KelvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (kind == Deliverable::plugin)
        return layouts.inputBuses.isEmpty() && layouts.outputBuses.isEmpty();

    return layouts.getMainInputChannelSet().isDisabled()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void KelvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

juce::AudioProcessorEditor* KelvaneAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool KelvaneAudioProcessor::hasEditor() const
{
    return true;
}

const juce::String KelvaneAudioProcessor::getName() const
{
    return kind == Deliverable::plugin ? "Kelvane MIDI" : "Kelvane";
}

void KelvaneAudioProcessor::getStateInformation (juce::MemoryBlock&) {}

void KelvaneAudioProcessor::setStateInformation (const void*, int) {}
