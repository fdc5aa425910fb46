#include "processor/PluginProcessor.h"
#include "ui/window/PluginEditor.h"

// The MIDI-effect plug-in's processor, with the main window as its editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    KelvaneAudioProcessor::setEditorFactory (&KelvaneAudioProcessorEditor::create);
    return new KelvaneAudioProcessor (KelvaneAudioProcessor::Deliverable::plugin);
}
