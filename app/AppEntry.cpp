#include "processor/PluginProcessor.h"

// The standalone application's processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvaneAudioProcessor (KelvaneAudioProcessor::Deliverable::application);
}
