#include "ui/tools/ToolsPanel.h"

#include "processor/PluginProcessor.h"
#include "state/GeneratorSettings.h"
#include "ui/kit/Style.h"

#include <cmath>

namespace style = zarn::ui::style;
using namespace zarn::domain;

void ToolsPanel::UnsetPrompt::paint (juce::Graphics& g)
{
    g.setColour (style::background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

ToolsPanel::ToolsPanel (KelvaneAudioProcessor& p)
    : processor (p),
      unsetPrompt (std::make_unique<UnsetPrompt>())
{
    addChildComponent (*unsetPrompt);
    for (auto* c : std::initializer_list<juce::Component*> { &scaleBox, &rootBox, &foldLamp, &globalLamp, &snapLamp, &followRootLamp })
    {
        c->setWantsKeyboardFocus (false);
        c->setMouseClickGrabsKeyboardFocus (false);
        addChildComponent (c);
    }
    showSettings (processor.getEditorSettings());
    patternChanged (processor.getPattern());
}

ToolsPanel::~ToolsPanel() = default;

std::uint64_t ToolsPanel::freshSeed()
{
    return (std::uint64_t) juce::Random::getSystemRandom().nextInt64();
}

void ToolsPanel::showSettings (const zarn::EditorSettings& s)
{
    const juce::ScopedValueSetter<bool> writing (updating, true);
    settings = s;
    foldLamp.setToggleState (s.foldScale, juce::dontSendNotification);
    globalLamp.setToggleState (s.scaleGlobal, juce::dontSendNotification);
    snapLamp.setToggleState (s.fitNotes, juce::dontSendNotification);
    followRootLamp.setToggleState (s.rootTransposes, juce::dontSendNotification);
    slidesBox.setValue ((int) std::lround (s.slides * 100.0));
    tiesBox.setValue ((int) std::lround (s.ties * 100.0));
    accentsBox.setValue ((int) std::lround (s.accents * 100.0));
}

void ToolsPanel::patternChanged (const Pattern& shown)
{
    if (! lastProduced.has_value() || *lastProduced != shown)
    {
        randomMode = false;
        generatedMode = false;
        basePattern = shown;
        baseSettings = zarn::generatorSettings (settings);
        shapeSeed = freshSeed();
        lastProduced = shown;
    }
    updateEnablement();
}

void ToolsPanel::updateEnablement() {}

void ToolsPanel::regenerate (bool live)
{
    const Scale scale { settings.scaleRoot, settings.scaleMask };
    const auto produced = shapePattern (basePattern, shapeSeed, baseSettings, zarn::generatorSettings (settings), scale, settings.weights);

    const auto old = processor.getPattern();
    const auto extras = processor.currentExtras();
    const auto merged = keepLocked (old, produced, extras.locks, effectiveBands (old, extras.octaves, settings.scaleRoot), settings.scaleRoot);
    lastProduced = merged;
    if (live)
        processor.setPatternLive (merged);
    else
        processor.applyEdit (merged, "Shape pattern");
    updateEnablement();
}

void ToolsPanel::rebase()
{
    randomMode = false;
    generatedMode = false;
    basePattern = processor.getPattern();
    baseSettings = zarn::generatorSettings (settings);
    shapeSeed = freshSeed();
    lastProduced = basePattern;
    updateEnablement();
}

void ToolsPanel::rerollFlags (int) {}

void ToolsPanel::resized()
{
    auto area = getLocalBounds().reduced (8, 10);
    scaleBox.setBounds (area.removeFromLeft (150).removeFromTop (24));
    area.removeFromLeft (8);
    rootBox.setBounds (area.removeFromLeft (70).removeFromTop (24));
    area.removeFromLeft (12);
    for (auto* lamp : { &globalLamp, &snapLamp, &followRootLamp, &foldLamp })
    {
        const auto w = lamp->inlineWidth();
        lamp->setBounds (area.removeFromLeft (w).removeFromTop (28));
        area.removeFromLeft (6);
    }
    unsetPrompt->setBounds (getLocalBounds().removeFromRight (juce::jmin (getWidth(), 420)).reduced (4));
}

void ToolsPanel::paint (juce::Graphics&) {}
