#include "processor/PluginProcessor.h"
#include "ui/window/PluginEditor.h"

// The standalone application's processor, with the main window as its editor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    KelvaneAudioProcessor::setEditorFactory (&KelvaneAudioProcessorEditor::create);
    return new KelvaneAudioProcessor (KelvaneAudioProcessor::Deliverable::application);
}
