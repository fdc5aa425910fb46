#include "processor/PluginProcessor.h"

// The MIDI-effect plug-in's processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvaneAudioProcessor (KelvaneAudioProcessor::Deliverable::plugin);
}
